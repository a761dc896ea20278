// The label a log statement passes: the qualified name of the function it is
// written in, worked out once per call site from the compiler's signature text.
#pragma once

#include <string>

namespace llog {

// "void cvn::EventDispatcher::Run()" gives "cvn::EventDispatcher::Run". A
// lambda gives the name of the function it is written in; template arguments
// the compiler appends ("[with T = int]") are dropped.
std::string QualifiedFunctionName(const char* signature);

}  // namespace llog

// The string lives for the whole process, so records written from static
// destructors still find it. Each expansion is its own lambda, so each call
// site (and each template instance) keeps its own label.
#define LLOG_FUNCTION_LABEL                                                              \
  ([](const char* llog_signature) -> const std::string& {                                \
    static const std::string* const llog_label =                                         \
        new std::string(::llog::QualifiedFunctionName(llog_signature));                  \
    return *llog_label;                                                                  \
  }(__PRETTY_FUNCTION__))
