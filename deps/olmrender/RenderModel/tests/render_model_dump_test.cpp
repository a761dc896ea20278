/*
 * Checks the text dumps of a render model type and of a whole model, the text forms of floats,
 * vectors and matrices, and the clamping done by camera limits. Lines runs one dump into a string
 * and splits it, and Has then looks for a complete line in the result. The file test works in a
 * directory that it creates and removes itself.
 */
#include "RenderModel/render_model_dump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "RenderModel/plane_render_model.h"
#include "awl/file_util.h"
#include "awl/path_util.h"

namespace olmrender {
namespace {

// A failed dump is recorded here but does not stop the caller, which then gets whatever lines were
// written.
std::vector<std::string> Lines(const RenderModelType& type) {
  std::ostringstream os;
  EXPECT_TRUE(DumpRenderModelType(os, type));
  std::vector<std::string> lines;
  std::istringstream in(os.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so a longer line that merely contains the text does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(RenderModelDump, APlaneTypeDumpsItsDefaults) {
  const auto lines = Lines(RenderModelType(RenderModelType::PLANE));
  // The indexing below and back() would be undefined on an empty dump, so a short one has to end
  // the test here.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "--- ---");
  EXPECT_EQ(lines[1], "RenderModel.");
  EXPECT_EQ(lines.back(), "RenderModelType End.");
  for (const char* line : {"Category:3", "RequireOffset:0", "Type:20", "Offset SphereSlices:100",
                           "Offset SphereStacks:50", "Offset PreferOffsetV3:1", "Offset Glidelock Map Width:200"})
    EXPECT_TRUE(Has(lines, line)) << line;
  EXPECT_FALSE(Has(lines, "FisheyeModel."));
}

TEST(RenderModelDump, AFisheyeModelGetsItsBlock) {
  RenderModelType type(RenderModelType::SPHERE_STITCHING);
  type.SetFisheyeModel(std::make_shared<FisheyeModel>(std::vector<FisheyeImageModel>{}, 12));
  const auto lines = Lines(type);
  EXPECT_TRUE(Has(lines, "FisheyeModel."));
  EXPECT_TRUE(Has(lines, "FisheyeModel BlenderAngle:12"));
  EXPECT_TRUE(Has(lines, "FisheyeModel End."));
}

TEST(RenderModelDump, FilesAreWrittenOnlyWhereTheyCanBeOpened) {
  const std::string dir = awl::JoinPath(SALVORA_TEST_TMP, "render-model-dump");
  ASSERT_TRUE(awl::CreateDirectories(dir));
  const std::string path = awl::JoinPath(dir, "plane.txt");
  // Three old bytes make the size 0 below proof that the dump truncated the file.
  ASSERT_TRUE(awl::WriteFile(path, "old", 3));
  EXPECT_TRUE(DumpRenderModelToFile(path, std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE))));
  int64_t size = -1;
  EXPECT_TRUE(awl::GetFileSize(path, &size));
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(DumpRenderModelTypeToFile(path, RenderModelType(RenderModelType::PLANE)));
  EXPECT_TRUE(awl::GetFileSize(path, &size));
  EXPECT_GT(size, 0);
  // The directory "missing" is not created, so the open fails and both dump functions must return
  // false.
  EXPECT_FALSE(DumpRenderModelTypeToFile(awl::JoinPath(dir, "missing/type.txt"), RenderModelType(20)));
  EXPECT_FALSE(DumpRenderModelToFile(awl::JoinPath(dir, "missing/model.txt"), nullptr));
  awl::RemovePath(dir, true);
}

TEST(RenderModelDump, TextForms) {
  EXPECT_EQ(FloatToString(0.25f), "0.250000");
  EXPECT_EQ(Vec4ToString(1, 0, 0, 0.5f), " 1.000000 0.000000 0.000000 0.500000");
  glm::mat4 m(1.0f);
  // glm indexes by column, so this is the first number of the fourth column and appears in the
  // fourth group of the text.
  m[3][0] = 2.0f;
  EXPECT_EQ(Mat4ToString(m), " 1.000000 0.000000 0.000000 0.000000  0.000000 1.000000 0.000000 0.000000 "
                             " 0.000000 0.000000 1.000000 0.000000  2.000000 0.000000 0.000000 1.000000");
}

TEST(CameraLimits, DefaultsClampOnlyTheFieldOfView) {
  const CameraLimits limits;
  EXPECT_EQ(limits.ClampFov(2.0f), 1.6580628f);
  EXPECT_EQ(limits.ClampPitch(-3.0f), -3.0f);
  EXPECT_EQ(limits.ClampYaw(1e30f), 1e30f);
  EXPECT_EQ(limits.ClampDistance(5.0f), 0.0f);
  // The arguments are minimum and maximum pairs for pitch, field of view, distance and yaw.
  const CameraLimits set(-1, 1, 0.5f, 2, 1, 3, -2, 2);
  EXPECT_EQ(set.ClampPitch(1.5f), 1.0f);
  EXPECT_EQ(set.ClampFov(0.1f), 0.5f);
  EXPECT_EQ(set.ClampDistance(2.0f), 2.0f);
  EXPECT_EQ(set.ClampYaw(-4.0f), -2.0f);
}

}  // namespace
}  // namespace olmrender
