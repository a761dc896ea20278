/*
 * Fills the lens list from an offset, a legacy text or plain vectors, then builds maps for single
 * lenses at the configured output size. The map arrays pass through Keep and belong to the builder
 * until releaseMaps, setImageSizes or the destructor frees them. The sphere and cube image maps
 * also need image sizes: initFromOffset takes them from the offset, while after the other two
 * initialisers setImageSizes has to supply them.
 */
#include "lens_offset/lens_map_builder.h"

#include <algorithm>
#include <cmath>

#include "Util/lens_defaults.h"
#include "lens_offset/lens_offset.h"
#include "lens_offset/sphere_map.h"
#include "offset_fields.h"

namespace cvn {
namespace {

float DefaultFov(int lensType) {
  // Bits above the low byte of the type do not affect the choice of default.
  return static_cast<float>(olmrender::GetDefaultFovByLensType(lensType & 0xff));
}

}  // namespace

LensMapBuilder::~LensMapBuilder() { releaseMaps(); }

float* LensMapBuilder::Keep(float* map) {
  // Null results are passed on but not recorded, so callers still see the failure.
  if (map) maps.push_back(map);
  return map;
}

void LensMapBuilder::releaseMaps() {
  for (float* map : maps) delete[] map;
  // Emptying the list keeps a later call, such as the destructor's, from freeing the same arrays
  // twice.
  maps.clear();
}

void LensMapBuilder::initFromOffset(const std::string& offset, int width, int height) {
  LensOffset o;
  o.Parse(offset);
  std::vector<int> types, w, h;
  std::vector<float> rx, ry, rz, cx, cy, r;
  o.GetLensTypes(types);
  o.GetRotations(rx, ry, rz);
  o.GetImageSizes(w, h);
  int n = 0;
  o.GetLensCount(n);
  // Without circles the offset counts as having no lenses, and the loop and image sizes below
  // follow from that.
  if (n < 1 || !o.GetFisheyeCircles(cx, cy, r)) n = 0;
  lensParams.resize(n);
  lensRotations.resize(n);
  for (int i = 0; i < n; ++i) {
    LensParam& p = lensParams[i];
    p.fov = DefaultFov(types[i]);
    p.centerX = cx[i];
    p.centerY = cy[i];
    p.radius = r[i];
    p.width = w[i];
    p.height = h[i];
    p.lensType = types[i];
    p.frameLayout = n == 2 ? 2 : 1;
    lensRotations[i].rotX = rx[i];
    lensRotations[i].rotY = ry[i];
    lensRotations[i].rotZ = rz[i];
  }
  // These start as the calibration sizes; setImageSizes replaces them when the actual images
  // differ.
  imageWidths = n > 0 ? w : std::vector<int>();
  imageHeights = n > 0 ? h : std::vector<int>();
  outWidth = width;
  outHeight = height;
}

void LensMapBuilder::initFromLegacyText(const std::string& text) {
  const std::vector<std::string> f = detail::SplitFields(text);
  int n = std::max(detail::FieldInt(f[0]), 0);
  // The stated count picks the layout, and it is not picked again if the count is cut down below.
  // A text that states 3 lenses but has 20 fields keeps nine per lens and yields (20 - 1) / 9 = 2
  // lenses.
  const size_t perLens = n == 2 ? 6 : 9;
  // Only lenses whose fields the text holds; the two lenses of the two-lens
  // layout share its width, height and type at fields 13 to 15.
  const size_t available = n == 2 ? (f.size() >= 16 ? 2 : 0) : (f.size() - 1) / perLens;
  n = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), available));
  lensParams.resize(n);
  lensRotations.resize(n);
  auto F = [&](size_t i) { return detail::FieldFloat(f[i]); };
  auto I = [&](size_t i) { return detail::FieldInt(f[i]); };
  for (int j = 0; j < n; ++j) {
    LensParam& p = lensParams[j];
    LensRotation& rot = lensRotations[j];
    // Field 0 is the count, so the second lens of the two-lens layout starts at field 7 and the
    // third of the other layout at field 19.
    const size_t at = 1 + perLens * j;
    p.radius = F(at);
    p.centerX = F(at + 1);
    p.centerY = F(at + 2);
    // The angles are stored in the order Z, Y, X.
    rot.rotZ = F(at + 3);
    rot.rotY = F(at + 4);
    rot.rotX = F(at + 5);
    if (perLens == 6) {
      p.width = I(13);
      p.height = I(14);
      p.lensType = I(15);
      p.frameLayout = 2;
    } else {
      p.width = I(at + 6);
      p.height = I(at + 7);
      p.lensType = I(at + 8);
      p.frameLayout = 1;
    }
    // Must come after both branches, because the type has just been read there.
    p.fov = DefaultFov(p.lensType);
    p.panoWidth = 2048;
    p.panoHeight = 1024;
  }
}

