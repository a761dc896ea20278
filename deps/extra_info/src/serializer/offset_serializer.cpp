/*
 * Reads and writes lens offsets as text joined by underscores: a lens count, the values of each
 * lens, valueA, valueB and a lens type that may be missing on reading. Parse also does the work
 * for the Base64 and the checking variants.
 */
#include "extra_info/serializer/offset_serializer.h"

#include <iomanip>
#include <sstream>

#include "extra_info/serializer/base64.h"
#include "llog/llog.h"

namespace extra_info {
namespace {

// Every lens entry takes at least twelve characters ("0_" six times).
constexpr uint64_t kMinLensTextLength = 12;

bool ReadSeparator(std::istream& in, char expected, char alternative = '\0') {
  char c;
  // Extracting a char skips white space, so blanks before a separator are accepted.
  if (!(in >> c)) return false;
  return c == expected || (alternative != '\0' && c == alternative);
}

}  // namespace

bool OffsetSerializer::Parse(const std::string& text, OffsetData* data) {
  std::istringstream in(text);
  // A minus sign would be wrapped by the stream into some other count.
  in >> std::ws;
  if (in.peek() == '-') return false;
  uint32_t count = 0;
  // A count too large for uint32_t makes the extraction itself fail.
  if (!(in >> count) || !ReadSeparator(in, '_') || count == 0) return false;
  // The count is checked against the text before anything is sized from it.
  if (static_cast<uint64_t>(count) * kMinLensTextLength > text.size()) return false;
  // From here on data is being filled, so a later failure leaves it partly overwritten.
  data->lenses.assign(count, {});
  for (auto& lens : data->lenses) {
    for (float& value : lens) {
      if (!(in >> value) || !ReadSeparator(in, '_')) return false;
    }
  }
  if (!(in >> data->valueA) || !ReadSeparator(in, '_', '.') || !(in >> data->valueB)) return false;
  char c;
  // A text that ends here, or goes on with something other than an underscore, is accepted, and
  // data->lensType keeps the value it had.
  if (!(in >> c) || c != '_') return true;
  int32_t lensType = 0;
  if (!(in >> lensType)) return false;
  if (lensType <= 0) {
    LLOG(ERROR) << "offset pasre error:lens types is little "
                   "than 0,maybe parse V3 offset in V1 format !!\n";
    return false;
  }
  data->lensType = lensType;
  return true;
}

bool OffsetSerializer::ParseBase64(const std::string& base64, OffsetData* data) {
  const std::vector<uint8_t> bytes = Base64Decode(base64);
  return Parse(std::string(bytes.begin(), bytes.end()), data);
}

std::string OffsetSerializer::Serialize(const OffsetData& data, int precision) {
  std::ostringstream out;
  // std::fixed keeps exponents out of the values. The precision has no effect on the integer
  // count.
  out << std::fixed << std::setprecision(precision) << data.lenses.size();
  for (const auto& lens : data.lenses) {
    for (float value : lens) out << "_" << value;
  }
  out << "_" << data.valueA << "_" << data.valueB << "_" << data.lensType;
  return out.str();
}

bool OffsetSerializer::CheckOffsetString(const std::string& text) {
  OffsetData scratch;
  const bool ok = Parse(text, &scratch);
  if (!ok) {
    LLOG(INFO) << "Check Offset String failed!\n";
  }
  return ok;
}

}  // namespace extra_info
