// The byte-order readers the engine and the detectors share.
#include <gtest/gtest.h>

#include <cstdint>

#include "endian.h"

namespace cvn::mp4repair::testing {
namespace {

// The depth drops bytes from the low end: depth 1 reads 81 02 03 and returns 0x810203, not shifted
// up. From depth 4 on nothing is read and the result is 0. The leading 0x81 would expose a sign
// extension.
TEST(Endian, BigEndian32ReadsFourMinusDepthBytes) {
  const uint8_t bytes[] = {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const struct {
    int depth;
    uint32_t value;
  } cases[] = {{0, 0x81020304u}, {1, 0x810203u}, {2, 0x8102u}, {3, 0x81u}, {4, 0u}, {7, 0u}};
  for (const auto& c : cases) EXPECT_EQ(ReadBigEndian32(bytes, c.depth), c.value) << c.depth;
  EXPECT_EQ(ReadBigEndian16(bytes), 0x8102u);
  EXPECT_EQ(ReadBigEndian64(bytes), 0x8102030405060708ull);
  EXPECT_EQ(ReadLittleEndian16(bytes), 0x0281u);
  EXPECT_EQ(ReadLittleEndian32(bytes), 0x04030281u);
}

}  // namespace
}  // namespace cvn::mp4repair::testing
