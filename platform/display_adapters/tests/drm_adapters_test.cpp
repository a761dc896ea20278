/*
 * Builds a small imitation of the system's folders, with card files and a PCI id table, and passes
 * its root to ReadDrmAdapters, so the expected values do not depend on the hardware. The last case
 * reads the real machine instead and checks that an installed list takes its place until it is
 * withdrawn.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "display_adapters/display_adapters.h"

namespace display_adapters {
namespace {

namespace fs = std::filesystem;

// A machine's DRM folder and PCI id table under a folder of its own.
class DrmTree : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(SALVORA_TEST_TMP);
    std::string pattern = std::string(SALVORA_TEST_TMP) + "/drm-XXXXXX";
    // mkdtemp fills in the X's within pattern, which afterwards is the folder's real path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The path starts with '/' and is joined as text, because fs::path's / operator would drop root_
  // in front of an absolute path.
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root_ + path).parent_path());
    std::ofstream(root_ + path) << text;
  }
  void Card(const std::string& card, const std::string& vendor, const std::string& device) {
    Write("/sys/class/drm/" + card + "/device/vendor", vendor + "\n");
    Write("/sys/class/drm/" + card + "/device/device", device + "\n");
  }

  std::string root_;
};

TEST_F(DrmTree, HardwareCardsInCardOrderWithNamesMemoryAndOutputs) {
  // The table has a comment, a subsystem line and two vendors, but none with id 1002, so the AMD
  // card has to be named without it.
  Write("/usr/share/misc/pci.ids",
        "# comment\n10de  NVIDIA Corporation\n\t1b80  GP104 [GeForce GTX 1080]\n"
        "\t\t1043 8591  subsystem line\n8086  Intel Corporation\n\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n");
  // The cards are written out of order, and the capitals in 0x73BF check that ids are turned into
  // lower case.
  Card("card10", "0x1002", "0x73BF");
  Card("card1", "0x10de", "0x1b80");
  Card("card0", "0x8086", "0x3e92");
  Write("/sys/class/drm/card2/dev", "226:2\n");  // no PCI device: a software card
  Write("/sys/class/drm/card1/device/mem_info_vram_total", "8589934592\n");
  Write("/sys/class/drm/card1/device/mem_info_gtt_total", "4294967296\n");
  Write("/sys/class/drm/card1-HDMI-A-1/status", "connected\n");
  // "disconnected" must not be taken for "connected", so card0 ends up without an output.
  Write("/sys/class/drm/card0-DP-1/status", "disconnected\n");
  // This entry and the next lie in the same folder but are not cards, and must be skipped by their
  // names.
  Write("/sys/class/drm/renderD128/dev", "226:128\n");
  Write("/sys/class/drm/version", "drm 1.1.0\n");

  const Enumeration found = ReadDrmAdapters(root_);
  EXPECT_EQ(found.error, 0);
  ASSERT_EQ(found.adapters.size(), 3u);
  const Adapter& intel = found.adapters[0];
  EXPECT_EQ(intel.description, "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]");
  EXPECT_EQ(intel.vendorId, 0x8086u);
  EXPECT_EQ(intel.deviceId, 0x3e92u);
  EXPECT_FALSE(intel.hasOutput);
  EXPECT_EQ(intel.devicePath, root_ + "/sys/class/drm/card0");
  const Adapter& nvidia = found.adapters[1];
  EXPECT_EQ(nvidia.description, "NVIDIA Corporation GP104 [GeForce GTX 1080]");
  EXPECT_EQ(nvidia.vendorId, 0x10deu);
  // 8589934592 is 2^33 and the shared size below is 2^32; both would be lost in 32 bits.
  EXPECT_EQ(nvidia.dedicatedVideoMemory, 8589934592ull);
  EXPECT_EQ(nvidia.sharedSystemMemory, 4294967296ull);
  EXPECT_TRUE(nvidia.hasOutput);
  const Adapter& amd = found.adapters[2];  // card10 after card1
  // The vendor name comes from the built-in list, and the device id stands in for the model name.
  EXPECT_EQ(amd.description, "AMD device 73bf");
  EXPECT_EQ(amd.deviceId, 0x73bfu);
  // No memory files were written for this card, which reads as 0 and not as an error.
  EXPECT_EQ(amd.dedicatedVideoMemory, 0u);
  for (const Adapter& adapter : found.adapters) EXPECT_EQ(adapter.descriptionError, 0);
}

TEST_F(DrmTree, UnreadableDeviceIdAndMissingFolder) {
  Card("card0", "0x10de", "0x1b80");
  Write("/sys/class/drm/card1/device/vendor", "0x8086\n");
  fs::create_directories(root_ + "/sys/class/drm/card1/device/device");  // a folder: unreadable
  Enumeration found = ReadDrmAdapters(root_);
  // card1 stays in the list although its device id cannot be read; only its own descriptionError
  // tells of it.
  ASSERT_EQ(found.adapters.size(), 2u);
  EXPECT_EQ(found.adapters[0].descriptionError, 0);
  EXPECT_NE(found.adapters[1].descriptionError, 0);

  // No DRM folder: a machine without adapters, which is no failure.
  found = ReadDrmAdapters(root_ + "/nothing");
  EXPECT_EQ(found.error, 0);
  EXPECT_TRUE(found.adapters.empty());
}

TEST(DisplayAdapters, ThisMachineIsReadUnlessATestInstalledAList) {
  const Enumeration machine = ReadDrmAdapters(std::string());
  // Only the counts are compared, so this holds on a machine with any number of adapters,
  // including none.
  EXPECT_EQ(EnumerateAdapters().adapters.size(), machine.adapters.size());
  Enumeration installed;
  installed.adapters.resize(2);
  InstallAdaptersForTesting(installed);
  EXPECT_EQ(EnumerateAdapters().adapters.size(), 2u);
  // The installed list is shared by the whole process, so leaving it in place would change what
  // later tests see.
  InstallAdaptersForTesting(std::nullopt);
  EXPECT_EQ(EnumerateAdapters().adapters.size(), machine.adapters.size());
}

}  // namespace
}  // namespace display_adapters
