/*
 * Converts two foreign error types into the export library's record, each with its own sign of
 * success: a null pointer or code 0.
 */
#include "Media/RenderExport/ferror.h"

namespace wek {

const FErrorPtr kWekNoError;

namespace {
// Building a std::string from a null pointer is undefined, so null becomes empty text.
std::string DomainText(const char* domain) { return domain != nullptr ? domain : std::string(); }
}  // namespace

FErrorPtr ToFError(const cvn::ErrorPtr& error) {
  if (error == nullptr) return kWekNoError;
  return ToFError(*error);
}

FErrorPtr ToFError(const cvn::Error& error) {
  return NewFError(error.code, error.description, DomainText(error.domain));
}

FErrorPtr ToFError(const ulv::aError& error) {
  if (error.code == 0) return kWekNoError;
  return NewFError(error.code, error.ToString(), error.module);
}

}  // namespace wek