void LensMapBuilder::initFromParams(const std::vector<float>& centerXs,
                                    const std::vector<float>& centerYs,
                                    const std::vector<float>& radii, const std::vector<float>& rotXs,
                                    const std::vector<float>& rotYs, const std::vector<float>& rotZs,
                                    const std::vector<int>& widths, const std::vector<int>& heights,
                                    const std::vector<int>& lensTypes) {
  // The shortest list sets the lens count, which keeps the indexing below in range: eight lists of
  // 3 and one of 2 give 2 lenses.
  size_t n = centerXs.size();
  for (size_t s : {centerYs.size(), radii.size(), rotXs.size(), rotYs.size(), rotZs.size(),
                   widths.size(), heights.size(), lensTypes.size()}) {
    n = std::min(n, s);
  }
  lensParams.resize(n);
  lensRotations.resize(n);
  for (size_t j = 0; j < n; ++j) {
    LensParam& p = lensParams[j];
    p.centerX = centerXs[j];
    p.centerY = centerYs[j];
    p.radius = radii[j];
    p.width = widths[j];
    p.height = heights[j];
    p.lensType = lensTypes[j];
    p.fov = DefaultFov(lensTypes[j]);
    p.panoWidth = 2048;
    p.panoHeight = 1024;
    p.frameLayout = 1;
    lensRotations[j].rotX = rotXs[j];
    lensRotations[j].rotY = rotYs[j];
    lensRotations[j].rotZ = rotZs[j];
  }
}

void LensMapBuilder::setImageSizes(const std::vector<int>& widths, const std::vector<int>& heights,
                                   int width, int height, int flip) {
  // Frees the arrays handed out so far. Pointers from the create methods, and matrices filled by
  // getCubeFaceMap, must not be used after this call.
  releaseMaps();
  imageWidths = widths;
  imageHeights = heights;
  outWidth = width;
  outHeight = height;
  flipFirstLens = flip;
}

float* LensMapBuilder::createSphereMap(int lensIndex, int mode, int spreadLenses) {
  if (!HasLens(lensIndex) || static_cast<size_t>(lensIndex) >= imageWidths.size() ||
      static_cast<size_t>(lensIndex) >= imageHeights.size()) {
    return nullptr;
  }
  const int n = static_cast<int>(lensParams.size());
  float extraRotZ = 0.0f;
  // The flip of lens 0 in a two-lens set takes precedence over spreading. Spreading turns lens i
  // by -360 * i / n, so lens 1 of 3 gets -120 degrees.
  if (flipFirstLens == 1 && n == 2 && lensIndex == 0) {
    extraRotZ = -180.0f;
  } else if (spreadLenses == 1) {
    extraRotZ = static_cast<float>(lensIndex) * -360.0f / static_cast<float>(n);
  }
  // The zero region stands for the whole panorama and the zero fov for the lens type's default.
  return Keep(createLensSphereMap(lensParams[lensIndex], lensRotations[lensIndex],
                                  imageWidths[lensIndex], imageHeights[lensIndex], outWidth,
                                  outHeight, 0, 0, 0, 0, extraRotZ, 0.0f, mode));
}

float* LensMapBuilder::createCubeFaceImageMap(int lensIndex, int face, int normalise) {
  return createCubeFaceImageMap(lensIndex, face, nullptr, normalise);
}

float* LensMapBuilder::createCubeFaceImageMap(int lensIndex, int face, const float* N,
                                              int normalise) {
  if (!HasLens(lensIndex) || static_cast<size_t>(lensIndex) >= imageWidths.size() ||
      static_cast<size_t>(lensIndex) >= imageHeights.size()) {
    return nullptr;
  }
  return Keep(lensParams[lensIndex].createCubeFaceImageMap(
      lensRotations[lensIndex], imageWidths[lensIndex], imageHeights[lensIndex], outWidth, face, N,
      normalise));
}

void LensMapBuilder::getCubeFaceMap(cv::Mat& out, int lensIndex, int face, bool normalise,
                                    MapRegion region) {
  if (!HasLens(lensIndex) || outWidth <= 0) {
    out = cv::Mat();
    return;
  }
  // Lens 0 of a pair is turned by half a circle here regardless of flipFirstLens.
  const float extraRotZ = (lensParams.size() == 2 && lensIndex == 0) ? 180.0f : 0.0f;
  const LensParam& lens = lensParams[lensIndex];
  // A region of width 0 means the whole face.
  const bool whole = region.w == 0;
  float* map = Keep(whole ? lens.createCubeFaceMap(lensRotations[lensIndex], outWidth, extraRotZ, nullptr, face)
                          : lens.createCubeFaceRegionMap(lensRotations[lensIndex], outWidth, region, extraRotZ,
                                                         nullptr, face));
  if (!map) {
    out = cv::Mat();
    return;
  }
  // The matrix is only a header over the builder's array. Nothing is copied, so clone it if it has
  // to outlive the next release.
  out = whole ? cv::Mat(outWidth, outWidth, CV_32FC2, map) : cv::Mat(region.h, region.w, CV_32FC2, map);
  // Positions are divided by the lens's calibration size, not by the sizes from setImageSizes: x
  // 3040 at width 6080 becomes 0.5. A zero size leaves them in pixels.
  if (normalise && lens.width != 0 && lens.height != 0) {
    const float sx = 1.0f / static_cast<float>(lens.width);
    const float sy = 1.0f / static_cast<float>(lens.height);
    out.forEach<cv::Vec2f>([&](cv::Vec2f& e, const int*) {
      e[0] *= sx;
      e[1] *= sy;
    });
  }
}

}  // namespace cvn
