/*
 * Test images with known true colours are made here, reduced to raw mosaics, written out for an
 * external converter and scored. MosaicOf and WriteDng both derive the filter layout from
 * FilterCodeFromRawType and ColorAt, so a mosaic and its file agree as long as both get the same
 * raw type. The scene is drawn in floating point and becomes 16-bit only at the end.
 */
#include "demosaic_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "isp/common/raw_type.h"

namespace isp_test {

// All random values come from one generator, so adding or removing a draw shifts the later ones
// and changes the scene of a given seed.
cv::Mat PhotoLikeScene(int rows, int cols, uint64_t seed) {
  cv::RNG rng(seed);
  // Luminance: low-frequency shading plus shapes and a patch of stripes.
  cv::Mat coarse(8, 8, CV_32FC1);
  rng.fill(coarse, cv::RNG::UNIFORM, 0.2, 0.8);
  cv::Mat lum;
  cv::resize(coarse, lum, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
  cv::Mat chroma(4, 4, CV_32FC3);
  rng.fill(chroma, cv::RNG::UNIFORM, -0.25, 0.25);
  cv::resize(chroma, chroma, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
  cv::Mat scene(rows, cols, CV_32FC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const float l = lum.at<float>(y, x);
      const cv::Vec3f c = chroma.at<cv::Vec3f>(y, x);
      // Chroma scales the luminance, so the channels rise and fall together: 0.6 with offsets 0.1,
      // 0 and -0.2 gives 0.66, 0.6 and 0.48.
      scene.at<cv::Vec3f>(y, x) = cv::Vec3f(l * (1 + c[0]), l * (1 + c[1]), l * (1 + c[2]));
    }
  for (int i = 0; i < 14; ++i) {
    const cv::Point centre(rng.uniform(0, cols), rng.uniform(0, rows));
    // As in photographs, edges change brightness far more than hue.
    const double grey = rng.uniform(0.1, 0.9);
    const cv::Scalar colour(grey * rng.uniform(0.8, 1.2), grey * rng.uniform(0.8, 1.2), grey * rng.uniform(0.8, 1.2));
    if (i % 2 == 0) cv::circle(scene, centre, rng.uniform(rows / 16, rows / 5), colour, cv::FILLED, cv::LINE_AA);
    else {
      const cv::Point corner = centre + cv::Point(rng.uniform(cols / 12, cols / 4), rng.uniform(rows / 12, rows / 4));
      cv::rectangle(scene, centre, corner, colour, cv::FILLED);
    }
  }
  // Painted after the shapes so that none covers them. The fractions keep the patch inside the
  // frame, which the unchecked pixel access below relies on.
  const cv::Rect stripes(cols / 8, rows / 2, cols / 3, rows / 4);
  for (int y = stripes.y; y < stripes.y + stripes.height; ++y)
    for (int x = stripes.x; x < stripes.x + stripes.width; ++x) {
      const float v = 0.5f + 0.35f * std::sin(0.25f * (x - stripes.x) + 0.08f * (y - stripes.y));
      scene.at<cv::Vec3f>(y, x) = cv::Vec3f(0.8f * v, v, 0.9f * v);
    }
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), 0.8);
  cv::Mat out;
  // The brightest shape, 0.9 * 1.2 = 1.08, becomes 64800 and still fits; anything beyond the range
  // saturates.
  scene.convertTo(out, CV_16UC3, 60000.0);
  return out;
}

// ColorAt counts 0 red, 1 green, 2 blue while the channels run B, G, R, hence the index 2 minus
// the colour.
cv::Mat MosaicOf(const cv::Mat& bgr, int raw_type) {
  const uint32_t filters = ulv::isp::FilterCodeFromRawType(raw_type);
  cv::Mat raw(bgr.rows, bgr.cols, CV_16UC1);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x)
      raw.at<uint16_t>(y, x) = bgr.at<cv::Vec3w>(y, x)[2 - ulv::isp::ColorAt(filters, y, x)];
  return raw;
}

namespace {

// Emits the low byte first whatever the host's byte order, matching the "II" mark in the header.
struct TiffWriter {
  std::vector<uint8_t> bytes;
  void U16(uint16_t v) {
    bytes.push_back(v & 0xff);
    bytes.push_back(v >> 8);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back((v >> (8 * i)) & 0xff);
  }
};

// One 12-byte directory entry. Data of up to four bytes sits in value itself; for longer data
// value is its file offset.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

}  // namespace

