/*
 * Converts capability properties to integers and holds the one runtime the process has loaded. A
 * scripted runtime is installed first, Init copies it to the loaded slot, and version and factory
 * are read from that copy, so before a successful Init they are 0 and null. One mutex guards both
 * slots.
 */
#include "amf_runtime/amf_runtime.h"

#include <charconv>
#include <cmath>

namespace amf {

bool VariantToInt64(const Variant& value, int64_t* out) {
  if (const int64_t* integer = std::get_if<int64_t>(&value)) {
    *out = *integer;
    return true;
  }
  if (const bool* flag = std::get_if<bool>(&value)) {
    *out = *flag ? 1 : 0;
    return true;
  }
  if (const double* number = std::get_if<double>(&value)) {
    // Only what an int64_t holds: 2^63 itself is one past it.
    if (!std::isfinite(*number) || *number < -9223372036854775808.0 || *number >= 9223372036854775808.0) {
      return false;
    }
    *out = static_cast<int64_t>(*number);
    return true;
  }
  if (const std::string* text = std::get_if<std::string>(&value)) {
    const char* end = text->data() + text->size();
    int64_t parsed = 0;
    const auto [at, error] = std::from_chars(text->data(), end, parsed);
    // from_chars stops at the first character it cannot use: "12a" yields 12 but leaves at before
    // end, so it is refused, as is a number past 64 bits.
    if (error != std::errc() || at != end || text->empty()) return false;
    *out = parsed;
    return true;
  }
  return false;
}

Result AMFFactoryHelper::Init() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (loaded_) return kOk;
  // No runtime library exists on this platform; only a test's loads.
  if (!installed_) return kNotFound;
  if (installed_->init != kOk) return installed_->init;
  if (!installed_->factory) return kFail;
  loaded_ = installed_;
  return kOk;
}

uint64_t AMFFactoryHelper::AMFQueryVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_ ? loaded_->version : 0;
}

// The caller gets no ownership: the pointer must not be used once InstallRuntimeForTesting has
// dropped the last owner.
Factory* AMFFactoryHelper::GetFactory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_ ? loaded_->factory.get() : nullptr;
}

AMFFactoryHelper& ProcessFactory() {
  static AMFFactoryHelper helper;
  return helper;
}

void InstallRuntimeForTesting(std::optional<Runtime> runtime) {
  AMFFactoryHelper& helper = ProcessFactory();
  std::lock_guard<std::mutex> lock(helper.mutex_);
  helper.installed_ = std::move(runtime);
  helper.loaded_.reset();
}

}  // namespace amf
