// Offset texts and saved lens state from bytes, as they come from camera
// files and caches: parsing, formatting, the transforms and the stream
// readers must neither crash nor read out of bounds.
#include <Eigen/Geometry>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "lens/binary_stream.h"
#include "lens/gravity_direction.h"
#include "lens/lens_calib.h"
#include "lens/lens_offset_text.h"
#include "lens/lens_offset_transforms.h"
#include "lens/pose_detector.h"

namespace {

// Fixed partners for the merge calls, where the fuzzed text takes the place of the first offset.
const char* const kV2 =
    "1_1300.000_2000.500_1500.500_1.000_-0.500_0.250_0.000000_0.000000_0.000000_1.00000000_"
    "-0.01500000_-0.02500000_0.00450000_4000_3000_58_131328";
const char* const kV3 =
    "1_1.100000_1200.000_1200.000_2000.000_1500.000_0.500_-0.250_0.125_0.000000_0.000000_0.000000_"
    "-0.10000000_0.01000000_-0.00100000_0.00000000_0.00000000_4000_3000_58_196864";

// The round trip and the geometry calls run only for a text that parses, but one transform then
// runs on the raw text in either case, so malformed input reaches the transforms too.
void Texts(uint8_t selector, const std::string& in) {
  cvn::LensCalibList list;
  if (cvn::ParseLensCalibs(in, list) == 0) {
    std::string out;
    cvn::FormatLensCalibs(list, out);
    cvn::LensCalibList again;
    cvn::ParseLensCalibs(out, again);
    for (const cvn::LensCalib& lens : list) {
      const cvn::GeometryPtr geometry = cvn::CreateLensGeometry(cvn::LensCalibToGeometryParams(lens), lens.modelType);
      // Creation can yield a null pointer, so such a lens is skipped.
      if (!geometry) continue;
      Eigen::Vector3d ray;
      Eigen::Vector2d pixel;
      geometry->Unproject({lens.cx + 10, lens.cy - 20}, ray);
      geometry->Project({0.3, -0.2, 1}, pixel);
    }
  }
  std::string out;
  switch (selector % 6) {
    case 0: cvn::ScaleCropLensOffset(in, out, {2000, 1500, 1500, 1500, 3, -2}); break;
    case 1: cvn::MergeLensOffsetV1V2V3(in, kV2, kV3, out); break;
    case 2: cvn::MergeLensOffsetV1V2(in, kV2, out); break;
    case 3: cvn::RotateLensOffset(in, out, 90, true); break;
    case 4: cvn::ExtractLensOffset(in, out, selector % 3, true); break;
    default: {
      // One sample is needed to get past the early return for an empty list in
      // MainRotationAngle2D.
      cvn::ImuSample sample;
      sample.acc[2] = 9.81;
      cvn::MainRotationAngle2D({sample}, in, 7, 0.8);
      break;
    }
  }
}

void Streams(uint8_t selector, const uint8_t* data, size_t size) {
  // The reader keeps only a pointer into these bytes, so they must outlive it.
  const cvn::ByteVector bytes(data, data + size);
  cvn::BinaryReader reader(bytes);
  try {
    if (selector % 2 == 0) {
      cvn::CreateLensGeometryFromStream(reader);
    } else {
      cvn::PoseDetector detector;
      detector.Deserialize(reader);
    }
  } catch (const std::runtime_error&) {
    // A truncated state.
  }
}

}  // namespace

// The first byte picks the target and the rest is its input. With the top bit set the bytes go to
// the stream readers: 0x80 is even and reads a lens geometry, 0x81 is odd and reads a detector.
// Below that, the value modulo 6 picks a transform, so 3 rotates the offset. Empty input has no
// selector and returns early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  if (selector & 0x80) {
    Streams(selector, data + 1, size - 1);
  } else {
    Texts(selector, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  return 0;
}
