// Describes the machine: operating system, processor, graphics adapters with
// their memory, outputs and drivers, physical memory, product name. Read from
// /etc/os-release, /proc and /sys under a root folder (the file system's root
// unless a test gives another); the adapters are those the GPU inventory lists;
// versions are the kernel's and those of the libraries loaded in the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct dl_phdr_info;

namespace repair {

class SystemTool {
 public:
  struct GraphicsAdapter {
    std::string name;          // vendor and device name
    std::string device_path;   // the adapter's folder under /sys/class/drm
    uint64_t dedicated_memory = 0;
    uint64_t shared_memory = 0;
  };

  // A version as four numbers.
  struct DllVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    int32_t revision = 0;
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

  // The running kernel's version, read once per process and never again:
  // the release "6.1.0-18-amd64" gives 6.1.0.18; zero when it cannot be
  // read. Nothing is written to a null destination.
  void getWindowsVersion(DllVersion* version) const;
  // major * 256 + minor of the kernel's version.
  uint32_t getWindowsVersionNumber() const;
  // The file version of a library loaded in this process, named with or
  // without "lib" and ".so" ("z", "libz", "libz.so.1"): the numbers after
  // ".so." in the name of the file it resolves to ("libz.so.1.2.13" gives
  // 1.2.13.0). False, with a warning, when no such library is loaded or its
  // file name carries no version.
  bool get_dll_ver(const std::string& module, DllVersion* version);
  // Binds the dynamic loader's walk over the loaded libraries; false, with a
  // warning, when the loader does not offer it. get_dll_ver calls it once.
  bool initialize_version_functions();

  void logSystemInfo() const;
  void logAdapters() const;
  void logMonitors(const GraphicsAdapter& adapter) const;
  void logOSVersion() const;
  void logProcessors() const;
  void logMemory() const;

  std::vector<GraphicsAdapter> Adapters() const;

 private:
  using LibraryWalk = int (*)(int (*)(struct dl_phdr_info*, size_t, void*), void*);

  std::string Path(const std::string& path) const { return root_ + path; }
  // The path of the loaded library that `module` names; empty when none.
  std::string LoadedLibraryPath(const std::string& module) const;

  std::string root_;
  bool version_functions_tried_ = false;
  bool version_functions_loaded_ = false;
  LibraryWalk walk_libraries_ = nullptr;
};

}  // namespace repair
