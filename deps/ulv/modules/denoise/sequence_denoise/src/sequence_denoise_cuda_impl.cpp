/*
 * Owns the CUDA memory for one denoiser and carries out a pass in steps that report 0 or an error
 * code. Luma frames go into the layers of a 3D buffer used as a ring, and slots_ maps a window
 * position, oldest first, to its layer. Flow uploads and the kernel launch look up layers through
 * that map. Init comes first, then frame uploads, flow uploads, averaging and the download.
 */
#include "sequence_denoise/sequence_denoise_cuda_impl.h"

#include "cuda_layer/cud_device.h"
#include "cuda_layer/cud_error.h"
#include "llog/llog.h"

namespace ulv {

namespace {

constexpr int32_t kMinLayers = 3;
constexpr int32_t kMaxLayers = 16;
constexpr size_t kWeights = 512;

// The flow texture: clamped, filtered linearly at normalised positions, so
// that the texture unit enlarges the flows to the luma size.
constexpr int kAddressClamp = 1;
constexpr int kFilterLinear = 1;
constexpr int kReadElementType = 0;
constexpr int kNormalized = 1;
// The value matches OpenCV's CV_32FC2: depth 5 plus (2 - 1) * 8 gives 13.
constexpr int kFlowMatType = 13;  // two 32-bit floats
constexpr int kTextureObject = 1;

}  // namespace

SequenceDenoiseCudaImpl::~SequenceDenoiseCudaImpl() {
  ReleaseResources();
  device_ = -1;
}

// Arguments are checked before anything is torn down, so a call refused for them leaves an earlier
// setup in place.
int SequenceDenoiseCudaImpl::Init(int32_t width, int32_t height, int32_t flow_width, int32_t flow_height,
                                  const std::vector<float>& table, int32_t layer_count) {
  if (layer_count < kMinLayers || layer_count > kMaxLayers) {
    LLOG(ERROR) << "ulv: Err: " << "limit ref count to [3, 16]" << "," << -1;
    return -1;
  }
  // The kernel indexes 512 weights: a shorter table would be read past its end.
  if (table.size() < kWeights) {
    LLOG(ERROR) << "ulv: Err: " << "Weight table size too small:" << table.size() << "," << -1;
    return -1;
  }
  if (inited_) {
    LLOG(WARNING) << "ulv: Init() was called again, and we will reset all resourses";
    // The buffers belong to device_, which need not be current on this thread, so it is selected
    // before they are freed.
    cud::CudDevice::ChooseDevice(device_);
    ReleaseResources();
    device_ = -1;
    inited_ = 0;
  }
  const aError chosen = cud::CudDevice::ChooseDevice(-1);
  if (!chosen.ok()) {
    LLOG(ERROR) << "ulv: " << chosen;
    return 19;
  }
  device_ = cud::CudDevice::CurrentDevice();
  width_ = width;
  height_ = height;
  flowWidth_ = flow_width;
  flowHeight_ = flow_height;
  layerCount_ = layer_count;
  const int allocated = AllocResources(table);
  if (allocated != 0) {
    LLOG(ERROR) << "ulv: Alloc resources fail, please check the err log for more detail.";
    // Drops what was created before the failing step. inited_ stays 0, so a later Init does not
    // release again.
    ReleaseResources();
    return allocated;
  }
  kernelHelper_.Init(KernelDenoiseFunction(), width_, height_);
  inited_ = 1;
  return 0;
}

int SequenceDenoiseCudaImpl::AllocResources(const std::vector<float>& table) {
  const auto failed = [](const aError& status) {
    if (status.ok()) return false;
    LLOG(ERROR) << "ulv: " << status;
    return true;
  };
  denoiseBuffer_ = std::make_shared<cud::CudBuffer2D>();
  if (failed(denoiseBuffer_->Create(width_, height_, 1, false, 0))) return -1;
  slots_.clear();
  for (int32_t i = 0; i < layerCount_; ++i) slots_.push_back(i);
  noiseBuffer_ = std::make_shared<cud::CudBuffer3D>();
  if (failed(noiseBuffer_->Create(width_, height_, layerCount_, 1, false, 0))) return -1;
  flowTexture_ = std::make_shared<cud::CudTexture>();
  flowTexture_->SetTextureDesc(kAddressClamp, kFilterLinear, kReadElementType, kNormalized);
  if (failed(flowTexture_->Create(flowWidth_, flowHeight_, kFlowMatType, kTextureObject, layerCount_))) return -1;
  weightBuffer_ = std::make_shared<cud::CudBuffer1D>();
  // 512 weights of 4 bytes make 2048 bytes; Init has made sure that the table is at least that
  // long.
  if (failed(weightBuffer_->Create(static_cast<uint32_t>(kWeights * sizeof(float)), false, 0))) return -1;
  if (failed(weightBuffer_->Upload(table.data(), true, nullptr))) return -1;
  if (failed(stream_.Create(-1, 0))) return -1;
  return 0;
}

// The upload, average and download methods test for an empty slots_ or null pointers, so after
// this they return -1 instead of using freed memory.
void SequenceDenoiseCudaImpl::ReleaseResources() {
  slots_.clear();
  flowTexture_.reset();
  noiseBuffer_.reset();
  denoiseBuffer_.reset();
  weightBuffer_.reset();
}

// With 5 layers the first five frames fill layers 0 to 4. The sixth overwrites layer 0 and slots_
// becomes 1, 2, 3, 4, 0, so position 0 is again the oldest frame. The order changes before the
// upload, which keeps slots_ in step with the caller's window even if the upload fails.
int SequenceDenoiseCudaImpl::UploadNoiseTexture(const cv::Mat& image) {
  if (!noiseBuffer_ || slots_.empty()) return -1;
  int32_t layer = 0;
  if (nextSlot_ < static_cast<int32_t>(slots_.size())) {
    layer = slots_[nextSlot_];
    ++nextSlot_;
  } else {
    // The oldest position's layer takes the new frame and moves to the back.
    layer = slots_.front();
    slots_.erase(slots_.begin());
    slots_.push_back(layer);
  }
  const aError status = noiseBuffer_->Upload(image, layer, true, nullptr);
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: " << status;
    return -1;
  }
  return 0;
}

