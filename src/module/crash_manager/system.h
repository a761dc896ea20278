// Describes the machine: operating system, processor, graphics adapters with
// their memory, outputs and drivers, physical memory, product name. Read from
// /etc/os-release, /proc and /sys under a root folder (the file system's root
// unless a test gives another); the adapters are those the GPU inventory lists.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace repair {

class SystemTool {
 public:
  struct GraphicsAdapter {
    std::string name;          // vendor and device name
    std::string device_path;   // the adapter's folder under /sys/class/drm
    uint64_t dedicated_memory = 0;
    uint64_t shared_memory = 0;
  };

  explicit SystemTool(std::string root = std::string());

  // os-release NAME; "Linux" without one.
  std::string getOSName() const;
  // os-release PRETTY_NAME, the kernel release and the word size, for
  // example "Debian GNU/Linux 12 (bookworm) Kernel 6.1.0-18-amd64 (64bit)".
  std::string getOSVersion() const;
  // "Unknown" when the processor table cannot be read; the empty text when
  // it has no model name.
  std::string getCPUName() const;
  // First word of the processor name; "Unknown" when it has none.
  std::string getCPUVendor() const;
  float getTotalPhysicalMemoryMB() const;
  // "unknown" when it cannot be read.
  std::string getSystemProductName() const;
  // (first word of the name, name) per hardware adapter, in card order.
  std::vector<std::pair<std::string, std::string>> getGraphicsCards() const;
  // name + ", driver version: " + version, per adapter.
  std::vector<std::string> getGPUDriverVersion() const;

  void logSystemInfo() const;
  void logAdapters() const;
  void logMonitors(const GraphicsAdapter& adapter) const;
  void logOSVersion() const;
  void logProcessors() const;
  void logMemory() const;

  std::vector<GraphicsAdapter> Adapters() const;

 private:
  std::string Path(const std::string& path) const { return root_ + path; }

  std::string root_;
};

}  // namespace repair
