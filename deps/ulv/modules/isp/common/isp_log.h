// How the image signal processing functions report: a refusal logs its reason
// and returns its code with an empty message; a failed call of another module
// function is logged as the call's source text, " failed: " and the callee's
// result, which is returned unchanged.
#pragma once

#include <string>

#include "hpc/ulv_common.h"
#include "llog/llog.h"

namespace ulv::isp {

constexpr int kLogV = llog::kSeverityVERBOSE;
constexpr int kLogI = llog::kSeverityINFO;
constexpr int kLogW = llog::kSeverityWARNING;
constexpr int kLogE = llog::kSeverityERROR;

inline aError Success() { return aError(0, std::string()); }
inline aError Failure(int32_t code) { return aError(code, std::string()); }

}  // namespace ulv::isp

// Opened under the qualified name of the function it is written in.
#define ISP_LOG(severity) ::llog::LogMessage(LLOG_FILE, LLOG_FUNCTION_LABEL, __LINE__, (severity)).stream()

// Logs `text` (which begins "ulv: ") and returns `code` from the calling function.
#define ISP_REFUSE(severity, code, text)        \
  do {                                          \
    ISP_LOG(severity) << text;                  \
    return ::ulv::isp::Failure(code);           \
  } while (0)

// Check-and-return of a call that answers ulv::aError.
#define ISP_CHECK_CALL(severity, expr)                                  \
  do {                                                                  \
    ::ulv::aError isp_status_ = (expr);                                 \
    if (isp_status_.code != 0) {                                        \
      ISP_LOG(severity) << #expr " failed: " << isp_status_;            \
      return isp_status_;                                               \
    }                                                                   \
  } while (0)
