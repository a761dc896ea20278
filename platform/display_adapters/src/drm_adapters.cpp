// The kernel's DRM cards as display adapters: a card with a PCI device is a
// hardware adapter; its connectors "card<N>-<output>" are its outputs.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "display_adapters/display_adapters.h"

namespace display_adapters {
namespace {

namespace fs = std::filesystem;

// False for a missing file and also for an empty one; a last line without a line break still
// counts.
bool ReadFirstLine(const std::string& path, std::string* line) {
  std::ifstream in(path);
  return static_cast<bool>(std::getline(in, *line));
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text has no first character to cut from, so it needs its own exit. For "  ab\n", first
  // is 2 and last is 3, which keeps 2 characters.
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Base 0 accepts decimal as well as "0x" numbers. A missing file also gives 0, so callers cannot
// tell it from a real zero.
uint64_t ReadNumber(const std::string& path) {
  std::string line;
  return ReadFirstLine(path, &line) ? std::strtoull(line.c_str(), nullptr, 0) : 0;
}

// A PCI id file ("0x10de") as four lower-case hex digits; empty when it
// cannot be read, with the error in *error.
std::string HexId(const std::string& path, int32_t* error) {
  // Opening can succeed and reading still fail, as with a folder in the file's place, so both are
  // checked.
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) {
    *error = -(errno != 0 ? errno : ENOENT);
    return std::string();
  }
  // "0x73BF" becomes "73bf". Lower case matters because the id is compared letter by letter with
  // the tables and with KnownVendors.
  line = Trim(line);
  if (line.compare(0, 2, "0x") == 0) line = line.substr(2);
  std::transform(line.begin(), line.end(), line.begin(), ::tolower);
  return line;
}

// Used when no table names the vendor. The keys have the form HexId returns: lower case, without
// "0x".
const std::map<std::string, std::string>& KnownVendors() {
  static const std::map<std::string, std::string> vendors{
      {"10de", "NVIDIA"}, {"1002", "AMD"},    {"8086", "Intel"},
      {"1af4", "Red Hat"}, {"1234", "QEMU"}, {"15ad", "VMware"}, {"1414", "Microsoft"}};
  return vendors;
}

// "<vendor name> <device name>" from the PCI id tables, else the vendor's
// name and the device id.
std::string AdapterName(const std::string& root, const std::string& vendor, const std::string& device) {
  // A table that is missing or lacks the vendor leads on to the next one; the first that names the
  // vendor settles the answer.
  for (const char* ids : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
    std::ifstream in(root + ids);
    if (!in) continue;
    std::string line;
    std::string vendorName;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // Vendor lines start in the first column, device lines with one tab and subsystem lines with
      // two; the latter are passed over.
      if (line[0] != '\t') {
        // Device ids are unique only within a vendor, so reading on could match another vendor's
        // device with the same id.
        if (!vendorName.empty()) break;  // past the vendor's devices
        // The id fills the first four characters, and the length check makes sure that a name can
        // follow: "10de  NVIDIA Corporation" gives "NVIDIA Corporation".
        if (line.compare(0, 4, vendor) == 0 && line.size() > 6) vendorName = Trim(line.substr(4));
      } else if (!vendorName.empty() && line.size() > 7 && line[1] != '\t' &&
                 line.compare(1, 4, device) == 0) {
        // The id sits behind the tab at positions 1 to 4, so the name starts after position 5 at
        // the earliest.
        return vendorName + " " + Trim(line.substr(5));
      }
    }
    if (!vendorName.empty()) return vendorName + " device " + device;
  }
  // Vendor 1002 with device 73bf gives "AMD device 73bf"; an unlisted vendor abcd would give "PCI
  // abcd device 73bf".
  const auto known = KnownVendors().find(vendor);
  const std::string vendorName = known != KnownVendors().end() ? known->second : "PCI " + vendor;
  return vendorName + " device " + device;
}

// Card folders "card<N>" (not their connectors), by N, and their connectors.
struct Card {
  int number = 0;
  fs::path folder;
  std::vector<fs::path> connectors;
};

// One connected output is enough, and an unreadable status counts as not connected. The whole word
// is compared because "disconnected" contains "connected".
bool HasConnectedOutput(const Card& card) {
  return std::any_of(card.connectors.begin(), card.connectors.end(), [](const fs::path& connector) {
    std::string status;
    return ReadFirstLine((connector / "status").string(), &status) && Trim(status) == "connected";
  });
}

}  // namespace

// Collects cards and connectors in one pass over the folder, joins them by card number, then
// builds an adapter for each card with a readable vendor id. Trouble with a single card's ids does
// not set the error of the whole list.
Enumeration ReadDrmAdapters(const std::string& root) {
  Enumeration result;
  const fs::path drm = root + "/sys/class/drm";
  std::error_code error;
  fs::directory_iterator entries(drm, error);
  if (error) {
    // No DRM folder: a machine without display adapters.
    if (error != std::errc::no_such_file_or_directory) result.error = -error.value();
    return result;
  }
  // Folder entries come in no fixed order. The numeric key sorts them by card, where sorting by
  // name would put card10 before card2.
  std::map<int, Card> cards;
  // Held back until the pass is over, since a connector may be listed before its card.
  std::vector<std::pair<int, fs::path>> connectors;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0) continue;
    const std::string rest = name.substr(4);
    // For "card1-HDMI-A-1" the rest is "1-HDMI-A-1", so digits is 1 and the '-' there marks a
    // connector of card 1. For "card10" nothing follows the number, digits is npos and the entry
    // is a card.
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0) continue;
    const int number = std::atoi(rest.substr(0, digits).c_str());
    if (digits == std::string::npos) {
      cards[number].number = number;
      cards[number].folder = entry.path();
    } else if (rest[digits] == '-') {
      connectors.emplace_back(number, entry.path());
    }
  }
  for (const auto& [number, path] : connectors) {
    // find() instead of [], which would add a card without a folder; a connector whose card is not
    // listed is dropped.
    auto card = cards.find(number);
    if (card != cards.end()) card->second.connectors.push_back(path);
  }
  for (const auto& [number, card] : cards) {
    const std::string device = (card.folder / "device").string();
    int32_t vendorError = 0;
    const std::string vendor = HexId(device + "/vendor", &vendorError);
    // Cards without a PCI device are software ones.
    if (vendor.empty()) continue;
    Adapter adapter;
    adapter.vendorId = static_cast<uint32_t>(std::strtoul(vendor.c_str(), nullptr, 16));
    // Unlike a missing vendor id, a failure here keeps the card: it is listed with device id 0, an
    // empty description and the error in descriptionError.
    const std::string deviceId = HexId(device + "/device", &adapter.descriptionError);
    if (!deviceId.empty()) {
      adapter.deviceId = static_cast<uint32_t>(std::strtoul(deviceId.c_str(), nullptr, 16));
      adapter.description = AdapterName(root, vendor, deviceId);
    }
    // A card whose folder lacks these two files is listed with 0 bytes.
    adapter.dedicatedVideoMemory = ReadNumber(device + "/mem_info_vram_total");
    adapter.sharedSystemMemory = ReadNumber(device + "/mem_info_gtt_total");
    adapter.hasOutput = HasConnectedOutput(card);
    adapter.devicePath = card.folder.string();
    result.adapters.push_back(std::move(adapter));
  }
  return result;
}

}  // namespace display_adapters
