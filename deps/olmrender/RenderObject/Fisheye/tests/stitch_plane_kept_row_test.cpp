// A row of the CPU stitch draw made eight pixels at a time must be the bytes
// the four-channel path makes, whatever the pixels' lenses, blends, colour
// adjustment and gains; and so must the chroma shares of eight blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "RenderObject/Fisheye/StitchPlaneKeptRow.h"
#include "av_toolbox/frame_util.h"

namespace olmrender {
namespace {

using FramePtr = std::shared_ptr<AVFrame>;

// A YUV420P frame of noise whose rows have no padding: a pair read at a
// row's end must take its texels from that row.
FramePtr Noise(int width, int height, std::mt19937& random) {
  // Rows are filled over their whole linesize, so whatever bytes lie in a row, a read at its end
  // finds noise and not a constant that could hide a wrong texel.
  FramePtr f = cvn::NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 1);
  // The null return reaches the callers' ASSERT_TRUE, which ends the test before a row reads the
  // frame.
  if (!f->data[0]) return nullptr;
  for (int p = 0; p < 3; ++p) {
    // The two chroma planes of YUV420P have half the rows: 10 for a frame 20 high.
    const int h = p ? height / 2 : height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < f->linesize[p]; ++x) f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(random());
  }
  return f;
}

// A pair inside a plane of this size, edges included.
kept_row::Taps TapsIn(int width, int height, std::mt19937& random) {
  // uniform_int_distribution includes both ends. For a plane 36 wide the first pick runs from 0 to
  // 34, so the furthest pair is columns 34 and 35; the last two picks can be exactly 0 or 256.
  const auto pick = [&](int n) { return static_cast<uint16_t>(std::uniform_int_distribution<int>(0, n)(random)); };
  return {pick(width - 2), pick(height - 2), pick(256), pick(256)};
}

// Drawn one by one from the shared generator, so the order of the calls decides what each buffer
// holds.
std::vector<float> Values(size_t n, float low, float high, std::mt19937& random) {
  std::uniform_real_distribution<float> d(low, high);
  std::vector<float> v(n);
  for (float& x : v) x = d(random);
  return v;
}

struct RowCase {
  const char* name;
  int width;
  bool adjust;
  bool fusion;
};

// Fills one Row per case and draws it twice from the same inputs, by Draw and by DrawFrom starting
// at pixel 0, then compares the two outputs byte for byte.
TEST(StitchPlaneKeptRow, EightPixelsAtATimeAreTheBytesOfFourChannelsAtATime) {
  if (!kept_row::EightAvailable()) GTEST_SKIP() << "this CPU has no AVX2";
  // The widths set how groups of eight fall: 64 is eight full groups, 61 is seven and five pixels
  // over, and 6 has no full group at all.
  const RowCase cases[] = {{"plain", 64, false, false},
                           {"adjusted and fused", 64, true, true},
                           {"a width the groups do not fill", 61, true, true},
                           {"narrower than a group", 6, false, true}};
  // The fixed seed repeats the same data on each run. All cases share this generator, so a new
  // draw here changes the data of what follows.
  std::mt19937 random(11);
  FramePtr image = Noise(36, 20, random);
  ASSERT_TRUE(image);
  // glm takes the values column by column, so each group of four is one column and the last group
  // holds the offsets added to the three channels.
  const glm::mat4 colour(1.2f, 0.1f, -0.2f, 0.0f, 0.3f, 0.9f, -0.4f, 0.0f, -0.1f, 0.5f, 1.1f, 0.0f, -0.05f, 0.02f,
                         0.07f, 1.0f);
  for (const RowCase& c : cases) {
    // Two pixels share a block, rounded up: width 61 needs 31 blocks, the last with a single
    // pixel.
    const int blocks = (c.width + 1) / 2;
    std::vector<uint8_t> kinds(c.width);
    std::vector<kept_row::Taps> lens(c.width);
    // Holds one entry per kBoth pixel, in pixel order, so a blend's index is not its pixel's index
    // and drawing has to start from the first entry at pixel 0.
    std::vector<kept_row::Blend> blends;
    for (int i = 0; i < c.width; ++i) {
      kinds[i] = static_cast<uint8_t>(random() % 3);
      lens[i] = TapsIn(image->width, image->height, random);
      if (kinds[i] == kept_row::kBoth) {
        blends.push_back({TapsIn(image->width, image->height, random),
                          std::uniform_real_distribution<float>(0.0f, 1.0f)(random),
                          std::uniform_real_distribution<float>(0.8f, 1.2f)(random)});
      }
    }
    // Drawn even when the case leaves it out, so that the flag does not shift the random values
    // that follow.
    const std::vector<float> adjust = Values(c.width, 0.8f, 1.2f, random);
    // Six runs of one float per block: three channels of the left lens, then three of the right.
    std::vector<float> shares = Values(static_cast<size_t>(blocks) * 6, -0.6f, 0.6f, random);
    // Twelve runs of one float per pixel: left top, left bottom, right top, right bottom, three
    // channels each. At width 64, right.top[2] starts at 64 * 8 = 512.
    std::vector<float> gains = Values(static_cast<size_t>(c.width) * 12, 0.7f, 1.4f, random);
    kept_row::Row row;
    row.image = image.get();
    row.colour = &colour;
    row.width = c.width;
    row.kinds = kinds.data();
    row.lens = lens.data();
    row.adjust = c.adjust ? adjust.data() : nullptr;
    for (int ch = 0; ch < 3; ++ch) {
      row.chromaLeft.channel[ch] = shares.data() + static_cast<size_t>(blocks) * ch;
      row.chromaRight.channel[ch] = shares.data() + static_cast<size_t>(blocks) * (3 + ch);
      if (c.fusion) {
        row.left.top[ch] = gains.data() + static_cast<size_t>(c.width) * ch;
        row.left.bottom[ch] = gains.data() + static_cast<size_t>(c.width) * (3 + ch);
        row.right.top[ch] = gains.data() + static_cast<size_t>(c.width) * (6 + ch);
        row.right.bottom[ch] = gains.data() + static_cast<size_t>(c.width) * (9 + ch);
      }
    }
    // Without fusion the gain pointers above stay unset and the neutral values stand in. They
    // differ between the lenses, so a path that swapped the two would give other bytes.
    row.left.neutral = row.right.neutral = !c.fusion;
    row.left.neutralValue = 1.1f;
    row.right.neutralValue = 0.9f;
    row.left.weight = 0.3f;
    row.right.weight = 0.8f;

    std::vector<uint8_t> eight(4 * c.width), four(4 * c.width);
    row.dst = eight.data();
    kept_row::Draw(row, blends.data());
    // Only the destination changes between the two draws; any other change to the row here would
    // make the comparison meaningless.
    row.dst = four.data();
    kept_row::DrawFrom(row, 0, blends.data());
    EXPECT_EQ(eight, four) << c.name;
  }
}

