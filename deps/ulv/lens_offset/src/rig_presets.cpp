/*
 * Fills caller-supplied vectors with rig data: preset lens rotations and view orientations picked
 * by an integer code, and per-lens parameters joined from parallel vectors. Each builder clears
 * its output first, so a code it has no case for yields an empty vector, never stale entries.
 * Angles are in degrees, and the view builders turn them into row-major 3 x 3 matrices through the
 * rotation helpers.
 */
#include "Util/lens_defaults.h"
#include "lens_offset/offset_convert.h"
#include "lens_offset/rotation.h"

namespace cvn {
namespace {

void Fill(std::vector<float>& v, std::initializer_list<float> values) { v.assign(values); }

// Builds Rz(yaw) * Ry(pitch), since each helper multiplies on the right. A column vector is
// therefore pitched first and then turned by yaw; swapping the two calls would give a different
// matrix.
std::array<float, 9> Orientation(float yaw, float pitch) {
  cv::Matx33f M = cv::Matx33f::eye();
  RotationMatrixZ(yaw, M);
  RotationMatrixY(pitch, M);
  std::array<float, 9> out;
  for (int i = 0; i < 9; ++i) out[i] = M.val[i];
  return out;
}

void MakeParams(std::vector<LensParam>& params, const std::vector<float>& centerX,
                const std::vector<float>& centerY, const std::vector<float>& radius,
                const std::vector<int>& width, const std::vector<int>& height,
                const std::vector<int>& lensType, int frameLayout) {
  params.clear();
  const size_t n = centerX.size();
  // Every vector must hold an entry per lens.
  for (size_t s : {centerY.size(), radius.size(), width.size(), height.size(), lensType.size()}) {
    if (s < n) return;
  }
  params.resize(n);
  for (size_t j = 0; j < n; ++j) {
    LensParam& p = params[j];
    p.centerX = centerX[j];
    p.centerY = centerY[j];
    p.radius = radius[j];
    p.width = width[j];
    p.height = height[j];
    p.lensType = lensType[j];
    // Only the low byte of the type selects the default field of view, while lensType keeps the
    // full value: 0x102 is looked up as 2.
    p.fov = static_cast<float>(olmrender::GetDefaultFovByLensType(lensType[j] & 0xff));
    p.panoWidth = 2048;
    p.panoHeight = 1024;
    p.frameLayout = frameLayout;
  }
}

}  // namespace

void OffsetConvert::DefaultRigRotations(std::vector<float>& rotX, std::vector<float>& rotY,
                                        std::vector<float>& rotZ, unsigned code) {
  rotX.clear();
  rotY.clear();
  rotZ.clear();
  switch (code) {
    case 0: case 1: Fill(rotX, {0, 0}); Fill(rotY, {0, 0}); Fill(rotZ, {0, 0}); break;
    case 2: case 3: case 9: Fill(rotX, {0, 180}); Fill(rotY, {0, 0}); Fill(rotZ, {0, 0}); break;
    case 4: case 5: Fill(rotX, {90, 90}); Fill(rotY, {0, 0}); Fill(rotZ, {0, 0}); break;
    case 6:
      rotX.assign(6, 180);
      rotY.assign(6, 0);
      Fill(rotZ, {0, -60, -120, -180, -240, -300});
      break;
    case 7: case 8:
      rotX.assign(6, 0);
      rotY.assign(6, 0);
      Fill(rotZ, {0, 60, 120, 180, 240, 300});
      break;
    case 10:
      rotX.assign(8, 0);
      rotY.assign(8, 0);
      Fill(rotZ, {0, 45, 90, 135, 180, 225, 270, 315});
      break;
    case 11: Fill(rotX, {90, -90}); Fill(rotY, {0, 0}); Fill(rotZ, {0, 180}); break;
    case 12: Fill(rotX, {180, 0}); Fill(rotY, {0, 0}); Fill(rotZ, {0, 0}); break;
    default: break;
  }
}

// The codes do not select the same rigs as in DefaultRigRotations: 6 gives three entries here but
// six there, and 9 gives six here but two there.
void OffsetConvert::MakeLensRotationPresets(std::vector<LensRotation>& rotations, int code) {
  rotations.clear();
  switch (code) {
    case 0: rotations = {{0, 0, 0, 0}, {0, 0, 0, 1}, {}}; break;
    case 6: rotations = {{90, 0, 0, 0}, {90, -120, 0, 1}, {-240, 0, 0, 2}}; break;
    case 7:
      rotations = {{180, 0, 0, 0}, {180, 0, -90, 1}, {180, 0, -180, 2}, {180, 0, -270, 3},
                   {0, -90, 180, 0}};
      break;
    case 9:
      for (int k = 0; k < 6; ++k) rotations.push_back({180, 0, -60.0f * k, k});
      break;
    default: break;
  }
}

void OffsetConvert::MakeRingLensRotations(std::vector<LensRotation>& rotations, int code) {
  rotations.clear();
  if (code == 6) {
    for (int k = 0; k < 6; ++k) rotations.push_back({180, 0, -60.0f * k, k});
  } else if (code == 7 || code == 8) {
    for (int k = 0; k < 6; ++k) rotations.push_back({0, 0, 60.0f * k, k});
  }
}

void OffsetConvert::MakeLensParams(std::vector<LensParam>& params, const std::vector<float>& cx,
                                   const std::vector<float>& cy, const std::vector<float>& r,
                                   const std::vector<int>& w, const std::vector<int>& h,
                                   const std::vector<int>& t) {
  // Layout 2 makes the sphere map builder keep a lens to its own half of the image width; layout
  // 1, used below, allows it the whole width.
  MakeParams(params, cx, cy, r, w, h, t, 2);
}

void OffsetConvert::MakeSeparateLensParams(std::vector<LensParam>& params,
                                           const std::vector<float>& cx,
                                           const std::vector<float>& cy,
                                           const std::vector<float>& r, const std::vector<int>& w,
                                           const std::vector<int>& h, const std::vector<int>& t) {
  MakeParams(params, cx, cy, r, w, h, t, 1);
}

void OffsetConvert::MakeSeamViews(std::vector<RigPairView>& views, int code) {
  views.clear();
  if (code != 9) return;
  for (int k = 0; k < 6; ++k) {
    for (int side = 0; side < 2; ++side) {
      RigPairView v;
      v.id = 2 * k + side;
      v.lensA = k;
      v.lensB = (k + 1) % 6;
      // The yaw lies halfway between lens k at -60k and its neighbour at -60(k + 1). k = 1 gives
      // ids 2 and 3, lenses 1 and 2, yaw -90; k = 5 pairs with lens 0.
      v.orientation = Orientation(-30.0f - 60.0f * k, side == 0 ? 45.0f : -45.0f);
      views.push_back(v);
    }
  }
}

void OffsetConvert::MakeSeamViewGrid(std::vector<RigPairView>& views, int code, int variant) {
  views.clear();
  if (code != 6 && code != 7) return;
  auto addFive = [&](int id, int group, int lensA, float yaw) {
    for (int j = 0; j < 5; ++j) {
      RigPairView v;
      v.id = id;
      v.group = group;
      v.lensA = lensA;
      v.lensB = (lensA + 1) % 6;
      // The five pitches are 70, 35, 0, -35 and -70. All five views carry the same id, the index
      // of the group's first view in the list, so id alone does not identify a view.
      v.orientation = Orientation(yaw, 70.0f - static_cast<float>(j) * 140.0f * 0.25f);
      views.push_back(v);
    }
  };
  if (variant == 0 || variant == 1 || variant == 2) {
    for (int g = 0; g < 6; ++g) {
      const float base = variant == 0 ? -30.0f : (variant == 1 ? -60.0f : 0.0f);
      addFive(5 * g, g, g, base - 60.0f * g);
    }
  } else if (variant == 6) {
    // Three columns per lens, 30 degrees apart, make 90 views. c = 5 is lens 1 at yaw -120 and c =
    // 6 is lens 2 at yaw -120, so these neighbours share a yaw but differ in lens pair.
    for (int c = 0; c < 18; ++c) addFive(5 * c, c, c / 3, (c % 3) * -30.0f - (c / 3) * 60.0f);
  }
}

}  // namespace cvn
