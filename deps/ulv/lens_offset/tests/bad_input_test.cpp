// Sizes the allocating map builders and samplers cannot build, one row each:
// the builder and what it answers. A map of 10⁵ × 10⁵ elements asks for 80
// GB; each builder answers null, where the allocation exception left it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lens_offset/lens_map_builder.h"
#include "lens_offset/map_remap.h"
#include "lens_offset/pano_projection.h"
#include "lens_offset/sphere_map.h"
#include "lens_offset/view_map.h"
#include "lens_offset/wrap_sampling.h"
#include "lens_fixture.h"

namespace cvn {
namespace {

// Squared, this is 10¹⁰, which also lies past the range of a 32-bit int, so a size computed in int
// would overflow before any allocation is tried.
constexpr int kHuge = 100000;

// "null", or "array" (freed) when the builder handed one back.
template <typename T>
std::string Answer(T* array) {
  // Noted before the delete, since the pointer's value must not be used afterwards. Deleting null
  // does nothing, so both outcomes take the same path.
  const bool made = array != nullptr;
  delete[] array;
  return made ? "array" : "null";
}

// A two-lens rig whose panorama and cube faces are `side` wide.
struct Rig {
  explicit Rig(int side) {
    builder.initFromParams({1520, 4560}, {1520, 1520}, {1480, 1480}, {0, 0}, {0, 0}, {0, 180}, {6080, 6080},
                           {3040, 3040}, {41, 41});
    // The panorama is half as high as it is wide. With kHuge that is 100000 x 50000, or 5 · 10⁹
    // elements, still past the int range.
    builder.setImageSizes({6080, 6080}, {3040, 3040}, side, side / 2, 0);
  }
  // The builder owns what it hands out.
  std::string Of(const float* map) const { return map ? "array" : "null"; }
  // Has to be alive while Of looks at a map. The rows keep their Rig local to the lambda, so the
  // string is made before the builder is destroyed.
  LensMapBuilder builder;
};

// The call is stored, not its result, so a builder runs when the loop reaches its row and the
// array is freed before the next one starts.
struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

// Most rows ask for a size that has to be refused; the two that expect "array" use ordinary sizes
// and show that null is not simply the constant answer. An exception leaving a builder would fail
// the test and skip the rows after it. In the mask row, 46341 is the smallest side whose square
// passes 2147483647: it gives 2147488281, while 46340 gives 2147395600.
TEST(LensMapBadInput, SizesNoMapCanBeBuiltOf) {
  const LensParam lens = testing::LeftLens();
  const LensRotation rotation;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Eight floats are enough for a 2 x 2 map of pairs but nowhere near 10¹⁰ entries. The rows that
  // pass this buffer with kHuge therefore depend on the builder giving up before it walks the map.
  const std::vector<float> floats(8, 1.0f);
  const std::vector<uint8_t> bytes(8, 1);
  const Row rows[] = {
      {"fisheye sphere map of a 10⁵ x 10⁵ panorama",
       [&] {
         // The region is 0 x 0 here, so the answer turns on the panorama size alone.
         return Answer(createFisheye2SphereMap(1520, 1520, 1480, 6080, 3040, 6080, 3040, kHuge, kHuge, 41, identity, 0,
                                               0, 0, 0, 0, 0, 0));
       },
       "null"},
      {"fisheye sphere map of a region -4 wide",
       [&] {
         // The panorama is an ordinary 64 x 32 in this row; what has to be refused is the region
         // of -4 x 8, whose element count would be negative.
         return Answer(createFisheye2SphereMap(1520, 1520, 1480, 6080, 3040, 6080, 3040, 64, 32, 41, identity, 0, 0,
                                               -4, 8, 0, 0, 0));
       },
       "null"},
      {"lens sphere map of a 10⁵ x 10⁵ panorama",
       [&] { return Answer(createLensSphereMap(lens, rotation, 6080, 3040, kHuge, kHuge, 0, 0, 0, 0, 0, 0, 0)); },
       "null"},
      {"lens sphere map of a 64 x 32 panorama",
       [&] { return Answer(createLensSphereMap(lens, rotation, 6080, 3040, 64, 32, 0, 0, 0, 0, 0, 0, 0)); }, "array"},
      {"cube face to panorama of side 10⁵",
       [&] { return Answer(createCubeFace2PanoMap(2048, 1024, kHuge, 2, 0, nullptr)); }, "null"},
      {"side view to panorama of side -3", [&] { return Answer(createSideView2PanoMap(2048, 1024, -3, identity, 1)); },
       "null"},
      {"side view fisheye map of side 10⁵",
       [&] { return Answer(createSideViewFisheyeMap(lens, rotation, 6080, 3040, kHuge, identity, 0, 1)); }, "null"},
      {"view fisheye map of 10⁵ x 10⁵",
       [&] { return Answer(createViewFisheyeMap(lens, rotation, 6080, 3040, kHuge, kHuge, 90, identity, 0, 1)); },
       "null"},
      {"cube face map of side 10⁵", [&] { return Answer(lens.createCubeFaceMap(rotation, kHuge, 0, nullptr, 4)); },
       "null"},
      {"cube face region of 10⁵ x 10⁵",
       [&] { return Answer(lens.createCubeFaceRegionMap(rotation, 64, {0, 0, kHuge, kHuge}, 0, nullptr, 4)); },
       "null"},
      {"cube face image map of side 10⁵",
       [&] { return Answer(lens.createCubeFaceImageMap(rotation, 6080, 3040, kHuge, 4, 1)); }, "null"},
      {"cube layout of 10⁵ x 10⁵", [&] { return Answer(createCube2PanoMap(2048, 1024, kHuge, kHuge, nullptr, 1)); },
       "null"},
      {"panorama to cube of 10⁵ x 10⁵", [&] { return Answer(createPano2CubeMap(96, 64, kHuge, kHuge, nullptr, 1)); },
       "null"},
      {"pyramid layout of 10⁵ x 10⁵",
       [&] { return Answer(createPyramid2PanoMap(2048, 1024, kHuge, kHuge, nullptr, 1)); }, "null"},
      {"panorama to pyramid of 10⁵ x 10⁵",
       [&] { return Answer(createPano2PyramidMap(64, 64, kHuge, kHuge, nullptr, 1)); }, "null"},
      {"bilinear remap to 10⁵ x 10⁵ x 3",
       [&] { return Answer(createRemapBilinear(bytes.data(), floats.data(), 2, 2, kHuge, kHuge, 3)); }, "null"},
      {"wrapped remap to 10⁵ x 10⁵",
       [&] { return Answer(createRemapWrapped(bytes.data(), floats.data(), 2, 2, kHuge, kHuge, 1, 1, 0)); }, "null"},
      {"map mask of 10⁵ x 10⁵", [&] { return Answer(createMapMask(floats.data(), 0, 0, kHuge, kHuge)); }, "null"},
      // One byte past 2^31 - 1 is refused before anything is allocated.
      {"map mask of 46341 x 46341 bytes", [&] { return Answer(createMapMask(floats.data(), 0, 0, 46341, 46341)); },
       "null"},
      {"sample grid of 10⁵ x 10⁵",
       [&] { return Answer(CreateSampleGridF32(floats.data(), floats.data(), 2, 2, kHuge, kHuge)); }, "null"},
      {"composed maps of 10⁵ x 10⁵",
       [&] { return Answer(CreateComposedMaps(floats.data(), floats.data(), kHuge, kHuge, 2, 2)); }, "null"},
      {"wrapped remap of bytes to 10⁵ x 10⁵",
       [&] { return Answer(CreateRemapWrappedU8(bytes.data(), floats.data(), 2, 2, kHuge, kHuge, 1, 0)); }, "null"},
      {"limited wrapped remap to 10⁵ x 10⁵",
       [&] { return Answer(CreateRemapWrappedU8Limited(bytes.data(), floats.data(), 2, 2, kHuge, kHuge, 1, 1, 0)); },
       "null"},
      {"rig sphere map of a 10⁵ wide panorama", [] { Rig r(kHuge); return r.Of(r.builder.createSphereMap(0, 1, 0)); },
       "null"},
      {"rig cube face image map of side 10⁵",
       [] { Rig r(kHuge); return r.Of(r.builder.createCubeFaceImageMap(0, 4, 1)); }, "null"},
      {"rig wedge mask of a 10⁵ wide panorama", [] { Rig r(kHuge); return r.Of(r.builder.createWedgeMask(0, 1)); },
       "null"},
      {"rig column mask of a 10⁵ wide panorama",
       [] { Rig r(kHuge); return r.Of(r.builder.createColumnMask210(0, 1)); }, "null"},
      {"rig face mask of side 10⁵", [] { Rig r(kHuge); return r.Of(r.builder.createFaceMask150(0, 2)); }, "null"},
      {"rig cube face of side 10⁵",
       [] {
         Rig r(kHuge);
         // Starts out with 2 x 2 elements, so "empty" can only come from the call having released
         // the map, not from a matrix that never held anything.
         cv::Mat out(2, 2, CV_32FC2);
         r.builder.getCubeFaceMap(out, 0, 4, true, {0, 0, 0, 0});
         // This builder fills a matrix instead of returning a pointer, so refusal shows as an
         // empty matrix and the row uses words of its own.
         return std::string(out.empty() ? "empty" : "map");
       },
       "empty"},
      {"rig wedge mask of a 64 wide panorama", [] { Rig r(64); return r.Of(r.builder.createWedgeMask(0, 1)); },
       "array"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every row that differs, named
  // by its input text.
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace cvn
