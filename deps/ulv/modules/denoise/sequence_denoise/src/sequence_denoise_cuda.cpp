/*
 * Denoises a video stream or an image set on a CUDA device, working on a window of refCount_
 * frames. For video, the calling thread converts frames, computes flows and fills one of two
 * packages, which take turns. A worker thread runs the queued packages in order and marks them
 * idle again. A package's result is collected when its turn comes round again, so outputs lag two
 * packages behind. Image sets skip the queue and run on the calling thread.
 */
#include "sequence_denoise/sequence_denoise_cuda.h"

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace ulv {

namespace {

bool IsEmptyFrame(const cv::Mat& frame) { return frame.data == nullptr || frame.total() == 0 || frame.dims == 0; }

bool SupportedRefCount(uint32_t count) { return count == 5 || count == 7 || count == 8 || count == 9; }

}  // namespace

// The worker is joined first because it dereferences cudaImpl_ and holds packages; releasing them
// while it runs would pull the device objects from under it.
SequenceDenoiseCuda::~SequenceDenoiseCuda() {
  StopCudaWorkLoop();
  taskQueue_.clear();
  currentPackage_.reset();
  packageA_.reset();
  packageB_.reset();
  denoisedLuma_.release();
  cudaImpl_.reset();
}

aError SequenceDenoiseCuda::init(int32_t width, int32_t height, int32_t media_type) {
  if (width % 2 != 0 || height % 2 != 0) {
    LLOG(ERROR) << "ulv: no support for width or height unalign to 2:" << "w=" << width << ",h=" << height;
    return aError(-10, "");
  }
  if (!SupportedRefCount(refCount_)) {
    LLOG(ERROR) << "ulv: no support refcount:" << refCount_;
    return aError(-10, "");
  }
  aError status = sequenceDenoiseBase::init(width, height, media_type);
  if (!status.ok()) return status;
  nextIndex_ = 0;
  // A worker from an earlier init still uses the old cudaImpl_, so it has to end before the
  // pointer is replaced below.
  StopCudaWorkLoop();

  // The device first: without one nothing else is allocated.
  auto impl = std::make_shared<SequenceDenoiseCudaImpl>();
  cudaImpl_ = impl;
  if (impl->Init(width_, height_, flowWidth_, flowHeight_, weightTable_, static_cast<int32_t>(refCount_)) != 0) {
    return aError(-1, "Can not happen for cuda init fail");
  }
  if (media_type == static_cast<int32_t>(MediaKind::VIDEO)) {
    status = CreateCudaTaskPackages(width_, height_);
    if (!status.ok()) return status;
    currentPackage_ = packageA_;
    // stopWork_ is still true after an earlier stop, and a new worker that saw it with an empty
    // queue would return at once.
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopWork_ = false;
    workThread_ = std::thread(&SequenceDenoiseCuda::CudaWorkLoop, this);
  } else {
    denoisedLuma_.create(height_, width_, CV_8UC1);
  }
  return aError::Ok();
}

aError SequenceDenoiseCuda::CreateCudaTaskPackages(int32_t width, int32_t height) {
  // The product is formed in 64 bits so that the factor 3 cannot overflow an int before the
  // division. 1920x1080 gives 3110400 bytes.
  const uint32_t output_bytes = static_cast<uint32_t>(static_cast<uint64_t>(width) * height * 3 / 2);
  const uint32_t flow_bytes = static_cast<uint32_t>(static_cast<uint64_t>(flowWidth_) * flowHeight_ * 8);
  for (auto* slot : {&packageA_, &packageB_}) {
    auto package = std::make_shared<CudaAsyncDnTaskPackage>();
    package->width = width;
    package->height = height;
    package->outputBuffer = std::make_shared<cud::CudBuffer1D>();
    // Pinned memory: the downloads and the flows' uploads go straight to it.
    ULV_RETURN_IF_ERROR(package->outputBuffer->Create(output_bytes, true, 0),
                        "ulv::SequenceDenoiseCuda::CreateCudaTaskPackages");
    package->output = cv::Mat(height * 3 / 2, width, CV_8UC1, package->outputBuffer->data);
    for (uint32_t i = 0; i < refCount_; ++i) {
      // A flow pixel is two floats, hence 8 bytes. The Mat built on this buffer does not own the
      // memory, so the package keeps the buffer next to it in flowBuffers.
      auto buffer = std::make_shared<cud::CudBuffer1D>();
      ULV_RETURN_IF_ERROR(buffer->Create(flow_bytes, true, 0), "ulv::SequenceDenoiseCuda::CreateCudaTaskPackages");
      package->flows.emplace_back(flowHeight_, flowWidth_, CV_32FC2, buffer->data, static_cast<size_t>(flowWidth_) * 8);
      package->flowBuffers.push_back(buffer);
    }
    *slot = package;
  }
  return aError::Ok();
}

// Copying the window copies Mat headers, which share the pixels and keep them alive. The window
// may slide while the package is queued, yet refIndex still finds its own frame in the copy.
void SequenceDenoiseCuda::FillPackage(CudaAsyncDnTaskPackage& package, int32_t task, const cv::Mat& frame,
                                      int32_t ref_index) const {
  package.smallImages = smallImages_;
  package.yuvImages = yuvImages_;
  package.task = task;
  package.frame = frame;
  package.refIndex = ref_index;
}

// Switches to the other package, waits until the worker is done with it and appends its finished
// frame, if it has one. A device failure still hands the package over for reuse.
int32_t SequenceDenoiseCuda::GetCudaTaskPackageAndOutput(std::shared_ptr<CudaAsyncDnTaskPackage>& package,
                                                         std::vector<cv::Mat>& outputs) {
  currentPackage_ = currentPackage_ == packageA_ ? packageB_ : packageA_;
  if (!currentPackage_) {
    LLOG(ERROR) << "ulv: Err: " << "Can not happen for swap pkg" << "," << -1;
    return -1;
  }
  CudaAsyncDnTaskPackage& p = *currentPackage_;
  {
    std::unique_lock<std::mutex> lock(p.stateMutex);
    p.stateChanged.wait(lock, [&p] { return p.state == CudaAsyncDnTaskPackage::kIdle; });
  }
  // An idle package belongs to the calling thread until it is pushed again, so its fields are used
  // without the lock. Clearing result keeps one failure from being reported twice.
  const int32_t failed = p.result;
  p.result = 0;
  if (failed != 0) {
    // The luma of this package's frame did not come back: it is not handed out.
    LLOG(ERROR) << "ulv: Err: " << "device pass of a queued frame failed" << "," << failed;
    p.task = CudaAsyncDnTaskPackage::kNone;
    package = currentPackage_;
    return failed;
  }
  if (p.task == CudaAsyncDnTaskPackage::kAverage || p.task == CudaAsyncDnTaskPackage::kUploadAndAverage) {
    // The worker wrote the luma; the chroma is the reference frame's.
    const cv::Rect chroma(0, p.height, p.width, p.height / 2);
    p.yuvImages[static_cast<size_t>(p.refIndex)](chroma).copyTo(p.output(chroma));
    cv::Mat frame;
    switch (pixelFormat_) {
      case BGRA32:
        cv::cvtColor(p.output, frame, cv::COLOR_YUV2BGRA_I420);
        break;
      case BGR24:
        cv::cvtColor(p.output, frame, cv::COLOR_YUV2BGR_I420);
        break;
      default:
        // The output lies in the package's own buffer, which a later run overwrites, so the caller
        // gets a copy.
        frame = p.output.clone();
        break;
    }
    outputs.push_back(frame);
    p.task = CudaAsyncDnTaskPackage::kNone;
  }
  package = currentPackage_;
  return 0;
}

// The state turns kQueued before the worker can see the package. In the other order the worker
// might finish and set kIdle first, and the late kQueued would make the next wait for this package
// last forever.
void SequenceDenoiseCuda::PushCudaTaskPackage(const std::shared_ptr<CudaAsyncDnTaskPackage>& package) {
  if (package->task == CudaAsyncDnTaskPackage::kNone) return;
  {
    std::lock_guard<std::mutex> lock(package->stateMutex);
    package->state = CudaAsyncDnTaskPackage::kQueued;
  }
  std::lock_guard<std::mutex> lock(queueMutex_);
  taskQueue_.push_back(package);
  queueCond_.notify_one();
}

// Runs packages first in, first out, which keeps the uploads in frame order. A stop request is
// honoured only once the queue is empty, so queued packages are still processed.
void SequenceDenoiseCuda::CudaWorkLoop() {
  for (;;) {
    std::shared_ptr<CudaAsyncDnTaskPackage> package;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueCond_.wait(lock, [this] { return !taskQueue_.empty() || stopWork_; });
      if (taskQueue_.empty()) return;  // stopped, and nothing left to do
      package = taskQueue_.front();
      taskQueue_.erase(taskQueue_.begin());
    }
    {
      std::lock_guard<std::mutex> lock(package->stateMutex);
      package->state = CudaAsyncDnTaskPackage::kRunning;
    }
    SequenceDenoiseCudaImpl& impl = *cudaImpl_;
    const int32_t task = package->task;
    // Each step logs its own failure; the first one is kept for the collector.
    int32_t result = 0;
    const auto step = [&result](int code) {
      if (result == 0) result = code;
    };
    if (task == CudaAsyncDnTaskPackage::kNone) LLOG(WARNING) << "ulv: Queue a none task";
    // The current CUDA device is a per-thread setting, and init chose it on another thread.
    if (task != CudaAsyncDnTaskPackage::kNone) step(impl.MakeCurrentDevice());
    if (result == 0 && (task == CudaAsyncDnTaskPackage::kUpload || task == CudaAsyncDnTaskPackage::kUploadAndAverage)) {
      step(impl.UploadNoiseTexture(package->frame));
    }
    if (result == 0 &&
        (task == CudaAsyncDnTaskPackage::kAverage || task == CudaAsyncDnTaskPackage::kUploadAndAverage)) {
      step(impl.UploadScaleFlowTextures(package->refIndex, package->flows));
      if (result == 0) step(impl.WeightAverage(static_cast<uint32_t>(package->refIndex)));
      cv::Mat luma = package->output(cv::Rect(0, 0, package->width, package->height));
      if (result == 0) step(impl.DownloadDenoiseTexture(luma));
    }
    // This runs even after a failed step, so that device work already started is waited for before
    // the package is offered for reuse.
    if (task != CudaAsyncDnTaskPackage::kNone) step(impl.WaitCompleted());
    {
      std::lock_guard<std::mutex> lock(package->stateMutex);
      package->result = result;
      package->state = CudaAsyncDnTaskPackage::kIdle;
    }
    package->stateChanged.notify_all();
  }
}

