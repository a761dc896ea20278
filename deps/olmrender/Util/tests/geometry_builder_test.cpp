// The grid plane: vertex positions, texture coordinates through the
// transform, and the two triangles of each cell; the sticker patch; the
// fisheye spheres against what a simulated rig's lenses see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <unistd.h>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

#include "Util/fisheye_models.h"
#include "Util/geometry_builder.h"
#include "dual_fisheye_scene.h"

using namespace Kestrel;

namespace {

VertexLayout PositionUv() {
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  return layout;
}

struct Vertex {
  float x, y, z, u, v;
};

Vertex VertexAt(const SetupAndData<MeshSetup>& mesh, int k) {
  Vertex out;
  std::memcpy(&out, mesh.Data.Data() + k * sizeof(Vertex), sizeof(Vertex));
  return out;
}

std::vector<uint16_t> Indices(const SetupAndData<MeshSetup>& mesh) {
  std::vector<uint16_t> out(static_cast<size_t>(mesh.Setup.NumIndices));
  std::memcpy(out.data(), mesh.Data.Data() + mesh.Setup.IndexDataOffset, out.size() * 2);
  return out;
}

}  // namespace

TEST(BuildPlane, OneCellIsTheQuadOfTheRenderObjects) {
  const auto mesh = olmrender::BuildPlane(1, 1, PositionUv());
  ASSERT_EQ(mesh.Setup.NumVertices, 4);
  ASSERT_EQ(mesh.Setup.NumIndices, 6u);
  EXPECT_EQ(mesh.Setup.IndicesType, IndexType::Index16);
  const Vertex v3 = VertexAt(mesh, 3);
  EXPECT_EQ(v3.x, 1.0f);
  EXPECT_EQ(v3.y, 1.0f);
  EXPECT_EQ(v3.u, 1.0f);
  EXPECT_EQ(v3.v, 1.0f);
  EXPECT_EQ(VertexAt(mesh, 1).x, 1.0f);
  EXPECT_EQ(VertexAt(mesh, 1).y, -1.0f);
  EXPECT_EQ(Indices(mesh), (std::vector<uint16_t>{0, 3, 2, 0, 1, 3}));
  EXPECT_EQ(mesh.Setup.PrimitiveGroup(0).NumElements, 6);
}

TEST(BuildPlane, TheTransformMovesTextureCoordinatesAndCellsCountUp) {
  glm::mat3 rightHalf(1.0f);
  rightHalf[0][0] = 0.5f;
  rightHalf[2][0] = 0.5f;
  const auto mesh = olmrender::BuildPlane(2, 3, PositionUv(), rightHalf);
  ASSERT_EQ(mesh.Setup.NumVertices, 12);
  ASSERT_EQ(mesh.Setup.NumIndices, 36u);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 0).u, 0.5f);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 2).u, 1.0f);
  // Vertex k = column + (cols + 1) * row: k 4 is column 1 of row 1.
  EXPECT_FLOAT_EQ(VertexAt(mesh, 4).x, 0.0f);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 4).y, (1.0f / 3.0f - 0.5f) * 2.0f);
  const std::vector<uint16_t> idx = Indices(mesh);
  // The last cell: k = 1 + 3 * 2 = 7.
  EXPECT_EQ(std::vector<uint16_t>(idx.end() - 6, idx.end()), (std::vector<uint16_t>{7, 11, 10, 7, 8, 11}));
}

TEST(BuildSphereCap, PatchFacesMinusY) {
  const float r = 2.0f;
  const auto mesh = olmrender::BuildSphereCap(r, 1.0f, 0.5f, 2, 2, PositionUv(), glm::mat4(1.0f));
  ASSERT_EQ(mesh.Setup.NumVertices, 9);
  ASSERT_EQ(mesh.Setup.NumIndices, 24u);
  const Vertex centre = VertexAt(mesh, 4);
  EXPECT_NEAR(centre.x, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(centre.y, -r);
  EXPECT_NEAR(centre.z, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(centre.u, 0.5f);
  EXPECT_FLOAT_EQ(centre.v, 0.5f);
  // Corner 0: sin of half the spans below the centre, on the sphere.
  const Vertex corner = VertexAt(mesh, 0);
  EXPECT_NEAR(corner.x, std::sin(-0.5f) * r, 1e-5);
  EXPECT_NEAR(corner.z, std::sin(-0.25f) * r, 1e-5);
  EXPECT_NEAR(corner.x * corner.x + corner.y * corner.y + corner.z * corner.z, r * r, 1e-4);
  const std::vector<uint16_t> idx = Indices(mesh);
  EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6), (std::vector<uint16_t>{0, 3, 4, 0, 4, 1}));
}

