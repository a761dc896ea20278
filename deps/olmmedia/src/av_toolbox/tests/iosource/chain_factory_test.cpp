/*
 * Checks which source layers the two factory functions build for given parameter flags, by casting
 * the returned pointer to the expected outermost type. The path names no existing file, so the
 * tests need no media.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/iosource/CachedSource2.h"
#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/RebuildSourceWrapper.h"
#include "test_proxy.h"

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
  // The factory returns a source even for a missing file; the open error surfaces here as a
  // negative size, passed on through the buffering layer.
  EXPECT_EQ(buffered->Size(), AVERROR(ENOENT));
}

TEST(ChainFactoryTest, FormatCacheAndDisposeLayers) {
  IOSourceParam param("/no/such/file");
  param.enableFormatCache = true;
  // With a null proxy the format cache flag adds no layer and the plain source comes back.
  EXPECT_NE(dynamic_cast<AVIOSource*>(CreateIOSourceWithCache(param, nullptr).get()), nullptr);

  auto proxy = std::make_shared<iosource_test::TestProxy>(
      std::make_shared<FormatMemcache>("http://h/v.mp4", ""));
  auto cached = CreateIOSourceWithCache(param, proxy);
  ASSERT_NE(dynamic_cast<CachedSource2*>(cached.get()), nullptr);
  EXPECT_NE(dynamic_cast<AVIOSource*>(dynamic_cast<CachedSource2*>(cached.get())->RealSource().get()),
            nullptr);

  // Cleared so that the dispose flag alone decides the outermost layer.
  param.enableFormatCache = false;
  param.enableDispose = true;
  EXPECT_NE(dynamic_cast<RebuildSourceWrapper*>(CreateIOSource(param).get()), nullptr);
}

}  // namespace
}  // namespace cvn
