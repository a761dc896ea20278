// The machine's display adapters. On this platform they are the kernel's DRM
// cards with a PCI device (/sys/class/drm/card<N>), named from the PCI id
// tables; Direct3D 11 devices cannot be made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace display_adapters {

struct Adapter {
  std::string description;  // vendor and device name
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  uint64_t dedicatedVideoMemory = 0;  // bytes
  uint64_t sharedSystemMemory = 0;    // bytes
  bool hasOutput = false;             // a display is connected to one of its outputs
  int32_t descriptionError = 0;       // 0, or the error that reading its description met
  std::string devicePath;             // its card folder
};

struct Enumeration {
  int32_t error = 0;  // 0, or the error that kept the adapters from being listed
  std::vector<Adapter> adapters;
};

// This machine's adapters (or those a test installed), in card order.
Enumeration EnumerateAdapters();
// The adapters that the DRM folder under `root` lists ("" for this machine).
Enumeration ReadDrmAdapters(const std::string& root);

// Replaces what EnumerateAdapters finds (nullopt puts the machine's answer back).
void InstallAdaptersForTesting(std::optional<Enumeration> adapters);

// A Direct3D 11 device on the adapter at that index; never made here.
struct Device;
std::shared_ptr<Device> CreateD3D11Device(int adapterIndex);

}  // namespace display_adapters