// Does nothing when no thread is running, as for image sets. Otherwise it blocks until the worker
// has emptied the queue.
void SequenceDenoiseCuda::StopCudaWorkLoop() {
  if (!workThread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopWork_ = true;
    queueCond_.notify_one();
  }
  workThread_.join();
}

// Feeds one frame; an empty one ends the stream. Answers -20 while the window is filling, and -21
// after the end or when the stream had fewer than refCount_ frames.
aError SequenceDenoiseCuda::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs) {
  if (endOfStream_) return aError(-21, "");
  const uint32_t m = refCount_;
  std::shared_ptr<CudaAsyncDnTaskPackage> package;
  // A package whose device run failed is answered as a CUDA failure, but it
  // loses only its own frame: the rest of the call still runs, so that the
  // device's ring of lumas keeps pace with the window. The first failure is
  // answered once the call's packages are queued.
  aError first = aError::Ok();
  const auto take = [&]() -> bool {
    package.reset();
    const int32_t taken = GetCudaTaskPackageAndOutput(package, outputs);
    if (taken != 0 && first.ok()) first = aError(-70, "device pass failed");
    return package != nullptr;
  };
  // The older result is collected before the package is refilled. The flows are computed here on
  // the calling thread while the worker may still run the other package.
  const auto average = [&](uint32_t r, int32_t task, const cv::Mat& upload) -> bool {
    if (!take()) return false;
    FillPackage(*package, task, upload, static_cast<int32_t>(r));
    calcFlows(r, package->smallImages, package->flows);
    PushCudaTaskPackage(package);
    return true;
  };
  if (!IsEmptyFrame(frame)) {
    cv::Mat yuv, small;
    convertToYuvImage(frame, yuv, small);
    if (yuvImages_.size() >= m) {
      smallImages_.pop_front();
      yuvImages_.pop_front();
    }
    smallImages_.push_back(small);
    yuvImages_.push_back(yuv);
    if (yuvImages_.size() < m || nextIndex_ == 0) {
      if (!take()) return first;
      FillPackage(*package, CudaAsyncDnTaskPackage::kUpload, yuv, 0);
      PushCudaTaskPackage(package);
      if (yuvImages_.size() < m) return first.ok() ? aError(-20, "") : first;
      // The window has just filled.
      for (uint32_t r = nextIndex_; r <= m / 2; ++r) {
        // With 5 references this queues positions 0, 1 and 2; only position 0 is collected in this
        // call, since results come back two packages later.
        if (!average(r, CudaAsyncDnTaskPackage::kAverage, cv::Mat())) return first;
        nextIndex_ = r + 1;
      }
      return first;
    }
    // From now on the middle position is the reference: with 5 references it is 2, with two frames
    // on each side.
    average(m / 2, CudaAsyncDnTaskPackage::kUploadAndAverage, yuv);
    return first;
  }
  endOfStream_ = true;
  if (yuvImages_.size() < m) return aError(-21, "");
  for (uint32_t r = nextIndex_; r < m; ++r) {
    if (!average(r, CudaAsyncDnTaskPackage::kAverage, cv::Mat())) return first;
    nextIndex_ = r + 1;
  }
  // The last two packages hold the last two frames.
  for (int k = 0; k < 2; ++k) {
    if (!take()) return first;
  }
  return first;
}

