#include "hdr_single_image/singleImageHdr.h"

#include <cmath>
#include <exception>
#include <system_error>

#include "hdr_single_image/SingleImageHdrVulkanV2.h"
#include "hdr_single_image/singleImageHdrCpu.h"
#include "hdr_single_image/singleImageHdrVulkan.h"
#include "hpc/backend_support.h"
#include "llog/llog.h"
#include "vulkan_layer/vulkan_feature.h"
#ifdef ULV_HDR_WITH_CUDA
#include "hdr_single_image/SingleImageHdrCuda.h"
#endif

namespace ulv {

namespace {

bool IsEmptyImage(const cv::Mat& m) { return m.data == nullptr || m.total() == 0 || m.dims == 0; }

const char* Text(const std::exception& e) {
  const char* what = e.what();
  return (what != nullptr && *what != '\0') ? what : "null";
}

// Exceptions become -4 results; a system error keeps its own wording where
// `system_error_apart` is set.
template <typename Call>
aError Guarded(bool system_error_apart, Call call) {
  try {
    return call();
  } catch (const std::system_error& e) {
    if (system_error_apart) {
      LLOG(ERROR) << "ulv: system_error:" << Text(e);
      return aError(-4, "system_error");
    }
    LLOG(ERROR) << "ulv: exception:" << Text(e);
    return aError(-4, Text(e));
  } catch (const std::exception& e) {
    LLOG(ERROR) << "ulv: exception:" << Text(e);
    return aError(-4, Text(e));
  } catch (...) {
    LLOG(ERROR) << "ulv: exception:unknown";
    return aError(-4, "unknown");
  }
}

const char* EffectLevelName(int32_t level) {
  switch (level) {
    case 0:
      return "normal";
    case 1:
      return "soft";
    default:
      return "unknown";
  }
}

}  // namespace

bool singleImageHdr::IsSupported(int32_t compute_type) {
  switch (compute_type) {
    case CPU:
      return true;
    case CUDA:
#ifdef ULV_HDR_WITH_CUDA
      return CudaSupport();
#else
      return false;
#endif
    case VULKAN:
      return vulkan_feature::VulkanSupport();
    default:
      return false;
  }
}

aError singleImageHdr::open(int32_t compute_type, int32_t version) {
  LLOG(INFO) << "single image hdr compute type:" << static_cast<eComputeType>(compute_type)
             << " Alg version:" << version;
  std::shared_ptr<singleImageHdrBase> backend;
  switch (compute_type) {
    case CPU:
      backend = std::make_shared<singleImageHdrCpu>(version);
      break;
    case CUDA:
#ifdef ULV_HDR_WITH_CUDA
      if (version == V1) backend = std::make_shared<SingleImageHdrCuda>();
#endif
      break;
    case VULKAN:
      if (version == V1) {
        backend = std::make_shared<singleImageHdrVulkan>();
      } else {
        backend = std::make_shared<SingleImageHdrVulkanV2>();
      }
      break;
    default:
      return aError(-3, "");
  }
  if (!backend) return aError(-3, "");
  impl_ = std::move(backend);
  compute_type_ = compute_type;
  alg_version_ = version;
  return aError::Ok();
}

aError singleImageHdr::setPixelFormat(int32_t format) {
  if (!impl_) return aError(-11, "");
  return impl_->setPixelFormat(format);
}

void singleImageHdr::setEffectLevel(int32_t level) {
  if (!impl_) return;
  impl_->effect_level_ = level;
  LLOG(INFO) << "set effect level:" << EffectLevelName(level);
}

void singleImageHdr::setDetailWeight(float weight) {
  if (!impl_) return;
  // A NaN or infinite share would carry into every fused pixel.
  if (!std::isfinite(weight)) {
    LLOG(WARNING) << "ulv: invalid param: detail weight " << weight << ", keeping " << impl_->detail_weight_;
    return;
  }
  impl_->detail_weight_ = weight;
}

aError singleImageHdr::SetEnableSkin(bool enable) {
  if (!impl_) return aError(-11, "");
  return impl_->SetEnableSkin(enable);
}

cv::Size singleImageHdr::FrameSize(const cv::Mat& src) const {
  // A YUV420 frame stacks its three planes in 3/2 of the image height.
  const int rows = impl_->pixel_format_ == YUV420 ? src.rows * 2 / 3 : src.rows;
  return cv::Size(src.cols, rows);
}

template <typename Call>
aError singleImageHdr::FrameCall(const cv::Mat& src, int32_t media_type, const char* media_message, Call call) {
  if (!impl_) {
    LLOG(ERROR) << "ulv: please open first";
    return aError(-11, "not open");
  }
  return Guarded(true, [&]() -> aError {
    if (!initialized_) {
      if (IsEmptyImage(src)) return aError(-21, "");
      const cv::Size size = FrameSize(src);
      aError status = impl_->init(size.width, size.height);
      if (!status.ok()) return status;
      initialized_ = true;
      media_type_ = media_type;
    }
    // An empty frame passes: the video paths use it to hand out the last result.
    if (!IsEmptyImage(src)) {
      const cv::Size size = FrameSize(src);
      if (size.width != impl_->width_ || size.height != impl_->height_) return aError(-10, "input size change");
    }
    if (media_type_ != media_type) return aError(-10, media_message);
    return call();
  });
}

aError singleImageHdr::hdrImage(const cv::Mat& src, cv::Mat& dst) {
  return FrameCall(src, static_cast<int32_t>(MediaKind::IMAGE), "image media type change",
                   [&] { return impl_->hdrImage(src, dst); });
}

aError singleImageHdr::hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) {
  return FrameCall(src, static_cast<int32_t>(MediaKind::VIDEO), "video media type change",
                   [&] { return impl_->hdrVideoFrame(src, dst); });
}

aError singleImageHdr::SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst) {
  if (compute_type_ != CUDA && compute_type_ != VULKAN) return aError(-10, "");
  return Guarded(false, [&]() -> aError {
    if (initialized_ && compute_type_ == CUDA) return aError(-4, "SetSharedResource must before init.");
    if (srcs.size() != 1 && srcs.size() != 2) {
      LLOG(ERROR) << "ulv: src_frame size must be 1 or 2.";
      return aError(-10, "");
    }
    if (initialized_) {
      for (const GpuMem& src : srcs) {
        if (src.TextureWidth() != impl_->width_ || src.TextureHeight() != impl_->height_)
          return aError(-10, "input size change");
      }
    }
    aError status = impl_->SetSharedResource(srcs, dst);
    if (!status.ok()) return status;
    return aError::Ok();
  });
}

aError singleImageHdr::UpdateSharedResource(bool flush) {
  if (compute_type_ != CUDA && compute_type_ != VULKAN) return aError(-10, "computeType is invalid");
  return Guarded(false, [&]() -> aError {
    if (!initialized_) {
      // The back-end takes the size from its shared textures.
      aError status = impl_->init(0, 0);
      if (!status.ok()) return status;
      initialized_ = true;
    }
    return impl_->UpdateSharedResouce(flush);
  });
}

}  // namespace ulv