int SequenceDenoiseCudaImpl::UploadScaleFlowTextures(int32_t ref_index, const std::vector<cv::Mat>& flows) {
  if (!flowTexture_) return -1;
  for (size_t i = 0; i < slots_.size() && i < flows.size(); ++i) {
    // The reference needs no flow to itself. A flow shares its frame's layer number: with slots_
    // 1, 2, 3, 4, 0 the flow of position 0 goes to layer 1.
    if (static_cast<int32_t>(i) == ref_index) continue;
    const aError status = flowTexture_->Upload(flows[i], slots_[i], true, nullptr);
    if (!status.ok()) {
      LLOG(ERROR) << "ulv: " << status;
      return -1;
    }
  }
  return 0;
}

// Returning 0 means that the kernel was launched on stream_, not that it has finished; errors of
// the run can surface later, in WaitCompleted. The kernel gets the reference as a layer, not as a
// window position.
int SequenceDenoiseCudaImpl::WeightAverage(uint32_t ref_index) {
  if (!noiseBuffer_ || !denoiseBuffer_ || !weightBuffer_ || !flowTexture_ || ref_index >= slots_.size()) return -1;
  const aError status =
      Denoise(flowTexture_->texture_object, static_cast<const uint8_t*>(noiseBuffer_->data),
              static_cast<uint8_t*>(denoiseBuffer_->data), static_cast<const float*>(weightBuffer_->data),
              slots_[ref_index], static_cast<int32_t>(denoiseBuffer_->pitch), width_, height_, layerCount_ - 1,
              noiseBuffer_->pitch);
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: " << status;
    return -1;
  }
  return 0;
}

aError SequenceDenoiseCudaImpl::Denoise(uint64_t texture, const uint8_t* frames, uint8_t* output, const float* weights,
                                        int32_t ref_layer, int32_t pitch, int32_t width, int32_t height,
                                        int32_t last_layer, size_t frame_pitch) {
  const cudaError_t error =
      LaunchKernelDenoise(kernelHelper_.gridSize, kernelHelper_.blockSize, stream_.stream, texture, frames, output,
                          weights, ref_layer, pitch, width, height, last_layer, frame_pitch);
  if (error != cudaSuccess) {
    // Logged at low severity because WeightAverage logs the returned error again as ERROR.
    LLOG(VERBOSE) << "ulv: cuda error " << static_cast<int>(error) << " :" << cud::CudaErrorString(error) << " "
                  << "KernelDenoise";
    return aError(-70, cud::CudaErrorString(error) + " KernelDenoise");
  }
  return aError::Ok();
}

int SequenceDenoiseCudaImpl::DownloadDenoiseTexture(cv::Mat& destination) {
  if (!denoiseBuffer_) return -1;
  const aError status = denoiseBuffer_->Download(destination, true, nullptr);
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: " << status;
    return -1;
  }
  return 0;
}

// Waits for all work on the current device, not just stream_, and reports errors left by earlier
// asynchronous calls.
int SequenceDenoiseCudaImpl::WaitCompleted() {
  const cudaError_t error = cudaDeviceSynchronize();
  if (error != cudaSuccess) {
    LLOG(ERROR) << "ulv: cuda error " << static_cast<int>(error) << " :" << cud::CudaErrorString(error) << " "
                << "Sync cuda device fail";
    return -1;
  }
  return 0;
}

// CUDA keeps the current device per host thread, so a thread calls this before it runs any steps.
// A negative device_ means that none has been chosen.
int SequenceDenoiseCudaImpl::MakeCurrentDevice() {
  if (device_ < 0) {
    LLOG(ERROR) << "ulv: Err: " << "No device, please check init result" << "," << 19;
    return 19;
  }
  if (cud::CudDevice::CurrentDevice() != device_) cudaSetDevice(device_);
  return 0;
}

}  // namespace ulv
