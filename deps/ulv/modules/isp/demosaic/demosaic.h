// Demosaicing: a raw image (CV_16UC1 behind the colour filter array of a raw
// type) into a 16-bit colour image (CV_16UC3), by one of five algorithms, and
// the reverse re-mosaicing. The facade `Demosaic` holds one `DemosaicImpl`;
// the base class chooses the host or CUDA path from the caller's containers,
// checks and binds them and runs the steps in order.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "hpc/ulv_common.h"

namespace ulv::isp {

enum DemosaicAlgorithm : int32_t {
  DEMOSAIC_RCD = 0,
  DEMOSAIC_DFPD = 1,
  DEMOSAIC_SIMPLE = 2,
  DEMOSAIC_LDI = 3,
  DEMOSAIC_LINEAR = 4,
};

class DemosaicImpl {
 public:
  DemosaicImpl() = default;
  DemosaicImpl(const DemosaicImpl&) = delete;
  DemosaicImpl& operator=(const DemosaicImpl&) = delete;
  virtual ~DemosaicImpl();

  virtual void mosaicCUDA(const cv::cuda::GpuMat& in, cv::cuda::GpuMat& out);
  virtual void mosaicCPU(const cv::Mat& in, cv::Mat& out);
  // Checks and binds the input and output; false when the run must not take place.
  virtual bool preprocess(cv::InputArray in, cv::OutputArray out);
  virtual void postprocess() {}
  virtual void runCPU() = 0;
  virtual void runCUDA() = 0;

  // False when a check refused the containers (logged) and nothing ran, or
  // when a device run left the output unwritten.
  bool exec(cv::InputArray in, cv::OutputArray out);
  // False when the containers were refused (logged) and nothing was written.
  bool mosaic(cv::InputArray in, cv::OutputArray out);

  void SetMaxValue(float max_value) { max_value_ = max_value; }
  void SetRawType(int32_t raw_type);
  void SetOutputRgb(int32_t output_rgb) { output_rgb_ = output_rgb; }

  int32_t raw_type() const { return raw_type_; }
  uint32_t filters() const { return filters_; }
  float max_value() const { return max_value_; }
  int32_t output_rgb() const { return output_rgb_; }
  int32_t data_type() const { return data_type_; }

 protected:
  // At least 2 x 2 samples of a known layout; logs the refusal.
  bool CanHoldEveryColour(int rows, int cols) const;

  int32_t output_rgb_ = 0;
  int32_t raw_type_ = 1;
  int32_t data_type_ = 0;
  float max_value_ = 0.f;
  uint32_t filters_ = 0x94949494u;
  int32_t height_ = 0, width_ = 0;
  cv::Mat input_;
  cv::Mat output_;
  cv::cuda::GpuMat input_gpu_;
  cv::cuda::GpuMat output_gpu_;
  // Set by an algorithm whose device run has written `output_gpu_`; the
  // algorithms without a device path never set it.
  bool device_output_written_ = false;
};

class Demosaic {
 public:
  // An empty pointer for an algorithm outside 0-4.
  static std::shared_ptr<Demosaic> Create(int32_t raw_type, float max_value, int32_t algorithm,
                                          int32_t output_rgb);

  void exec(cv::InputArray in, cv::OutputArray out) { impl_->exec(in, out); }
  void mosaic(cv::InputArray in, cv::OutputArray out) { impl_->mosaic(in, out); }
  void SetMaxValue(float max_value) { impl_->SetMaxValue(max_value); }
  void SetRawType(int32_t raw_type) { impl_->SetRawType(raw_type); }

  DemosaicImpl& impl() { return *impl_; }

 private:
  std::shared_ptr<DemosaicImpl> impl_;
};

// The implementation of `algorithm`, or none outside 0-4.
std::shared_ptr<DemosaicImpl> MakeDemosaicImpl(int32_t algorithm);

// -2 for an algorithm outside 0-4; -10 when the containers are refused (the
// log names the check) or a device run wrote no output (an algorithm without
// a device path, a failed launch).
aError DemosaicOnce(cv::InputArray in, cv::OutputArray out, int32_t raw_type, float max_value, int32_t algorithm,
                    int32_t output_rgb);
// -10 when the containers are refused (the log names the check).
aError MosaicOnce(cv::InputArray in, cv::OutputArray out, int32_t raw_type);

}  // namespace ulv::isp
