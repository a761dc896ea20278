#include "crash_manager/system.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "llog/testing/log_capture.h"
#include "support/test_environment.h"

namespace repair {
namespace {

// A small machine: two hardware adapters and one without a PCI device.
class SystemToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = online_test::HomeDir() + "/machine";
    QDir(root_).removeRecursively();
    Write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    Write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    Write("/proc/cpuinfo",
          "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-9700K CPU "
          "@ 3.60GHz\ncpu MHz\t\t: 3600.123\n\nprocessor\t: 1\nmodel name\t: other\n");
    Write("/proc/meminfo", "MemTotal:       16318488 kB\nMemAvailable:    8159244 kB\n");
    Write("/sys/class/dmi/id/product_name", "OptiPlex 7070\n");
    Write("/usr/share/misc/pci.ids",
          "# comment\n10de  NVIDIA Corporation\n\t1b80  GP104 [GeForce GTX 1080]\n"
          "\t\t1043 8591  subsystem line\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n");
    Card("card1", "0x1002", "0x73bf", "amdgpu");
    Card("card0", "0x10de", "0x1b80", "nvidia");
    Write("/sys/class/drm/card0/device/mem_info_vram_total", "8589934592\n");
    Write("/sys/class/drm/card2/dev", "226:2\n");  // no PCI device
    Write("/sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    Write("/sys/class/drm/card0-HDMI-A-1/modes", "2560x1440\n1920x1080\n");
    Write("/sys/class/drm/card0-DP-1/status", "disconnected\n");
    Write("/sys/module/nvidia/version", "535.154.05\n");
  }

  void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(root_ + path).absolutePath());
    QFile file(root_ + path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  void Card(const QString& card, const QByteArray& vendor, const QByteArray& device,
            const std::string& driver) {
    const QString folder = "/sys/class/drm/" + card + "/device";
    Write(folder + "/vendor", vendor + "\n");
    Write(folder + "/device", device + "\n");
    const std::string drivers = (root_ + "/sys/bus/pci/drivers/").toStdString() + driver;
    std::filesystem::create_directories(drivers);
    std::filesystem::create_directory_symlink(drivers, (root_ + folder).toStdString() + "/driver");
  }

  QString root_;
};

TEST_F(SystemToolTest, DescribesTheMachine) {
  const SystemTool tool(root_.toStdString());
  EXPECT_EQ(tool.getOSName(), "Debian GNU/Linux");
  EXPECT_EQ(tool.getOSVersion(), "Debian GNU/Linux 12 (bookworm) Kernel 6.1.0-18-amd64 (64bit)");
  EXPECT_EQ(tool.getCPUName(), "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz");
  EXPECT_EQ(tool.getCPUVendor(), "Intel(R)");
  EXPECT_FLOAT_EQ(tool.getTotalPhysicalMemoryMB(), 15936.0f);
  EXPECT_EQ(tool.getSystemProductName(), "OptiPlex 7070");
  using Card = std::pair<std::string, std::string>;
  EXPECT_EQ(tool.getGraphicsCards(),
            (std::vector<Card>{{"NVIDIA", "NVIDIA Corporation GP104 [GeForce GTX 1080]"},
                               {"Advanced", "Advanced Micro Devices, Inc. [AMD/ATI] device 73bf"}}));
  EXPECT_EQ(tool.getGPUDriverVersion(),
            (std::vector<std::string>{
                "NVIDIA Corporation GP104 [GeForce GTX 1080], driver version: nvidia 535.154.05",
                "Advanced Micro Devices, Inc. [AMD/ATI] device 73bf, driver version: amdgpu "
                "6.1.0-18-amd64"}));
  const auto adapters = tool.Adapters();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].dedicated_memory, 8589934592ull);
  EXPECT_EQ(adapters[1].dedicated_memory, 0u);
  tool.logSystemInfo();  // reads the same files; must not fail
}

TEST_F(SystemToolTest, AnAdapterWithoutADescriptionLeavesAGapInTheLog) {
  QFile::remove(root_ + "/sys/class/drm/card0/device/device");  // card0's description cannot be read
  const SystemTool tool(root_.toStdString());
  llog::testing::LogCapture log;
  tool.logAdapters();
  const std::string text = log.Text();
  EXPECT_EQ(text.find("\tAdapter 1 name: "), std::string::npos) << text;
  EXPECT_NE(text.find("\tAdapter 2 name: Advanced Micro Devices, Inc. [AMD/ATI] device 73bf"),
            std::string::npos)
      << text;
  EXPECT_EQ(tool.getGraphicsCards().size(), 1u);
}

