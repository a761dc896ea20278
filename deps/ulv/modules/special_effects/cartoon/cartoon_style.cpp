/*
 * Forwards each frame to a single back-end that open picks, and turns exceptions into error codes.
 * The back-end object is made in open, but its Init waits for the first frame, whose size it
 * needs. Until open succeeds, frames answer -11 and the setters have no effect.
 */
#include "cartoon/cartoon_style.h"

#include <exception>

#include "cartoon/cartoon_style_base.h"
#include "cartoon/cartoon_style_cpu.h"
#include "cartoon/cartoon_style_vk.h"
#include "llog/llog.h"
#include "vulkan_layer/vulkan_feature.h"

namespace ulv {

CartoonStyle::CartoonStyle() = default;
CartoonStyle::~CartoonStyle() = default;

bool CartoonStyle::IsSupported(int compute_type) {
  if (compute_type == CPU) return true;
  if (compute_type == VULKAN) return vulkan_feature::VulkanSupport();
  return false;
}

aError CartoonStyle::open(int compute_type) {
  // A further open succeeds without doing anything, even for another compute type: the first
  // back-end stays.
  if (impl_) return aError::Ok();
  LLOG(INFO) << "CartoonStyle compute type:" << static_cast<eComputeType>(compute_type);
  if (compute_type == CPU) {
    impl_ = std::make_shared<CartoonStyleCpu>();
  } else if (compute_type == VULKAN) {
    impl_ = std::make_shared<CartoonStyleVk>();
  } else {
    return aError(-3, std::string());
  }
  compute_type_ = compute_type;
  return aError::Ok();
}

aError CartoonStyle::CartoonFrame(cv::Mat src, cv::Mat* out) {
  if (!impl_) return aError(-11, std::string());
  if (out == nullptr) {
    llog::LogMessage(LLOG_FILE, "ulv::CartoonStyle::CartoonFrame", __LINE__, llog::kSeverityVERBOSE).stream()
        << "ulv: invalid param: no output image";
    return aError(-10, std::string());
  }
  try {
    if (!initialized_) {
      // Init needs a real size, so a stream that starts with an empty frame ends here with -21.
      if (src.data == nullptr || src.total() == 0) return aError(-21, std::string());
      aError init = impl_->Init(src.cols, src.rows);
      if (!init.ok()) return init;
      // Set only after success, so a failed Init is tried again on the next call.
      initialized_ = true;
    }
    return impl_->ProcessFrame(src, out);
  } catch (const std::exception& e) {
    const char* what = e.what();
    const std::string text = (what != nullptr && *what != '\0') ? what : "null";
    llog::LogMessage(LLOG_FILE, "ulv::CartoonStyle::CartoonFrame", __LINE__, llog::kSeverityVERBOSE).stream()
        << "ulv: exception:" << text;
    return aError(-4, text);
  } catch (...) {
    llog::LogMessage(LLOG_FILE, "ulv::CartoonStyle::CartoonFrame", __LINE__, llog::kSeverityVERBOSE).stream()
        << "ulv: exception:unknown";
    return aError(-4, "unknown");
  }
}

void CartoonStyle::SetPixelFormat(int format) {
  // The value lives in the back-end, so a format set before open is dropped.
  if (impl_) impl_->pixel_format_ = format;
}

int CartoonStyle::GetPixelFormat() const { return impl_ ? impl_->pixel_format_ : BGR24; }

void CartoonStyle::SetAlternateMode(bool on) {
  if (impl_) impl_->alternate_mode_ = on;
}

}  // namespace ulv
