#include "crash_manager/system.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "display_adapters/display_adapters.h"
#include "llog/llog.h"

namespace repair {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxDriverLine = 1023;

bool ReadFirstLine(const std::string& path, std::string* line) {
  std::ifstream in(path);
  return static_cast<bool>(std::getline(in, *line));
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string FirstWord(const std::string& text) {
  std::istringstream words(text);
  std::string word;
  words >> word;
  return word;
}

// Value of `key` in a "KEY=value" file with optional quotes.
std::string OsReleaseValue(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string value = Trim(line.substr(key.size() + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::string();
}

// The value of the first "key : value" line of a /proc table.
bool ProcValue(const std::string& path, const std::string& key, std::string* value,
               bool* opened = nullptr) {
  std::ifstream in(path);
  if (opened) *opened = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || Trim(line.substr(0, colon)) != key) continue;
    *value = Trim(line.substr(colon + 1));
    return true;
  }
  return false;
}

// Up to four numbers of a version text joined by '.' or '-', ending at any
// other character: "6.1.0-18-amd64" gives 6.1.0.18, "1.2.13" 1.2.13.0.
bool ParseVersion(const std::string& text, SystemTool::DllVersion* version) {
  int32_t* parts[] = {&version->major, &version->minor, &version->build, &version->revision};
  *version = SystemTool::DllVersion();
  size_t count = 0;
  size_t i = 0;
  while (count < 4 && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
    }
    *parts[count++] = static_cast<int32_t>(value);
    if (i + 1 >= text.size() || (text[i] != '.' && text[i] != '-')) break;
    ++i;
  }
  return count > 0;
}

uint64_t MeminfoKilobytes(const std::string& path, const std::string& key) {
  std::string value;
  if (!ProcValue(path, key, &value)) return 0;
  return std::strtoull(value.c_str(), nullptr, 10);
}

}  // namespace

SystemTool::SystemTool(std::string root) : root_(std::move(root)) {}

std::string SystemTool::getOSName() const {
  const std::string name = OsReleaseValue(Path("/etc/os-release"), "NAME");
  return name.empty() ? "Linux" : name;
}

std::string SystemTool::getOSVersion() const {
  std::string pretty = OsReleaseValue(Path("/etc/os-release"), "PRETTY_NAME");
  if (pretty.empty()) pretty = getOSName();
  std::string release;
  ReadFirstLine(Path("/proc/sys/kernel/osrelease"), &release);
  release = Trim(release);
  return pretty + " Kernel " + (release.empty() ? "unknown" : release) + " (" +
         std::to_string(sizeof(void*) * 8) + "bit)";
}

std::string SystemTool::getCPUName() const {
  bool opened = false;
  std::string name;
  ProcValue(Path("/proc/cpuinfo"), "model name", &name, &opened);
  return opened ? name : "Unknown";
}

std::string SystemTool::getCPUVendor() const {
  const std::string vendor = FirstWord(getCPUName());
  return vendor.empty() ? "Unknown" : vendor;
}

float SystemTool::getTotalPhysicalMemoryMB() const {
  const uint64_t bytes = MeminfoKilobytes(Path("/proc/meminfo"), "MemTotal") * 1024;
  return static_cast<float>(static_cast<uint32_t>(bytes >> 20));
}

std::string SystemTool::getSystemProductName() const {
  std::string name;
  if (!ReadFirstLine(Path("/sys/class/dmi/id/product_name"), &name)) return "unknown";
  name = Trim(name);
  return name.empty() ? "unknown" : name;
}

std::vector<SystemTool::GraphicsAdapter> SystemTool::Adapters() const {
  std::vector<GraphicsAdapter> adapters;
  for (const display_adapters::Adapter& found : display_adapters::ReadDrmAdapters(root_).adapters) {
    GraphicsAdapter adapter;
    adapter.name = found.description;
    adapter.device_path = found.devicePath;
    adapter.dedicated_memory = found.dedicatedVideoMemory;
    adapter.shared_memory = found.sharedSystemMemory;
    adapters.push_back(adapter);
  }
  return adapters;
}

std::vector<std::pair<std::string, std::string>> SystemTool::getGraphicsCards() const {
  std::vector<std::pair<std::string, std::string>> cards;
  for (const GraphicsAdapter& adapter : Adapters()) {
    const std::string word = FirstWord(adapter.name);
    if (!word.empty()) cards.emplace_back(word, adapter.name);
  }
  return cards;
}

std::vector<std::string> SystemTool::getGPUDriverVersion() const {
  std::vector<std::string> lines;
  std::string kernel;
  ReadFirstLine(Path("/proc/sys/kernel/osrelease"), &kernel);
  for (const GraphicsAdapter& adapter : Adapters()) {
    std::error_code error;
    const fs::path driver = fs::read_symlink(fs::path(adapter.device_path) / "device/driver", error);
    const std::string module = error ? std::string() : driver.filename().string();
    std::string version;
    if (!module.empty() && !ReadFirstLine(Path("/sys/module/" + module + "/version"), &version)) {
      version = kernel;  // a driver of the kernel itself
    }
    version = Trim(version);
    std::string line = adapter.name + ", driver version: " +
                       (module.empty() ? std::string() : module + " " + version);
    if (line.size() > kMaxDriverLine) line.resize(kMaxDriverLine);
    lines.push_back(line);
  }
  return lines;
}