TEST(BuildSphereCap, ModelMatrixMovesThePatch) {
  glm::mat4 m(1.0f);
  m[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
  const auto mesh = olmrender::BuildSphereCap(1.0f, 0.5f, 0.5f, 2, 2, PositionUv(), m);
  const Vertex centre = VertexAt(mesh, 4);
  EXPECT_FLOAT_EQ(centre.x, 1.0f);
  EXPECT_FLOAT_EQ(centre.y, 1.0f);
  EXPECT_FLOAT_EQ(centre.z, 3.0f);
}

namespace {

VertexLayout PositionTwoUv() {
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3)
      .Add(VertexAttr::TexCoord0, VertexFormat::Float2)
      .Add(VertexAttr::TexCoord1, VertexFormat::Float2);
  return layout;
}

struct TwoUvVertex {
  float x, y, z, u0, v0, u1, v1;
};

TwoUvVertex TwoUvVertexAt(const SetupAndData<MeshSetup>& mesh, int k) {
  TwoUvVertex out;
  std::memcpy(&out, mesh.Data.Data() + k * sizeof(TwoUvVertex), sizeof(TwoUvVertex));
  return out;
}

namespace scene = cvn::stitcher::testing;
constexpr double kPi = 3.14159265358979;

// The panorama's direction of a pixel, in the render's axes: colatitude
// from +y down the rows, longitude atan2(-x, z) across the columns.
glm::dvec3 PanoramaDirection(double col, double row, int w, int h) {
  const double theta = col / w * 2 * kPi, phi = row / (h - 1) * kPi;
  return {-std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi)};
}

// A panorama whose colours are its directions, seen by the rig's lenses.
cv::Mat DirectionFrame(const scene::DualFisheyeRig& rig) {
  cv::Mat panorama(960, 1920, CV_8UC3);
  for (int r = 0; r < panorama.rows; ++r)
    for (int c = 0; c < panorama.cols; ++c) {
      const glm::dvec3 d = PanoramaDirection(c, r, panorama.cols, panorama.rows);
      panorama.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(128 + 127 * d.x),
                                               cv::saturate_cast<uchar>(128 + 127 * d.y),
                                               cv::saturate_cast<uchar>(128 + 127 * d.z));
    }
  return scene::renderDualFisheye(panorama, rig, 1);
}

// The angle in degrees between a vertex's direction and the direction the
// frame shows at its texture coordinate; negative where the frame shows
// nothing (outside the lens circles, or near their rim). The meshes hold the
// scene half a turn about y, as the sphere objects draw it.
double AngleToWhatTheFrameShows(const cv::Mat& frame, float x, float y, float z, float u, float v) {
  const int px = static_cast<int>(u * frame.cols), py = static_cast<int>(v * frame.rows);
  if (px < 2 || py < 2 || px >= frame.cols - 2 || py >= frame.rows - 2) return -1.0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (frame.at<cv::Vec3b>(py + dy, px + dx) == cv::Vec3b(0, 0, 0)) return -1.0;
  const cv::Vec3b c = frame.at<cv::Vec3b>(py, px);
  const glm::dvec3 shown = glm::normalize(glm::dvec3((c[0] - 128) / 127.0, (c[1] - 128) / 127.0, (c[2] - 128) / 127.0));
  const double cosine = glm::dot(shown, glm::normalize(glm::dvec3(-x, y, -z)));
  return std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180.0 / kPi;
}

}  // namespace

// The example of the sphere layout: 4 slices and 2 stacks make 15 vertices
// and 48 indices; every ring closes on its column 0, so no index names the
// last column (k % 5 == 4).
TEST(BuildFisheyeSpheres, CountsAndRingsClosedOnTheirFirstColumn) {
  const std::shared_ptr<olmrender::FisheyeModel> rig =
      olmrender::CreateFisheyeModelFromOffset(scene::backToBackRig(960, 41).offsetText());
  ASSERT_TRUE(rig);
  const auto two = olmrender::BuildDoubleFisheyeSphere(1.0f, 4, 2, PositionTwoUv(), *rig, glm::mat4(1.0f),
                                                       olmrender::ImageLayout(0));
  const auto one = olmrender::BuildSingleFisheyeSphere(1.0f, 4, 2, PositionUv(), rig->lenses_[0], glm::mat4(1.0f));
  for (const auto* mesh : {&two, &one}) {
    ASSERT_EQ(mesh->Setup.NumVertices, 15);
    ASSERT_EQ(mesh->Setup.NumIndices, 48u);
    EXPECT_EQ(mesh->Setup.IndicesType, IndexType::Index16);
    EXPECT_EQ(mesh->Setup.PrimitiveGroup(0).NumElements, 48);
    const std::vector<uint16_t> idx = Indices(*mesh);
    for (uint16_t k : idx) EXPECT_NE(k % 5, 4) << k;
    // The last cell of ring 0: columns 3 and 0.
    EXPECT_EQ(std::vector<uint16_t>(idx.begin() + 18, idx.begin() + 24), (std::vector<uint16_t>{3, 0, 8, 0, 5, 8}));
  }
  // Ring 0 is the pole +y, ring 1 the equator.
  EXPECT_NEAR(TwoUvVertexAt(two, 0).y, 1.0f, 1e-6);
  EXPECT_NEAR(TwoUvVertexAt(two, 5).z, 1.0f, 1e-6);
  EXPECT_NEAR(TwoUvVertexAt(two, 6).x, -1.0f, 1e-6);
}

