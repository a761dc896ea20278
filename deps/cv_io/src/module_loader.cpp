/*
 * Finds the module, opens it and hands out its backend. LoadedBackend tries a copy beside the
 * program, then the build's path, and remembers the outcome for the process, even a failure.
 * LoadBackend does the work for one path and keeps no result.
 */
#include "cv_io/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "llog/llog.h"

namespace cvio {

namespace {

constexpr const char* kModuleFile = "libsalvora_cv_io.so";

std::string ModulePathBesideProgram() {
  char program[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
  if (length <= 0) return {};
  const std::string path(program, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + kModuleFile;
}

}  // namespace

std::string BuiltModulePath() { return SALVORA_CV_IO_MODULE; }

Backend* LoadBackend(const std::string& path, std::string* why) {
  // Kept loaded for the life of the process: its objects may outlive any owner.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    if (why) *why = dlerror();
    return nullptr;
  }
  auto entry = reinterpret_cast<BackendEntry>(dlsym(module, kBackendEntry));
  if (entry == nullptr) {
    if (why) *why = path + " has no " + kBackendEntry;
    dlclose(module);
    return nullptr;
  }
  return entry();
}

Backend* LoadedBackend() {
  static Backend* backend = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string besideWhy;
    const std::string beside = ModulePathBesideProgram();
    // Having no copy beside the program is normal and stays out of the log; one that exists but
    // fails is reported.
    if (!beside.empty() && access(beside.c_str(), F_OK) == 0) {
      backend = LoadBackend(beside, &besideWhy);
      if (backend) return;
    }
    std::string builtWhy;
    backend = LoadBackend(BuiltModulePath(), &builtWhy);
    if (!backend) {
      LLOG(ERROR) << "the OpenCV file module does not load, no video or image file can be opened: "
                  << (besideWhy.empty() ? "" : besideWhy + "; ") << builtWhy;
    }
  });
  return backend;
}

}  // namespace cvio
