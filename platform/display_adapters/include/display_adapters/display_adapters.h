// The machine's display adapters as the graphics runtime enumerates them, and
// the vendor runtimes beside them. This platform has none of them: the list
// is empty unless a test installs one, devices cannot be made, and the AMD
// media runtime is not found.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace display_adapters {

struct Adapter {
  std::string description;
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  uint64_t dedicatedVideoMemory = 0;  // bytes
  uint64_t sharedSystemMemory = 0;    // bytes
  bool hasOutput = true;
  bool descriptionReadable = true;  // false: reading its description fails
};

// What the enumeration finds; nullopt when the runtime's factory cannot be
// made.
std::optional<std::vector<Adapter>> EnumerateAdapters();

// Replaces what EnumerateAdapters finds (nullopt puts the platform's answer back).
void InstallAdaptersForTesting(std::optional<std::vector<Adapter>> adapters);

// A Direct3D 11 device on the adapter at that index; never made here.
struct Device;
std::shared_ptr<Device> CreateD3D11Device(int adapterIndex);

// Loads the AMD media runtime: 0 and its packed version, or the runtime's
// "not found" result (here always).
constexpr int kAmfNotFound = 7;
int LoadAmfRuntime(uint64_t* version);

}  // namespace display_adapters