bool WriteDng(const std::string& path, const cv::Mat& raw, int raw_type) {
  // CFA pattern codes 0 red, 1 green, 2 blue in the order of the 2 x 2 cell.
  const uint32_t filters = ulv::isp::FilterCodeFromRawType(raw_type);
  uint32_t pattern = 0;
  // Byte k holds the colour at row k / 2, column k % 2, so RGGB gives 0x02010100.
  for (int k = 0; k < 4; ++k) pattern |= static_cast<uint32_t>(ulv::isp::ColorAt(filters, k >> 1, k & 1)) << (8 * k);
  const uint32_t kEntries = 18;
  const uint32_t ifd = 8, ifd_size = 2 + kEntries * 12 + 4;
  // The offsets come to 230, 246, 318 and 342. The blocks appended below must keep this order and
  // these sizes, or the entries point at the wrong bytes.
  const uint32_t model = ifd + ifd_size, matrix = model + 16, neutral = matrix + 72, data = neutral + 24;
  // TIFF requires ascending tags, and kEntries must match the list because it sets both the
  // written count and the offsets.
  const Entry entries[kEntries] = {
      {254, 4, 1, 0},
      {256, 4, 1, static_cast<uint32_t>(raw.cols)},
      {257, 4, 1, static_cast<uint32_t>(raw.rows)},
      {258, 3, 1, 16},
      {259, 3, 1, 1},
      {262, 3, 1, 32803},
      {273, 4, 1, data},
      {277, 3, 1, 1},
      {278, 4, 1, static_cast<uint32_t>(raw.rows)},
      {279, 4, 1, static_cast<uint32_t>(raw.total() * 2)},
      {284, 3, 1, 1},
      {33421, 3, 2, 2u | (2u << 16)},
      {33422, 1, 4, pattern},
      {50706, 1, 4, 1u | (4u << 8)},
      {50708, 2, 16, model},
      {50717, 4, 1, 65535},
      {50721, 10, 9, matrix},
      {50728, 5, 3, neutral},
  };
  TiffWriter w;
  w.bytes = {'I', 'I'};
  w.U16(42);
  w.U32(ifd);
  w.U16(kEntries);
  for (const Entry& e : entries) {
    w.U16(e.tag);
    w.U16(e.type);
    w.U32(e.count);
    w.U32(e.value);
  }
  // A next-directory offset of zero ends the chain.
  w.U32(0);
  const char name[16] = "Salvora test";
  w.bytes.insert(w.bytes.end(), name, name + 16);
  for (int i = 0; i < 9; ++i) {
    // Each number is a numerator and denominator pair; indices 0, 4 and 8 form the diagonal.
    w.U32(i % 4 == 0 ? 1 : 0);
    w.U32(1);
  }
  for (int i = 0; i < 3; ++i) {
    w.U32(1);
    w.U32(1);
  }
  for (int y = 0; y < raw.rows; ++y)
    for (int x = 0; x < raw.cols; ++x) w.U16(raw.at<uint16_t>(y, x));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
  // fclose comes first so the file is closed even after a short write, and a failed final flush is
  // reported too.
  return std::fclose(f) == 0 && ok;
}

// The margin must be under half of each side. A uniform error of 655.35 levels scores 40 dB.
double Psnr16(const cv::Mat& a, const cv::Mat& b, int margin) {
  const cv::Rect inner(margin, margin, a.cols - 2 * margin, a.rows - 2 * margin);
  cv::Mat da, db;
  a(inner).convertTo(da, CV_64F);
  b(inner).convertTo(db, CV_64F);
  cv::Mat diff = da - db;
  const cv::Scalar per_channel = cv::mean(diff.mul(diff));
  double mse = 0.0;
  for (int c = 0; c < a.channels(); ++c) mse += per_channel[c] / a.channels();
  // The floor keeps identical images finite, at about 216 dB.
  return 10.0 * std::log10(65535.0 * 65535.0 / std::max(mse, 1e-12));
}

}  // namespace isp_test
