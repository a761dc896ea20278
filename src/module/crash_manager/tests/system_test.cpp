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

TEST(SystemToolHostTest, ThisMachineAnswers) {
  const SystemTool tool;
  EXPECT_FALSE(tool.getOSName().empty());
  EXPECT_NE(tool.getOSVersion().find("bit)"), std::string::npos);
  EXPECT_GT(tool.getTotalPhysicalMemoryMB(), 0.0f);
}

}  // namespace
}  // namespace repair