TEST_F(SystemToolTest, MissingSourcesGiveTheDefaults) {
  QFile::remove(root_ + "/usr/share/misc/pci.ids");
  const SystemTool tool(root_.toStdString());
  EXPECT_EQ(tool.getGraphicsCards().front().second, "NVIDIA device 1b80");

  const SystemTool empty((online_test::HomeDir() + "/nothing").toStdString());
  EXPECT_EQ(empty.getOSName(), "Linux");
  EXPECT_EQ(empty.getOSVersion(), "Linux Kernel unknown (64bit)");
  EXPECT_EQ(empty.getCPUName(), "Unknown");
  EXPECT_EQ(empty.getCPUVendor(), "Unknown");
  EXPECT_EQ(empty.getTotalPhysicalMemoryMB(), 0.0f);
  EXPECT_EQ(empty.getSystemProductName(), "unknown");
  EXPECT_TRUE(empty.getGraphicsCards().empty());
  EXPECT_TRUE(empty.getGPUDriverVersion().empty());
  empty.logSystemInfo();

  Write("/proc/cpuinfo", "processor\t: 0\n");  // no model name
  EXPECT_EQ(tool.getCPUName(), "");
  EXPECT_EQ(tool.getCPUVendor(), "Unknown");
}

TEST_F(SystemToolTest, TheKernelReleaseIsTheSystemVersion) {
  struct Case {
    const char* release;  // null: no release file
    SystemTool::DllVersion version;
    uint32_t number;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64\n", {6, 1, 0, 18}, 0x0601},
      {"5.10.0\n", {5, 10, 0, 0}, 0x050A},
      {"6.7-rc3+\n", {6, 7, 0, 0}, 0x0607},
      {"4.19.0-26-cloud-amd64\n", {4, 19, 0, 26}, 0x0413},
      {nullptr, {0, 0, 0, 0}, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each case is its own machine: the version is read once per machine.
    const QString folder = "/kernel" + QString::number(index++);
    if (c.release) Write(folder + "/proc/sys/kernel/osrelease", c.release);
    const SystemTool tool((root_ + folder).toStdString());
    SystemTool::DllVersion version{9, 9, 9, 9};
    tool.getWindowsVersion(&version);
    EXPECT_EQ(std::vector<int32_t>({version.major, version.minor, version.build, version.revision}),
              std::vector<int32_t>({c.version.major, c.version.minor, c.version.build, c.version.revision}))
        << (c.release ? c.release : "no release");
    EXPECT_EQ(tool.getWindowsVersionNumber(), c.number);
    tool.getWindowsVersion(nullptr);  // nothing to write to
  }

  // Never refreshed: a later change of the release is not seen.
  Write("/kernel0/proc/sys/kernel/osrelease", "7.0.0\n");
  EXPECT_EQ(SystemTool((root_ + "/kernel0").toStdString()).getWindowsVersionNumber(), 0x0601u);
}

TEST(SystemToolHostTest, LoadedLibrariesTellTheirVersion) {
  SystemTool tool;
  // The C++ runtime is loaded in every test: its file is libstdc++.so.6.x.y.
  std::vector<std::vector<int32_t>> found;
  for (const char* name : {"stdc++", "libstdc++", "libstdc++.so.6"}) {
    SystemTool::DllVersion version;
    ASSERT_TRUE(tool.get_dll_ver(name, &version)) << name;
    EXPECT_EQ(version.major, 6) << name;
    found.push_back({version.major, version.minor, version.build, version.revision});
  }
  EXPECT_EQ(found[0], found[1]);
  EXPECT_EQ(found[0], found[2]);

  llog::testing::LogCapture log;
  SystemTool::DllVersion untouched{1, 2, 3, 4};
  EXPECT_FALSE(tool.get_dll_ver("salvora_not_loaded", &untouched));
  EXPECT_EQ(untouched.major, 1);
  EXPECT_NE(log.Text().find("Failed to get salvora_not_loaded version info size"), std::string::npos)
      << log.Text();
  EXPECT_FALSE(tool.get_dll_ver("stdc++", nullptr));
}

TEST(SystemToolHostTest, ThisMachineAnswers) {
  const SystemTool tool;
  EXPECT_FALSE(tool.getOSName().empty());
  EXPECT_NE(tool.getOSVersion().find("bit)"), std::string::npos);
  EXPECT_GT(tool.getTotalPhysicalMemoryMB(), 0.0f);
  EXPECT_GT(tool.getWindowsVersionNumber(), 0u);
}

}  // namespace
}  // namespace repair
