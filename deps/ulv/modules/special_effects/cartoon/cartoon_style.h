// The cartoon style: frames become flat-shaded pictures with drawn outlines.
// The facade holds one back-end chosen by compute type (1 CPU, 7 Vulkan)
// and keeps two frames in flight: -20 while the pipeline fills, then each
// call answers the frame given two calls earlier; empty frames drain it and
// -21 ends the stream.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv {

class CartoonStyleBase;

class CartoonStyle {
 public:
  CartoonStyle();
  ~CartoonStyle();
  CartoonStyle(const CartoonStyle&) = delete;
  CartoonStyle& operator=(const CartoonStyle&) = delete;

  static bool IsSupported(int compute_type);

  aError open(int compute_type);
  // `src` is 8-bit in the configured pixel format, or empty to drain; `out`
  // receives the finished frame when the answer is 0 (and with the final -21).
  aError CartoonFrame(cv::Mat src, cv::Mat* out);

  void SetPixelFormat(int format);
  int GetPixelFormat() const;
  void SetAlternateMode(bool on);

  // The back-end, for tests and benchmarks that look at its tables.
  CartoonStyleBase* Implementation() const { return impl_.get(); }

 private:
  std::shared_ptr<CartoonStyleBase> impl_;
  bool initialized_ = false;
  int compute_type_ = 0;
};

}  // namespace ulv
