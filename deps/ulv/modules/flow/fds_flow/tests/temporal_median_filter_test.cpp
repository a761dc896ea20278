#include "fds_flow/temporal_median_filter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace ulv::flow {
namespace {

// One pixel fed a sequence; each step's output as the filter writes it.
std::vector<float> feed(TemporalMedianFilter& f, const std::vector<float>& values,
                        const std::vector<bool>& fresh) {
  std::vector<float> out;
  for (size_t k = 0; k < values.size(); ++k) {
    float v = values[k];
    f.apply(&v, 1, 1, 1, {fresh[k]});
    out.push_back(v);
  }
  return out;
}

TEST(TemporalMedianFilter, MedianOfTheWindowQuantised) {
  struct Case {
    const char* name;
    float offset, scale;
    int bins, window;
    std::vector<float> values;
    std::vector<bool> fresh;
    std::vector<float> expected;
  } cases[] = {
      {"first value quantised", 0.0f, 10.0f, 100, 5, {1.23f}, {true}, {1.2f}},
      {"lower median of two, middle of three", 0.0f, 10.0f, 100, 5, {2.0f, 1.0f, 3.0f},
       {true, true, true}, {2.0f, 1.0f, 2.0f}},
      {"out of range passes unchanged", 0.0f, 10.0f, 100, 5, {1.0f, -3.0f, 12.0f},
       {true, true, true}, {1.0f, -3.0f, 12.0f}},
      {"full window drops the oldest", 0.0f, 10.0f, 100, 3, {1.0f, 1.0f, 5.0f, 5.0f, 5.0f},
       {true, true, true, true, true}, {1.0f, 1.0f, 1.0f, 5.0f, 5.0f}},
      {"ageing a short history empties it", 0.0f, 10.0f, 100, 10, {1.0f, 9.0f, 5.0f},
       {true, false, true}, {1.0f, 9.0f, 5.0f}},
      {"negative scale counts down from the offset", 5.0f, -10.0f, 100, 5, {4.0f, 2.0f},
       {true, true}, {4.0f, 4.0f}},
      {"no bins change nothing", 0.0f, 10.0f, 0, 5, {1.234f}, {true}, {1.234f}},
      {"values beyond any bin pass unchanged", 0.0f, 10.0f, 100, 5,
       {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), 2.0f}, {true, true, true, true},
       {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), 2.0f}},
  };
  for (const Case& c : cases) {
    TemporalMedianFilter f(1, 1, c.offset, c.scale, c.bins, c.window);
    const std::vector<float> out = feed(f, c.values, c.fresh);
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (size_t k = 0; k < out.size(); ++k)
      if (std::isnan(c.expected[k]))
        EXPECT_TRUE(std::isnan(out[k])) << c.name << " " << k;
      else
        EXPECT_NEAR(out[k], c.expected[k], 1e-5) << c.name << " " << k;
  }
}

// The incremental path agrees with a full histogram scan over a long random run.
TEST(TemporalMedianFilter, IncrementalMatchesPlainScan) {
  const int w = 7, h = 5;
  TemporalMedianFilter fast(w, h, -5.0f, 10.0f, 100, 6), plain(w, h, -5.0f, 10.0f, 100, 6);
  cv::RNG rng(3);
  for (int frame = 0; frame < 60; ++frame) {
    std::vector<float> a(w * h), b;
    for (float& v : a) v = static_cast<float>(rng.uniform(-4.0, 4.0));
    b = a;
    std::vector<bool> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = (frame + y) % 7 != 0;
    fast.apply(a.data(), w, h, w, rows);
    plain.applySerialPlain(b.data(), w, h, w, rows);
    for (int k = 0; k < w * h; ++k) ASSERT_NEAR(a[k], b[k], 1e-5) << frame << " " << k;
  }
}

}  // namespace
}  // namespace ulv::flow
