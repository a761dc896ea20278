// Scenes with a known motion: a colour texture with detail at every scale
// (octaves of smoothed noise, like a photograph), moved by whole pixels, so
// that the frame at any moment is its own truth. The texture repeats after
// `period` columns when that is set (a multiple of 32), as a panorama does at
// its seam; otherwise it is wide enough for `reach` pixels of motion.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ulv::testing {

class MovingPattern {
 public:
  MovingPattern(cv::Size size, int period = 0, int reach = 64, uint64_t seed = 7) : size_(size), reach_(reach) {
    const int width = period > 0 ? period : (size.width + 2 * reach + 31) / 32 * 32;
    const int height = (size.height + 2 * reach + 31) / 32 * 32;
    cv::RNG rng(seed);
    std::vector<cv::Mat> channels;
    for (int c = 0; c < 3; ++c) channels.push_back(Octaves(cv::Size(width, height), rng));
    cv::merge(channels, texture_);
  }

  // The scene moved by (dx, dy) pixels; columns wrap around the texture.
  cv::Mat Frame(int dx, int dy) const {
    cv::Mat frame(size_, CV_8UC3);
    for (int y = 0; y < size_.height; ++y) {
      const cv::Vec3b* row = texture_.ptr<cv::Vec3b>(y + reach_ - dy);
      cv::Vec3b* out = frame.ptr<cv::Vec3b>(y);
      for (int x = 0; x < size_.width; ++x) {
        const int u = ((x + reach_ - dx) % texture_.cols + texture_.cols) % texture_.cols;
        out[x] = row[u];
      }
    }
    return frame;
  }

 private:
  // Noise at 1 / 1 ... 1 / 16 of the size, blurred with wrap-around,
  // enlarged and summed, stretched to 16..240.
  static cv::Mat Octaves(cv::Size size, cv::RNG& rng) {
    cv::Mat sum = cv::Mat::zeros(size, CV_32F);
    for (int shrink = 1; shrink <= 16; shrink *= 2) {
      const cv::Size small(size.width / shrink, size.height / shrink);
      cv::Mat noise(small, CV_32F), padded;
      rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
      const int pad = 8;
      cv::copyMakeBorder(noise, padded, pad, pad, pad, pad, cv::BORDER_WRAP);
      cv::GaussianBlur(padded, padded, cv::Size(), 1.5);
      cv::resize(padded, padded, cv::Size(), shrink, shrink, cv::INTER_CUBIC);
      noise = padded(cv::Rect(pad * shrink, pad * shrink, size.width, size.height)).clone();
      cv::Scalar mean, deviation;
      cv::meanStdDev(noise, mean, deviation);
      sum += (noise - mean[0]) / deviation[0];
    }
    cv::normalize(sum, sum, 16, 240, cv::NORM_MINMAX);
    cv::Mat texture;
    sum.convertTo(texture, CV_8U);
    return texture;
  }

  cv::Size size_;
  int reach_;
  cv::Mat texture_;
};

inline double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

// The frames written as raw BGR, run through the ffmpeg tool with `filter`
// at 1 fps in, and every output frame read back.
inline std::vector<cv::Mat> RunFfmpegFilter(const std::vector<cv::Mat>& frames, const std::string& filter,
                                            const std::string& dir) {
  const std::string in = dir + "/in.bgr", out = dir + "/out.bgr";
  {
    std::ofstream file(in, std::ios::binary);
    for (const cv::Mat& f : frames) file.write(reinterpret_cast<const char*>(f.data), f.total() * 3);
  }
  const cv::Size size = frames.front().size();
  const std::string command = "ffmpeg -v error -y -threads 1 -f rawvideo -pix_fmt bgr24 -s " +
                              std::to_string(size.width) + "x" + std::to_string(size.height) + " -r 1 -i " + in +
                              " -filter_threads 1 -vf " + filter + " -f rawvideo -pix_fmt bgr24 " + out;
  std::vector<cv::Mat> result;
  if (std::system(command.c_str()) != 0) return result;
  std::ifstream file(out, std::ios::binary);
  for (;;) {
    cv::Mat f(size, CV_8UC3);
    if (!file.read(reinterpret_cast<char*>(f.data), f.total() * 3)) break;
    result.push_back(f);
  }
  return result;
}

}  // namespace ulv::testing