// Computes 19 blocks in one call and again in 19 calls of one block, into two buffers of the same
// layout, then compares the shares that are in use.
TEST(StitchPlaneKeptRow, ChromaSharesOfEightBlocksAreThoseOfOneAtATime) {
  if (!kept_row::EightAvailable()) GTEST_SKIP() << "this CPU has no AVX2";
  std::mt19937 random(5);
  FramePtr image = Noise(16, 10, random);
  ASSERT_TRUE(image);
  const glm::mat4 colour(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, -0.34f, 1.77f, 0.0f, 1.4f, -0.71f, 0.0f, 0.0f, 0.1f, -0.2f,
                         0.05f, 1.0f);
  // Two groups of eight and three blocks over, so the remainder is covered as well.
  constexpr int kBlocks = 19;
  std::vector<kept_row::Taps> chroma(2 * kBlocks);
  // The taps index the chroma planes, which are half the frame each way: 8 x 5 here.
  for (auto& t : chroma) t = TapsIn(image->width / 2, image->height / 2, random);
  // Eight blocks of the left lens alone, eight of the right one but one
  // block of both, then blocks of every kind.
  std::vector<uint8_t> used(kBlocks, kept_row::kLeftUsed);
  for (int b = 8; b < 16; ++b) used[b] = kept_row::kRightUsed;
  // Block 11 lies inside the second group, so that group cannot be handled as if all its blocks
  // used one lens.
  used[11] = kept_row::kLeftUsed | kept_row::kRightUsed;
  // Blocks 16, 17 and 18 get the values 2, 3 and 1.
  for (int b = 16; b < kBlocks; ++b) used[b] = static_cast<uint8_t>(1 + b % 3);
  std::vector<float> together(kBlocks * 6), alone(kBlocks * 6);
  // Points each channel at its run of kBlocks floats, moved on by the first block. Lens 1, channel
  // 2, block 4 is at 19 * 5 + 4 = 99.
  const auto sharesOf = [](std::vector<float>& v, int lens, int from) {
    kept_row::Shares s;
    for (int ch = 0; ch < 3; ++ch) s.channel[ch] = v.data() + kBlocks * (3 * lens + ch) + from;
    return s;
  };
  kept_row::ChromaShares(*image, colour, 0.5f, chroma.data(), used.data(), kBlocks, sharesOf(together, 0, 0),
                         sharesOf(together, 1, 0));
  for (int b = 0; b < kBlocks; ++b) {
    // Each block has two taps, hence the step of 2 * b, but a single entry in used.
    kept_row::ChromaShares(*image, colour, 0.5f, chroma.data() + 2 * b, used.data() + b, 1, sharesOf(alone, 0, b),
                           sharesOf(alone, 1, b));
  }
  // The shares of every lens a block uses; the others are not read.
  for (int b = 0; b < kBlocks; ++b) {
    for (int lens = 0; lens < 2; ++lens) {
      if (!(used[b] & (lens == 0 ? kept_row::kLeftUsed : kept_row::kRightUsed))) continue;
      for (int ch = 0; ch < 3; ++ch) {
        const size_t i = static_cast<size_t>(kBlocks * (3 * lens + ch) + b);
        // EXPECT_EQ on floats allows no tolerance: both ways must round alike.
        EXPECT_EQ(together[i], alone[i]) << "block " << b << " lens " << lens << " channel " << ch;
      }
    }
  }
}

}  // namespace
}  // namespace olmrender
