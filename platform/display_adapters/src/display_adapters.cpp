/*
 * Gives callers the list a test installed, if there is one, and otherwise reads the machine's DRM
 * folder anew on each call. One mutex guards the installed list.
 */
#include "display_adapters/display_adapters.h"

#include <mutex>

namespace display_adapters {
namespace {

std::mutex g_mutex;
std::optional<Enumeration> g_installed;

}  // namespace

Enumeration EnumerateAdapters() {
  {
    // The inner block releases the lock before the folder is read.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_installed) return *g_installed;
  }
  return ReadDrmAdapters(std::string());
}

void InstallAdaptersForTesting(std::optional<Enumeration> adapters) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_installed = std::move(adapters);
}

std::shared_ptr<Device> CreateD3D11Device(int) { return nullptr; }

}  // namespace display_adapters
