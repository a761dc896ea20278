// Loads the OpenCV file module once per process.
#pragma once

#include <string>

#include "cv_io/backend.h"

namespace cvio {

// The module's backend, loaded on the first call; null when the module
// cannot be loaded (the reason is logged once).
Backend* LoadedBackend();

// Loads a module from an explicit path: the backend, or null with the
// loader's reason in `why`.
Backend* LoadBackend(const std::string& path, std::string* why);

// Where the build put the module; it is looked for beside the running
// program first.
std::string BuiltModulePath();

}  // namespace cvio
