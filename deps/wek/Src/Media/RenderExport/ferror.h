// The export library's result record: a null pointer is success, a record a
// failure with its code, text and the component that raised it.
#pragma once

#include <memory>
#include <string>

#include "av_toolbox/media_error.h"
#include "hpc/ulv_common.h"

namespace wek {

struct FError {
  FError(int code, std::string desc, std::string domain)
      : code(code), desc(std::move(desc)), domain(std::move(domain)) {}

  const int code;
  const std::string desc;
  const std::string domain;
};

using FErrorPtr = std::shared_ptr<FError>;

extern const FErrorPtr kWekNoError;

inline FErrorPtr NewFError(int code, const std::string& desc, const std::string& domain) {
  return std::make_shared<FError>(code, desc, domain);
}

FErrorPtr ToFError(const cvn::ErrorPtr& error);
FErrorPtr ToFError(const cvn::Error& error);
FErrorPtr ToFError(const ulv::aError& error);

}  // namespace wek
