// The CUDA back-end of the sequence denoiser: the caller's thread converts
// frames and computes flows while a worker thread of the back-end runs the
// device steps; the two hand packages back and forth, two in turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "cuda_layer/cud_buffer_1d.h"
#include "sequence_denoise/sequence_denoise_base.h"
#include "sequence_denoise/sequence_denoise_cuda_impl.h"

namespace ulv {

// One unit of work for the worker, with its pinned flow and output memory.
struct CudaAsyncDnTaskPackage {
  enum Task : int32_t { kNone = 0, kUpload = 1, kAverage = 2, kUploadAndAverage = 3 };
  enum State : int32_t { kIdle = 0, kQueued = 1, kRunning = 2 };

  std::vector<cv::Mat> flows;
  std::deque<cv::Mat> yuvImages;
  std::deque<cv::Mat> smallImages;
  cv::Mat frame;
  cv::Mat output;
  int32_t refIndex = 0;
  int32_t task = kNone;
  std::mutex stateMutex;
  int32_t state = kIdle;
  std::vector<std::shared_ptr<cud::CudBuffer1D>> flowBuffers;
  std::shared_ptr<cud::CudBuffer1D> outputBuffer;
  int32_t width = 0;
  int32_t height = 0;
  // Signalled under stateMutex when the worker sets the package idle.
  std::condition_variable stateChanged;
  // The first failing device step of the last run (0: it ran whole).
  int32_t result = 0;
};

class SequenceDenoiseCuda : public sequenceDenoiseBase {
 public:
  SequenceDenoiseCuda() = default;
  ~SequenceDenoiseCuda() override;

  // Even sizes and windows of 5, 7, 8 and 9 only.
  aError init(int32_t width, int32_t height, int32_t media_type) override;
  aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs) override;
  aError denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output) override;

 private:
  aError CreateCudaTaskPackages(int32_t width, int32_t height);
  // Takes the other package once the worker is done with it; a finished frame
  // in it is appended to `outputs`.
  int32_t GetCudaTaskPackageAndOutput(std::shared_ptr<CudaAsyncDnTaskPackage>& package, std::vector<cv::Mat>& outputs);
  void PushCudaTaskPackage(const std::shared_ptr<CudaAsyncDnTaskPackage>& package);
  void FillPackage(CudaAsyncDnTaskPackage& package, int32_t task, const cv::Mat& frame, int32_t ref_index) const;
  void CudaWorkLoop();
  void StopCudaWorkLoop();

  std::shared_ptr<SequenceDenoiseCudaImpl> cudaImpl_;
  cv::Mat denoisedLuma_;
  std::shared_ptr<CudaAsyncDnTaskPackage> packageA_;
  std::shared_ptr<CudaAsyncDnTaskPackage> packageB_;
  std::shared_ptr<CudaAsyncDnTaskPackage> currentPackage_;
  std::vector<std::shared_ptr<CudaAsyncDnTaskPackage>> taskQueue_;
  std::thread workThread_;
  std::mutex queueMutex_;
  std::condition_variable queueCond_;
  bool stopWork_ = false;
};

}  // namespace ulv
