#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/iosource/CommonDef.h"

namespace cvn {
namespace {

TEST(ChainFactoryTest, PlainAndBufferedChains) {
  IOSourceParam param("/no/such/file");
  auto plain = CreateIOSource(param);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(dynamic_cast<AVIOSource*>(plain.get()), nullptr);

  param.EnableBuffering(65536, 4096);
  auto buffered = CreateIOSource(param);
  EXPECT_NE(dynamic_cast<BufferedIOSource*>(buffered.get()), nullptr);
  EXPECT_EQ(buffered->Size(), AVERROR(ENOENT));
}

}  // namespace
}  // namespace cvn
