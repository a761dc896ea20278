// Bad input to the lens library's entries, one row each: the input and the
// answer it gets.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "lens/binary_stream.h"
#include "lens/fir_filters.h"
#include "lens/geometry_wrapper.h"
#include "lens/lens_calib.h"
#include "lens/lens_offset_transforms.h"

namespace cvn {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// (cx, cy, d0..d4, width, height, fx, fy, ξ) of a 1920-pixel lens.
std::vector<double> Params() { return {960, 960, 1, 0, 0, 0, 0, 1920, 1920, 500, 500, 0.5}; }
// Replaces one entry of the usable set, so a refusal in a row can be traced to that entry alone.
std::vector<double> With(size_t i, double v) {
  std::vector<double> p = Params();
  p[i] = v;
  return p;
}

// Tries the same parameters as each of three model types, in the order fisheye (0), pinhole (2),
// omnidirectional (3). Each word keeps its trailing space, which the expected texts include. The
// order shows which model cares about a value: a bad entry 11 yields "model model none " because
// only the last type refuses it.
std::string Made(const std::vector<double>& params) {
  std::string out;
  for (int type : {0, 2, 3}) out += CreateLensGeometry(params, type) ? "model " : "none ";
  return out;
}

std::string Projected(const GeometryPtr& g, const Eigen::Vector3d& dir) {
  // Starting at 7 makes a failed projection prove that it wrote its answer: "0 -1 -1" cannot come
  // from a pixel left untouched.
  Eigen::Vector2d pixel(7, 7);
  const bool ok = g->Project(dir, pixel);
  std::ostringstream out;
  out << ok << " " << pixel.transpose();
  return out.str();
}

std::string Unprojected(const GeometryPtr& g, const Eigen::Vector2d& pixel) {
  // The same device as for pixels: a failed unprojection has to overwrite the sevens with the zero
  // vector to give "0 0 0 0".
  Eigen::Vector3d dir(7, 7, 7);
  const bool ok = g->Unproject(pixel, dir);
  std::ostringstream out;
  out << ok << " " << dir.transpose();
  return out.str();
}

// A model read from a stream whose centre was overwritten with NaN.
GeometryPtr Streamed(double centre) {
  ByteVector bytes;
  CreateLensGeometry(Params(), 0)->Serialize(bytes);
  ByteVector tampered;
  // Built directly because CreateLensGeometry returns no model for a NaN centre, so there would be
  // nothing to serialize. This way the bad value gets into the bytes and the stream factory has to
  // refuse it. The row with centre 960 takes the same path and gets a model, which ties the
  // refusal to the value and not to the layout.
  FisheyeGeometry model(With(0, centre));
  model.Serialize(tampered);
  BinaryReader in(tampered);
  return CreateLensGeometryFromStream(in);
}

// A 4000 × 3000 omnidirectional lens (V3 text) and a V1 lens of no image.
const char* const kLens =
    "1_1.100000_1200.000_1200.000_2000.000_1500.000_0.500_-0.250_0.125_0.000000_0.000000_0.000000_"
    "-0.10000000_0.01000000_-0.00100000_0.00000000_0.00000000_4000_3000_58_196864";
const char* const kLensOfNoImage = "1_1510.000_2001.000_1499.000_0.500_-0.250_0.125_0_0_314";

// The offset text scaled to ws × hs and cut to wc × hc, lens 0 moved by dx:
// "text" when a text came out that holds no "nan", else what came out.
std::string ScaledPerLens(const char* offset, int32_t ws, int32_t hs, int32_t wc, int32_t hc, double dx = 0) {
  // A nonempty start means the rows expecting "''" pass only if the call clears the string. The
  // quotes make an empty result visible, and a text containing "nan" is returned whole, so a
  // mismatch prints it.
  std::string out = "stale";
  ScaleCropLensOffsetPerLens(offset, out, ws, hs, wc, hc, {dx}, {0});
  return !out.empty() && out.find("nan") == std::string::npos ? "text" : "'" + out + "'";
}

// The counterpart for the entry that takes a single request; its answers read the same way as
// those of ScaledPerLens.
std::string Scaled(const char* offset, const LensCropRequest& request) {
  std::string out = "stale";
  ScaleCropLensOffset(offset, out, request);
  return !out.empty() && out.find("nan") == std::string::npos ? "text" : "'" + out + "'";
}

// The answer is a function, so building the table runs nothing. Each call makes its own objects,
// and no row depends on another having run.
struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

TEST(LensBadInput, EachEntryAnswers) {
  // Usable inputs stand among the bad ones as controls: without them, an entry that refused
  // everything would still satisfy the refusal rows. Texts are compared whole, so flag, values and
  // spacing all count.
  const Row rows[] = {
      {"lens of twelve usable parameters", [] { return Made(Params()); }, "model model model "},
      {"principal point not a number", [] { return Made(With(0, kNaN)); }, "none none none "},
      {"distortion infinite", [] { return Made(With(3, kInf)); }, "none none none "},
      {"image height not a number", [] { return Made(With(8, kNaN)); }, "none none none "},
      {"focal length zero", [] { return Made(With(9, 0)); }, "none none none "},
      {"focal length not a number", [] { return Made(With(10, kNaN)); }, "none none none "},
      {"omnidirectional parameter not a number", [] { return Made(With(11, kNaN)); }, "model model none "},
      {"eleven parameters", [] { return Made(std::vector<double>(11, 1.0)); }, "none none none "},
      {"stream of a model whose centre is not a number", [] { return std::to_string(Streamed(kNaN) != nullptr); },
       "0"},
      {"stream of a usable model", [] { return std::to_string(Streamed(960) != nullptr); }, "1"},
      {"fisheye projection of a direction that is not a number",
       [] { return Projected(CreateLensGeometry(Params(), 0), {kNaN, 0, 1}); }, "0 -1 -1"},
      {"omnidirectional projection of an infinite direction",
       [] { return Projected(CreateLensGeometry(Params(), 3), {kInf, 0, 1}); }, "0 -1 -1"},
      {"pinhole projection across the image plane",
       [] { return Projected(CreateLensGeometry(Params(), 2), {1, 0, 0}); }, "0 -1 -1"},
      {"fisheye unprojection of a pixel that is not a number",
       [] { return Unprojected(CreateLensGeometry(Params(), 0), {kNaN, 5}); }, "0 0 0 0"},
      {"omnidirectional unprojection of an infinite pixel",
       [] { return Unprojected(CreateLensGeometry(Params(), 3), {kInf, 960}); }, "0 0 0 0"},
      {"rescale to a size that is not a number",
       [] {
         GeometryPtr g = CreateLensGeometry(Params(), 0);
         // Only the width is bad, yet the valid height of 960 must not be applied either: both
         // sizes stay 1920 and the centre stays at 960 960. A half-applied rescale would show up
         // in one of the four numbers.
         g->Rescale(kNaN, 960);
         std::ostringstream out;
         out << g->ImageSize().transpose() << " " << g->PrincipalPoint().transpose();
         return out.str();
       },
       "1920 1920 960 960"},
      {"field of view that is not a number",
       [] {
         GeometryPtr g = CreateLensGeometry(Params(), 3);
         g->SetFov(kNaN);
         // Keeps only the success flag. The row requires that the model still projects an ordinary
         // direction after the call, and leaves open which pixel it gives.
         return Projected(g, {0.3, 0, 1}).substr(0, 1);
       },
       "1"},
      {"FIR taps of 2^31 - 1",
       [] {
         // Both lists start with one element, so the sizes "0 0" show that each call emptied its
         // list and did not merely return. Filling the request would take about 16 GiB for each
         // list of doubles.
         std::vector<double> taps{1};
         LowPassFirTaps(taps, 10, 500, std::numeric_limits<int>::max());
         std::vector<double> kaiser{1};
         LowPassFirTapsKaiser(kaiser, 10, 500, std::numeric_limits<int>::max(), 5);
         return std::to_string(taps.size()) + " " + std::to_string(kaiser.size());
       },
       "0 0"},
      {"per-lens scale and crop to 2000 x 1500 and 1500 x 1500",
       [] { return ScaledPerLens(kLens, 2000, 1500, 1500, 1500); }, "text"},
      // Sizes of no image made a lens of no image or "nan" numbers, answered
      // as an offset text.
      {"per-lens scale to 0 x 0", [] { return ScaledPerLens(kLens, 0, 0, 1500, 1500); }, "''"},
      {"per-lens scale to -5 x -5 and crop to -5 x -5", [] { return ScaledPerLens(kLens, -5, -5, -5, -5); }, "''"},
      {"per-lens crop to 0 x 1500", [] { return ScaledPerLens(kLens, 2000, 1500, 0, 1500); }, "''"},
      {"per-lens scale of a lens of no image", [] { return ScaledPerLens(kLensOfNoImage, 2000, 1500, 2000, 1500); },
       "''"},
      {"per-lens shift that is not a number", [] { return ScaledPerLens(kLens, 2000, 1500, 1500, 1500, kNaN); },
       "''"},
      {"scale and crop to a height of -1", [] { return Scaled(kLens, {2000, -1, 1500, 1500, 0, 0}); }, "''"},
      {"scale and crop of a lens of no image", [] { return Scaled(kLensOfNoImage, {2000, 1500, 2000, 1500, 0, 0}); },
       "''"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and row.input names the failing one.
  // An exception would end the loop, so every refusal has to arrive as an answer; the row with
  // eleven parameters, for example, must give "none" and not throw.
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace cvn
