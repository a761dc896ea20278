// Counts and offsets the metadata library cannot act on: refused before
// anything is allocated or written, the records and bytes left as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "extra_info/memory_source.h"
#include "extra_info/serializer/gyro_data_parser.h"
#include "extra_info/serializer/gyro_record.h"

namespace extra_info {
namespace {

// Two processed records at times 100 and 102 stretched to `count`: the
// result and the count afterwards, as "result count".
std::string Mock(uint64_t count) {
  std::vector<uint8_t> payload(2 * sizeof(GyroRecord), 0);
  const int64_t times[] = {100, 102};
  for (int i = 0; i < 2; ++i) std::memcpy(payload.data() + i * sizeof(GyroRecord), &times[i], sizeof(int64_t));
  GyroDataParser parser(false, 0);
  parser.Parse(payload);
  const int64_t result = parser.MockGyroData(count);
  return std::to_string(result) + " " + std::to_string(parser.Count());
}

// Four bytes written at `offset` into a source of four: the result and the
// length afterwards.
std::string WriteAt(int64_t offset) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  MemorySource source(bytes, 4);
  const int result = source.Write(bytes, 4, offset);
  uint64_t size = 0;
  source.GetSize(&size);
  return std::to_string(result) + " " + std::to_string(size);
}

struct BadInputCase {
  const char* input;
  std::function<std::string()> call;
  std::string answer;
};

TEST(MetadataBadInput, RefusedAndLeftAsItWas) {
  const uint64_t kFrameRecords = std::numeric_limits<int32_t>::max() / sizeof(GyroRecord);
  const BadInputCase cases[] = {
      {"mock gyro data of 2^40 records", [] { return Mock(uint64_t{1} << 40); }, "0 2"},
      {"mock gyro data of 2^60 records", [] { return Mock(uint64_t{1} << 60); }, "0 2"},
      {"mock gyro data of 2^64 - 1 records", [] { return Mock(UINT64_MAX); }, "0 2"},
      {"mock gyro data of one record past a frame", [&] { return Mock(kFrameRecords + 1); }, "0 2"},
      {"memory write at 2^63 - 2", [] { return WriteAt(std::numeric_limits<int64_t>::max() - 1); }, "-1 4"},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.call(), c.answer);
  }
}

}  // namespace
}  // namespace extra_info
