// The device probes' choice over a scripted set of devices: the first usable
// device is the one chosen and the only one reported.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cuda/Device/cuda_device_facts.h"
#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

// The search resumes one character past each match, so overlapping occurrences are counted too.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CudaDeviceChoice, FirstUsableDeviceReportedOnce) {
  struct Device {
    bool readable;
    int major;
    const char* name;
  };
  struct Case {
    const char* what;
    std::vector<Device> devices;
    int chosen;
    std::vector<int> read;  // the devices looked at
  };
  const Case cases[] = {
      {"three usable: the first, the others not read", {{true, 7, "A"}, {true, 7, "B"}, {true, 8, "C"}}, 0, {0}},
      {"an unreadable and a capability-0 device skipped", {{false, 7, "A"}, {true, 0, "B"}, {true, 6, "C"}}, 2,
       {0, 1, 2}},
      {"none usable", {{false, 7, "A"}, {true, 0, "B"}}, -1, {0, 1}},
      {"no devices", {}, -1, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> read;
    // The reader notes the index before anything else, so `read` holds the order of calls and the
    // devices that were rejected. It fills in the facts even when it returns false: in the second
    // case device 0 reports major 7 yet is unreadable, so only the return value can rule it out.
    const CudaDeviceReader reader = [&](int i, CudaDeviceFacts& f) {
      read.push_back(i);
      const Device& d = c.devices[static_cast<size_t>(i)];
      f.name = d.name;
      f.major = d.major;
      // The cast comes before the shift because 6 << 30 does not fit a 32-bit int. In the report,
      // 6 GiB reads as 6 * 1024 = 6144M.
      f.totalGlobalMem = size_t(6) << 30;
      f.sharedMemPerBlock = 48 * 1024;
      f.maxThreadsPerBlock = 1024;
      return d.readable;
    };
    llog::testing::LogCapture log;
    EXPECT_EQ(firstUsableCudaDevice(static_cast<int>(c.devices.size()), reader), c.chosen) << c.what;
    EXPECT_EQ(read, c.read) << c.what;
    const std::string text = log.Text();
    // With a choice of -1 the name lookup below would index before the start of `devices`, so
    // these cases end here.
    if (c.chosen < 0) {
      EXPECT_EQ(text.find("CUDA Device Info:"), std::string::npos) << c.what << ": nothing logged";
      continue;
    }
    EXPECT_EQ(count(text, "CUDA Device Info:"), 1u) << c.what;
    // The name is the one reported fact that differs between the scripted devices, so it ties the
    // report to the chosen index.
    EXPECT_NE(text.find(std::string("\n Name:              ") + c.devices[c.chosen].name), std::string::npos);
    EXPECT_NE(text.find("\n TotalGlobalMem:    6144M"), std::string::npos) << text;
    EXPECT_NE(text.find("\n SharedMemPerBlock: 48M"), std::string::npos) << text;
    EXPECT_NE(text.find("\n MaxGridSize:       1024"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace cvn
