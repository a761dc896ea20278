#include "av_toolbox/hwaccel_util.h"

#include <gtest/gtest.h>

#include <functional>

#include "display_adapters/display_adapters.h"
#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

GpuDeviceInfo Gpu(uint32_t vendor, double dedicatedMb, double sharedMb) {
  GpuDeviceInfo gpu;
  gpu.vendorId = vendor;
  gpu.dedicatedVideoMemory = dedicatedMb;
  gpu.sharedSystemMemory = sharedMb;
  return gpu;
}

class HwaccelChoice : public ::testing::Test {
 protected:
  void TearDown() override {
    GlobalHwaccelHint::Get().ClearForTesting();
    DeviceInfoManager::Get().ResetForTesting();
    display_adapters::InstallAdaptersForTesting(std::nullopt);
  }
  void Install(QsvCpuPlatform cpu, std::vector<GpuDeviceInfo> gpus) {
    DeviceInfoManager::Get().InstallForTesting(cpu, std::move(gpus));
  }
  void Hint(const ProbeResult& result) { GlobalHwaccelHint::Get().UpdataProbeHint(result); }
};

struct ChoiceCase {
  const char* name;
  QsvCpuPlatform cpu;
  std::vector<GpuDeviceInfo> gpus;
  bool withHint;
  ProbeResult hint;
  int codec;
  HWVideoAccelType decoder;
  HWVideoAccelType encoder;
  const char* log;
};

ProbeResult With(std::function<void(ProbeResult&)> change) {
  ProbeResult r;
  change(r);
  return r;
}

TEST_F(HwaccelChoice, DecoderAndEncoderTables) {
  const std::vector<ChoiceCase> cases = {
      {"this machine", QueryQsvCpuPlatform(), {}, false, {}, 27, kHwaccelNone, kHwaccelNone,
       "No GPU device info"},
      {"nvidia no hint h264", kQsvUnknown, {Gpu(kVendorNvidia, 8192, 0)}, false, {}, 27,
       kHwaccelCuda, kHwaccelCuda, "no HwaccelHint exist"},
      {"nvidia no hint vp9", kQsvUnknown, {Gpu(kVendorNvidia, 8192, 0)}, false, {}, 167,
       kHwaccelCuda, kHwaccelCuda, ""},
      {"hevc disabled by probe", kQsvKBL, {Gpu(kVendorNvidia, 8192, 0)}, true,
       With([](ProbeResult& r) { r.disableHwaccelDecoderH265 = true; r.decoderHwaccelH265 = 1; }),
       173, kHwaccelNone, kHwaccelNone, "decoder hwaccel disabled as probe"},
      {"h264 unaffected by hevc switch", kQsvKBL, {Gpu(kVendorNvidia, 8192, 0)}, true,
       With([](ProbeResult& r) { r.disableHwaccelDecoderH265 = true; r.decoderHwaccel = 1; r.encoderHwaccel = 1; }),
       27, kHwaccelCuda, kHwaccelCuda, ""},
      {"nvidia plus intel, hint qsv", kQsvHSW,
       {Gpu(kVendorNvidia, 8192, 0), Gpu(kVendorIntel, 2048, 2048)}, true,
       With([](ProbeResult& r) { r.decoderHwaccel = 4; }), 27, kHwaccelQsv, kHwaccelNone,
       "device contains both nvidia and intel graphic card"},
      {"nvidia only, hint qsv", kQsvHSW, {Gpu(kVendorNvidia, 8192, 0)}, true,
       With([](ProbeResult& r) { r.decoderHwaccel = 4; }), 27, kHwaccelNone, kHwaccelNone,
       "No GPU device info"},
      {"nvidia, hint d3d11", kQsvHSW, {Gpu(kVendorNvidia, 8192, 0)}, true,
       With([](ProbeResult& r) { r.decoderHwaccel = 2; }), 27, kHwaccelNone, kHwaccelNone, ""},
      {"intel 3.5 GB", kQsvHSW, {Gpu(kVendorIntel, 2048, 1536)}, false, {}, 27, kHwaccelNone,
       kHwaccelQsv, "we require 4GB gpu memory"},
      {"intel 4 GB", kQsvHSW, {Gpu(kVendorIntel, 2048, 2048)}, false, {}, 27, kHwaccelQsv,
       kHwaccelQsv, ""},
      {"intel hevc on haswell", kQsvHSW, {Gpu(kVendorIntel, 2048, 2048)}, false, {}, 173,
       kHwaccelNone, kHwaccelNone, "Intel CPU: HSW not support codec 173"},
      {"amd without runtime", kQsvUnknown, {Gpu(kVendorAmd, 8192, 0)}, false, {}, 27,
       kHwaccelNone, kHwaccelNone, "amf version: 0 not support."},
      {"encoder hint cuda without nvidia", kQsvUnknown, {Gpu(kVendorIntel, 1024, 0)}, true,
       With([](ProbeResult& r) { r.encoderHwaccel = 1; }), 27, kHwaccelNone, kHwaccelCuda, ""},
  };
  for (const ChoiceCase& c : cases) {
    Install(c.cpu, c.gpus);
    if (c.withHint) {
      Hint(c.hint);
    } else {
      GlobalHwaccelHint::Get().ClearForTesting();
    }
    llog::testing::LogCapture capture;
    EXPECT_EQ(ChooseHwaccelDecoderImpl(c.codec, 1920, 1080, false), c.decoder) << c.name;
    EXPECT_EQ(ChooseHwaccelEncoderImpl(c.codec), c.encoder) << c.name;
    if (c.log[0] != '\0') EXPECT_TRUE(capture.Contains(c.log)) << c.name << ": " << capture.Text();
  }
}