// Every vertex's texture coordinates land where the rig's lens images show
// the vertex's direction: the frame, rendered by the rig's own lens curve
// from a panorama coloured by direction, is the truth.
TEST(BuildFisheyeSpheres, TextureCoordinatesSampleWhatTheLensesSee) {
  const scene::DualFisheyeRig rig = scene::backToBackRig(960, 41);
  const cv::Mat frame = DirectionFrame(rig);
  const std::shared_ptr<olmrender::FisheyeModel> model = olmrender::CreateFisheyeModelFromOffset(rig.offsetText());
  ASSERT_TRUE(model);
  const auto two = olmrender::BuildDoubleFisheyeSphere(1.0f, 48, 24, PositionTwoUv(), *model, glm::mat4(1.0f),
                                                       olmrender::ImageLayout(0));
  const auto one = olmrender::BuildSingleFisheyeSphere(1.0f, 48, 24, PositionUv(), model->lenses_[0], glm::mat4(1.0f));
  int seen[3] = {0, 0, 0};
  double worst[3] = {0, 0, 0};
  for (int k = 0; k < two.Setup.NumVertices; ++k) {
    const TwoUvVertex a = TwoUvVertexAt(two, k);
    const Vertex b = VertexAt(one, k);
    const double errors[3] = {AngleToWhatTheFrameShows(frame, a.x, a.y, a.z, a.u0, a.v0),
                              AngleToWhatTheFrameShows(frame, a.x, a.y, a.z, a.u1, a.v1),
                              AngleToWhatTheFrameShows(frame, b.x, b.y, b.z, b.u, b.v)};
    for (int i = 0; i < 3; ++i) {
      if (errors[i] < 0) continue;
      ++seen[i];
      worst[i] = std::max(worst[i], errors[i]);
    }
  }
  std::printf("vertices seen by lens 0, lens 1, the single lens: %d, %d, %d; worst angle %.2f, %.2f, %.2f degrees\n",
              seen[0], seen[1], seen[2], worst[0], worst[1], worst[2]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(seen[i], two.Setup.NumVertices / 3) << i;
    EXPECT_LT(worst[i], 2.0) << i;
  }
}

// The engine's assertion names the missing texture coordinate (it writes to
// standard output, sent to the death test's standard error here).
TEST(BuildFisheyeSpheresDeathTest, LayoutsWithoutTheirTextureCoordinatesStop) {
  const std::shared_ptr<olmrender::FisheyeModel> model =
      olmrender::CreateFisheyeModelFromOffset(scene::backToBackRig(960, 41).offsetText());
  ASSERT_TRUE(model);
  VertexLayout positions;
  positions.Add(VertexAttr::Position, VertexFormat::Float3);
  EXPECT_DEATH(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        olmrender::BuildDoubleFisheyeSphere(1.0f, 4, 2, PositionUv(), *model, glm::mat4(1.0f),
                                            olmrender::ImageLayout(0));
      },
      "KESTREL ASSERT: layout.Contains\\(VertexAttr::TexCoord1\\)");
  EXPECT_DEATH(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        olmrender::BuildSingleFisheyeSphere(1.0f, 4, 2, positions, model->lenses_[0], glm::mat4(1.0f));
      },
      "KESTREL ASSERT: layout.Contains\\(VertexAttr::TexCoord0\\)");
  const olmrender::FisheyeModel oneLens({model->lenses_[0]});
  EXPECT_NO_THROW(oneLens.GetLeftRotateMatrix());
  EXPECT_THROW(oneLens.GetRightRotateMatrix(), std::out_of_range);
}