void SystemTool::getWindowsVersion(DllVersion* version) const {
  // Filled once per process; a test's machine folder has its own entry.
  static std::mutex mutex;
  static std::map<std::string, DllVersion> cache;
  DllVersion kernel;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache.find(root_);
    if (found == cache.end()) {
      std::string release;
      if (ReadFirstLine(Path("/proc/sys/kernel/osrelease"), &release)) ParseVersion(Trim(release), &kernel);
      found = cache.emplace(root_, kernel).first;
    }
    kernel = found->second;
  }
  if (version) *version = kernel;
}

uint32_t SystemTool::getWindowsVersionNumber() const {
  DllVersion version;
  getWindowsVersion(&version);
  return static_cast<uint32_t>(version.major) * 256 + static_cast<uint32_t>(version.minor);
}

bool SystemTool::initialize_version_functions() {
  version_functions_tried_ = true;
  // The program's own scope holds the loader's functions.
  void* loader = dlopen(nullptr, RTLD_LAZY);
  if (loader == nullptr) {
    LLOG(WARNING) << "Failed to Load windows version library";
    return false;
  }
  walk_libraries_ = reinterpret_cast<LibraryWalk>(dlsym(loader, "dl_iterate_phdr"));
  if (walk_libraries_ == nullptr) {
    LLOG(WARNING) << "Failed to Load windows version functions";
    return false;
  }
  version_functions_loaded_ = true;
  return true;
}

std::string SystemTool::LoadedLibraryPath(const std::string& module) const {
  struct Search {
    std::string module;
    std::string path;
  } search{module, std::string()};
  walk_libraries_(
      [](struct dl_phdr_info* info, size_t, void* data) -> int {
        auto* search = static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
        const std::string name = fs::path(info->dlpi_name).filename().string();
        const std::string& wanted = search->module;
        const bool named = name == wanted || name.rfind(wanted + ".so", 0) == 0 ||
                           name.rfind("lib" + wanted + ".so", 0) == 0;
        if (!named) return 0;
        search->path = info->dlpi_name;
        return 1;
      },
      &search);
  return search.path;
}

bool SystemTool::get_dll_ver(const std::string& module, DllVersion* version) {
  if (!version_functions_tried_ && !initialize_version_functions()) return false;
  if (!version_functions_loaded_ || version == nullptr || module.empty()) return false;
  const std::string path = LoadedLibraryPath(module);
  if (path.empty()) {
    LLOG(WARNING) << "Failed to get " << module << " version info size";
    return false;
  }
  std::error_code error;
  const std::string file = fs::canonical(path, error).filename().string();
  if (error) {
    LLOG(WARNING) << "Failed to get " << module << " version info";
    return false;
  }
  const size_t so = file.find(".so.");
  DllVersion found;
  if (so == std::string::npos || !ParseVersion(file.substr(so + 4), &found)) {
    LLOG(WARNING) << "Failed to get " << module << " version info value";
    return false;
  }
  *version = found;
  return true;
}

void SystemTool::logSystemInfo() const {
  logAdapters();
  logOSVersion();
  logProcessors();
  logMemory();
}

void SystemTool::logAdapters() const {
  LLOG(INFO) << "Available Video Adapters:";
  int number = 0;
  for (const GraphicsAdapter& adapter : Adapters()) {
    // An adapter whose description cannot be read is left out; its number stays a gap.
    ++number;
    if (adapter.name.empty()) continue;
    LLOG(INFO) << "\tAdapter " << number << " name: " << adapter.name;
    LLOG(INFO) << "\t  Dedicated VRAM: " << adapter.dedicated_memory;
    LLOG(INFO) << "\t  Shared VRAM: " << adapter.shared_memory;
    logMonitors(adapter);
  }
  for (const std::string& line : getGPUDriverVersion()) LLOG(INFO) << line;
}

void SystemTool::logMonitors(const GraphicsAdapter& adapter) const {
  const fs::path card(adapter.device_path);
  const std::string prefix = card.filename().string() + "-";
  std::vector<fs::path> outputs;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(card.parent_path(), error)) {
    if (entry.path().filename().string().compare(0, prefix.size(), prefix) == 0) {
      outputs.push_back(entry.path());
    }
  }
  std::sort(outputs.begin(), outputs.end());
  int number = 0;
  for (const fs::path& output : outputs) {
    std::string status;
    if (!ReadFirstLine((output / "status").string(), &status) || Trim(status) != "connected") {
      continue;
    }
    std::string mode;
    ReadFirstLine((output / "modes").string(), &mode);
    int width = 0;
    int height = 0;
    std::sscanf(mode.c_str(), "%dx%d", &width, &height);
    ++number;
    LLOG(INFO) << "\t  output " << number << ": "
               << output.filename().string().substr(prefix.size()) << ", size = { " << width
               << "," << height << "}";
  }
}

void SystemTool::logOSVersion() const { LLOG(INFO) << "OS Version: " << getOSVersion(); }

void SystemTool::logProcessors() const {
  bool opened = false;
  std::string name;
  const bool has_name = ProcValue(Path("/proc/cpuinfo"), "model name", &name, &opened);
  if (!opened) return;
  if (has_name) LLOG(INFO) << "CPU Name: " << name;
  std::string speed;
  if (ProcValue(Path("/proc/cpuinfo"), "cpu MHz", &speed)) {
    LLOG(INFO) << "CPU Speed: " << static_cast<long>(std::strtod(speed.c_str(), nullptr)) << "MHz";
  }
}

void SystemTool::logMemory() const {
  const std::string meminfo = Path("/proc/meminfo");
  const uint64_t total = MeminfoKilobytes(meminfo, "MemTotal") >> 10;
  const uint64_t available = MeminfoKilobytes(meminfo, "MemAvailable") >> 10;
  LLOG(INFO) << "Physical Memory: " << total << "MB Total " << available << "MB Free ";
}

}  // namespace repair