TEST_F(HwaccelChoice, InventoryFromInstalledAdapters) {
  display_adapters::Enumeration found;
  found.adapters.resize(5);
  for (size_t i = 0; i < found.adapters.size(); ++i) {
    found.adapters[i].vendorId = i == 0 ? kVendorIntel : kVendorNvidia;
    found.adapters[i].dedicatedVideoMemory = uint64_t{1024} << 20;
    found.adapters[i].hasOutput = true;
  }
  display_adapters::InstallAdaptersForTesting(found);
  EXPECT_EQ(QueryGpuDevices(false).size(), 4u);
  {
    found.adapters[2].descriptionError = -5;
    display_adapters::InstallAdaptersForTesting(found);
    llog::testing::LogCapture capture;
    EXPECT_EQ(QueryGpuDevices(false).size(), 2u);
    EXPECT_TRUE(capture.Contains("IDXGIAdapter::GetDesc 2 failed -5"));
  }
  found.adapters[2].descriptionError = 0;
  found.adapters[1].hasOutput = false;
  display_adapters::InstallAdaptersForTesting(found);
  EXPECT_EQ(QueryGpuDevices(true).size(), 1u);
  EXPECT_EQ(QueryGpuDevices(false).size(), 4u);
  DeviceInfoManager::Get().ResetForTesting();
  EXPECT_TRUE(DeviceInfoManager::Get().IsFirstGpuIntel());
  EXPECT_TRUE(DeviceInfoManager::Get().HasNvidiaGpu());
  EXPECT_EQ(GetFirstGpuVendorId(), kVendorIntel);
  EXPECT_DOUBLE_EQ(DeviceInfoManager::Get().GetFirstGpu()->dedicatedVideoMemory, 1024.0);
  EXPECT_EQ(CreateD3D11DeviceWithAdapter(kVendorNvidia), nullptr);
  llog::testing::LogCapture capture;
  EXPECT_EQ(CreateD3D11DeviceWithAdapter(0x1414), nullptr);
  EXPECT_TRUE(capture.Contains("invalid argument"));
  display_adapters::InstallAdaptersForTesting(display_adapters::Enumeration{-13, {}});
  EXPECT_TRUE(QueryGpuDevices(false).empty());
  EXPECT_TRUE(capture.Contains("CreateDXGIFactory failed -13"));
}

TEST(HwaccelText, TypesPlatformsAndCaps) {
  EXPECT_EQ(HWVideoAccelTypeToString(2), "D3D11VA");
  EXPECT_EQ(HWVideoAccelTypeToString(0), "UNKNOWN-0");
  EXPECT_EQ(HWVideoAccelTypeToString(-3), "UNKNOWN--3");
  EXPECT_EQ(HWVideoAccelTypeFromString("D3D11VA"), kHwaccelD3D11VA);
  EXPECT_EQ(HWVideoAccelTypeFromString("cuda"), kHwaccelNone);
  EXPECT_EQ(HWVideoAccelTypeToAVHWDeviceType(kHwaccelAmf), AV_HWDEVICE_TYPE_NONE);
  EXPECT_EQ(QsvCpuPlatformFromCpuid("GenuineIntel", 0x000806E9), kQsvKBL);  // model 0x8E
  EXPECT_EQ(QsvCpuPlatformFromCpuid("GenuineIntel", 0x000A0655), kQsvIntel);  // model 0xA5
  EXPECT_EQ(QsvCpuPlatformFromCpuid("AuthenticAMD", 0x00A20F10), kQsvUnknown);
  EXPECT_EQ(QsvCpuPlatformToString(12), "UNKNOWN");
  EXPECT_EQ(D3DFeatureLevelToString(0xA100), "older than 11.0");
  EXPECT_EQ(GpuVendorToString(kVendorAmd), "AMD");
  AmfCaps caps;
  caps.codecCaps.push_back({27, true, 4096, 2160, 0, 0});
  EXPECT_EQ(AmfCapsToString(caps), "AMF version: 0\n");
  caps.amfVersion = 0x1000400000000ULL;
  EXPECT_EQ(AmfCapsToString(caps),
            "AMF version: 1000400000000\nencoder-h264 Hardware-accel maxWidth 4096 maxHeight 2160\n");
  EXPECT_FALSE(QueryAmfPlatform(&caps));
  EXPECT_TRUE(caps.codecCaps.empty());
}

TEST_F(HwaccelChoice, AmfSizeLimits) {
  GlobalHwaccelHint::Get().ClearForTesting();
  EXPECT_TRUE(CheckAMFSizeSupport(kHwaccelCuda, 27, true, 99999, 99999));
  EXPECT_TRUE(CheckAMFSizeSupport(kHwaccelAmf, 27, true, 4096, 2048));
  EXPECT_FALSE(CheckAMFSizeSupport(kHwaccelAmf, 27, true, 4096, 2049));
  EXPECT_TRUE(CheckAMFSizeSupport(kHwaccelAmf, 27, false, 3840, 3840));
  ProbeResult hint;
  hint.amfCaps.amfVersion = 0x1000400000000ULL;
  hint.amfCaps.codecCaps.push_back({173, true, 4096, 2160, 0, 100000000});
  Hint(hint);
  EXPECT_TRUE(CheckAMFSizeSupport(kHwaccelAmf, 173, true, 4096, 2160));
  EXPECT_FALSE(CheckAMFSizeSupport(kHwaccelAmf, 173, true, 4097, 2160));
  EXPECT_FALSE(CheckAMFSizeSupport(kHwaccelAmf, 27, true, 640, 480));
}

}  // namespace
}  // namespace cvn
