// Offset texts from bytes: parsing and formatting must not fail, and every
// conversion gives back its input or a valid offset.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lens_offset/lens_offset.h"
#include "lens_offset/offset_convert.h"

namespace {

// Unchanged input passes even when it is invalid, since a conversion that does not apply copies
// it; changed text must validate, or the abort ends the run as a crash.
void Check(const std::string& in, const std::string& out) {
  if (out != in && cvn::LensOffset::Validate(out) != 0) std::abort();
}

}  // namespace

// Byte 0 picks the conversion, byte 1 supplies its argument and the rest, possibly nothing, is the
// offset text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  const uint8_t argument = data[1];
  const std::string in(reinterpret_cast<const char*>(data + 2), size - 2);
  using cvn::OffsetConvert;

  cvn::LensOffset record;
  record.Parse(in);
  std::string formatted;
  if (record.Format(formatted) == 1 && cvn::LensOffset::Validate(formatted) != 0) std::abort();
  cvn::LensOffset::IsDefaultOffset(in);
  cv::Mat mask;
  // An invalid text leaves lensCount at 0, which keeps widths[0] from being read on an empty
  // vector. The product is taken in 64 bits because 65536 x 65536 overflows an int, and the limit
  // keeps masks small: 64 x 63 is built, 64 x 64 is not.
  if (record.lensCount > 0 && static_cast<int64_t>(record.widths[0]) * record.heights[0] < 4096) {
    record.MakeCoverageMask(mask);
  }
  std::vector<std::vector<float>> d;
  record.GetFittedDistortions(d);
  record.SplitByLens();

  std::string out;
  switch (selector % 12) {
    // Codes run from -1 to 48, one past each end of the valid 0..47.
    case 0: OffsetConvert::ConvertByLensType(in, out, argument % 50 - 1); break;
    case 1: OffsetConvert::ConvertCrop(in, out, 1520, 1520, 1504, 1504, 1504, 1504, argument % 9, 0); break;
    case 2: OffsetConvert::ConvertCropPerLens(in, out, 3040, 3040, 2880, 2880, 2880, 2880, {1, 2}, {}); break;
    case 3: OffsetConvert::ConvertByCropMode(in, out, argument % 18); break;
    // The angle is one of -90, 0, 90 and 180 degrees.
    case 4: OffsetConvert::SelfieConvertSingle(in, out, (argument % 4) * 90.0f - 90.0f, 1, 1); break;
    case 5: OffsetConvert::SelfieConvertDual(in, out, (argument % 4) * 90.0f - 90.0f, argument & 1); break;
    // Indices run from -1 to 8, so negative ones are tried too.
    case 6: OffsetConvert::ExtractLens(in, out, argument % 10 - 1); break;
    case 7: OffsetConvert::SelfieConvertSwap(in, out); break;
    case 8: OffsetConvert::ConvertToV2(in, out); break;
    case 9: OffsetConvert::ConvertToLegacy(in, out); break;
    case 10: out = in; OffsetConvert::ConvertToOmni(in, out, 1.5f); break;
    case 11: OffsetConvert::AnchorToRigLayout(in, out, argument % 3); break;
  }
  Check(in, out);
  return 0;
}