// Works synchronously and consumes its input: an image is released from the caller's vector once
// its upload was tried.
aError SequenceDenoiseCuda::denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output) {
  if (!cudaImpl_) return aError(-11, "");
  if (cudaImpl_->MakeCurrentDevice() != 0) return aError(-70, "");
  if (ref_index >= images.size()) return aError(-10, "");
  cv::Mat reference;
  for (size_t i = 0; i < images.size(); ++i) {
    cv::Mat yuv, small;
    convertToYuvImage(images[i], yuv, small);
    smallImages_.push_back(small);
    if (i == ref_index) reference = yuv;
    const int uploaded = cudaImpl_->UploadNoiseTexture(yuv);
    images[i].release();
    if (uploaded != 0) {
      smallImages_.clear();
      return aError(-70, "device upload failed");
    }
  }
  calcFlows(ref_index);
  // Each step logs its own failure; a luma that did not come back is not composed.
  int result = cudaImpl_->UploadScaleFlowTextures(static_cast<int32_t>(ref_index), flows_);
  if (result == 0) result = cudaImpl_->WeightAverage(ref_index);
  const int waited = cudaImpl_->WaitCompleted();
  if (result == 0) result = waited;
  if (result == 0) result = cudaImpl_->DownloadDenoiseTexture(denoisedLuma_);
  smallImages_.clear();
  if (result != 0) return aError(-70, "device pass failed");
  composeOutputImage(reference, denoisedLuma_, output);
  return aError::Ok();
}

}  // namespace ulv
