/*
 * Demangles through the C++ ABI, gives the name back unchanged on failure, and frees the malloc'd
 * buffer either way.
 */
#include "any/any.h"

#include <cxxabi.h>

#include <cstdlib>

namespace cvn {

std::string DemangledTypeName(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && demangled ? demangled : name;
  std::free(demangled);
  return text;
}

}  // namespace cvn
