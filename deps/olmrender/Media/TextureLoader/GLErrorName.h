// The name of a GL error code, for warnings.
#pragma once

#include <cstdint>

namespace olmrender {
const char* GLErrorName(uint32_t code);
}

using olmrender::GLErrorName;
