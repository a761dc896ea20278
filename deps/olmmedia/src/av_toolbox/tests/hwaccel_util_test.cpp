/*
 * Checks which hardware decoder and encoder get chosen from the CPU platform, the GPU list and a
 * stored probe hint, and how the GPU inventory and the AMD media runtime are read. The choice
 * tests install fake devices into process-wide managers, and their fixture clears these
 * afterwards. The runtime tests install a scripted factory: the platform query starts it, makes
 * one context, then creates each component and reads its capabilities, while the script records
 * what was asked. Many results are also checked through log lines, so a capture must be open
 * before the call it observes.
 */
#include "av_toolbox/hwaccel_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "amf_runtime/amf_runtime.h"
#include "display_adapters/display_adapters.h"
#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

// Memory is given in megabytes as a double, the unit in which the inventory records hold it.
GpuDeviceInfo Gpu(uint32_t vendor, double dedicatedMb, double sharedMb) {
  GpuDeviceInfo gpu;
  gpu.vendorId = vendor;
  gpu.dedicatedVideoMemory = dedicatedMb;
  gpu.sharedSystemMemory = sharedMb;
  return gpu;
}

// The hint, the device list and the installed adapters are global to the process. TearDown resets
// all three, as any left behind would steer the tests that run later.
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

// One row of the choice table: the machine, an optional hint, the codec asked for and the expected
// answers. Codecs are FFmpeg's numbers: 27 is H.264, 167 VP9 and 173 HEVC. When log has no
// characters, no log line is checked.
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

// Starts from a default ProbeResult and lets the lambda set only the fields that matter, so a row
// shows just what differs.
ProbeResult With(std::function<void(ProbeResult&)> change) {
  ProbeResult r;
  change(r);
  return r;
}

// A decoder hint is checked against the GPUs present: QSV is accepted beside an Intel card and
// gives no acceleration on Nvidia alone. The encoder hint is taken as it stands, so CUDA is
// returned even though only an Intel card is listed.
TEST_F(HwaccelChoice, DecoderAndEncoderTables) {
  // Intel decoding adds dedicated and shared memory: 2048 + 1536 is 3584 MB, short of the 4096
  // required, while 2048 + 2048 just reaches it. The encoder has no such limit, so the smaller
  // machine still encodes with QSV.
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
      // TearDown runs only once, after the whole table, so a hint from an earlier row must be
      // cleared here.
      GlobalHwaccelHint::Get().ClearForTesting();
    }
    // This capture spans both choices, so the expected line may come from the decoder's or the
    // encoder's.
    llog::testing::LogCapture capture;
    EXPECT_EQ(ChooseHwaccelDecoderImpl(c.codec, 1920, 1080, false), c.decoder) << c.name;
    EXPECT_EQ(ChooseHwaccelEncoderImpl(c.codec), c.encoder) << c.name;
    if (c.log[0] != '\0') EXPECT_TRUE(capture.Contains(c.log)) << c.name << ": " << capture.Text();
  }
}

TEST_F(HwaccelChoice, InventoryFromInstalledAdapters) {
  display_adapters::Enumeration found;
  // Five adapters are installed to show the cap: the inventory returns four of them.
  found.adapters.resize(5);
  for (size_t i = 0; i < found.adapters.size(); ++i) {
    found.adapters[i].vendorId = i == 0 ? kVendorIntel : kVendorNvidia;
    found.adapters[i].dedicatedVideoMemory = uint64_t{1024} << 20;
    found.adapters[i].hasOutput = true;
  }
  display_adapters::InstallAdaptersForTesting(found);
  EXPECT_EQ(QueryGpuDevices(false).size(), 4u);
  {
    // Adapter 2 now fails to describe itself. The result is 2 rather than 4, so the enumeration
    // stops at the failure instead of skipping it.
    found.adapters[2].descriptionError = -5;
    display_adapters::InstallAdaptersForTesting(found);
    llog::testing::LogCapture capture;
    EXPECT_EQ(QueryGpuDevices(false).size(), 2u);
    EXPECT_TRUE(capture.Contains("IDXGIAdapter::GetDesc 2 failed -5"));
  }
  found.adapters[2].descriptionError = 0;
  // When outputs are required, the first adapter without one ends the list: only adapter 0 is
  // returned, though 2, 3 and 4 have outputs.
  found.adapters[1].hasOutput = false;
  display_adapters::InstallAdaptersForTesting(found);
  EXPECT_EQ(QueryGpuDevices(true).size(), 1u);
  EXPECT_EQ(QueryGpuDevices(false).size(), 4u);
  // The manager has to forget its earlier device list before it can answer from the adapters
  // installed above.
  DeviceInfoManager::Get().ResetForTesting();
  EXPECT_TRUE(DeviceInfoManager::Get().IsFirstGpuIntel());
  EXPECT_TRUE(DeviceInfoManager::Get().HasNvidiaGpu());
  EXPECT_EQ(GetFirstGpuVendorId(), kVendorIntel);
  EXPECT_DOUBLE_EQ(DeviceInfoManager::Get().GetFirstGpu()->dedicatedVideoMemory, 1024.0);
  EXPECT_EQ(CreateD3D11DeviceWithAdapter(kVendorNvidia), nullptr);
  // Opened after the Nvidia request, so the "invalid argument" line can't have come from that
  // call.
  llog::testing::LogCapture capture;
  EXPECT_EQ(CreateD3D11DeviceWithAdapter(0x1414), nullptr);
  EXPECT_TRUE(capture.Contains("invalid argument"));
  // Here the enumeration itself fails, which gives an empty list and a log line with the error
  // code.
  display_adapters::InstallAdaptersForTesting(display_adapters::Enumeration{-13, {}});
  EXPECT_TRUE(QueryGpuDevices(false).empty());
  EXPECT_TRUE(capture.Contains("CreateDXGIFactory failed -13"));
}

TEST(GpuInventory, OneAdapterRecord) {
  display_adapters::Adapter adapter;
  // The 200 characters are cut to 127, as in DXGI's own description field of 128 with its
  // terminator.
  adapter.description = std::string(200, 'x');
  adapter.vendorId = kVendorAmd;
  adapter.deviceId = 0x73bf;
  adapter.dedicatedVideoMemory = uint64_t{3} << 29;  // 1.5 GiB
  adapter.sharedSystemMemory = uint64_t{1} << 19;    // half a MiB
  GpuDeviceInfo record;
  ASSERT_TRUE(QueryDxgiAdapter(adapter, 0, &record));
  EXPECT_EQ(record.description, std::string(127, 'x'));
  EXPECT_EQ(record.vendorId, kVendorAmd);
  EXPECT_EQ(record.deviceId, 0x73bfu);
  // Bytes are divided by 2^20 as floating point: 3 << 29 is 1610612736 bytes, or 1536 MB, and 1 <<
  // 19 gives 0.5 where integer division would give 0.
  EXPECT_DOUBLE_EQ(record.dedicatedVideoMemory, 1536.0);
  EXPECT_DOUBLE_EQ(record.sharedSystemMemory, 0.5);

  adapter.descriptionError = -7;
  llog::testing::LogCapture capture;
  // A failed description must leave the record as it was. The index 3 serves here to name the
  // adapter in the log line.
  GpuDeviceInfo untouched;
  EXPECT_FALSE(QueryDxgiAdapter(adapter, 3, &untouched));
  EXPECT_TRUE(capture.Contains("IDXGIAdapter::GetDesc 3 failed -7"));
  EXPECT_EQ(untouched.vendorId, 0u);
}

TEST(HwaccelText, TypesPlatformsAndCaps) {
  EXPECT_EQ(HWVideoAccelTypeToString(2), "D3D11VA");
  EXPECT_EQ(HWVideoAccelTypeToString(0), "UNKNOWN-0");
  EXPECT_EQ(HWVideoAccelTypeToString(-3), "UNKNOWN--3");
  EXPECT_EQ(HWVideoAccelTypeFromString("D3D11VA"), kHwaccelD3D11VA);
  // Names are matched with their case, so the lower-case form isn't recognised and falls back to
  // none.
  EXPECT_EQ(HWVideoAccelTypeFromString("cuda"), kHwaccelNone);
  EXPECT_EQ(HWVideoAccelTypeToAVHWDeviceType(kHwaccelAmf), AV_HWDEVICE_TYPE_NONE);
  // For family 6 the model joins bits 16 to 19 with bits 4 to 7: 0x000806E9 gives 8 and E. Model
  // 0xA5 gets the general Intel value, and another vendor string gives unknown.
  EXPECT_EQ(QsvCpuPlatformFromCpuid("GenuineIntel", 0x000806E9), kQsvKBL);  // model 0x8E
  EXPECT_EQ(QsvCpuPlatformFromCpuid("GenuineIntel", 0x000A0655), kQsvIntel);  // model 0xA5
  EXPECT_EQ(QsvCpuPlatformFromCpuid("AuthenticAMD", 0x00A20F10), kQsvUnknown);
  EXPECT_EQ(QsvCpuPlatformToString(12), "UNKNOWN");
  EXPECT_EQ(D3DFeatureLevelToString(0xA100), "older than 11.0");
  EXPECT_EQ(GpuVendorToString(kVendorAmd), "AMD");
  AmfCaps caps;
  caps.codecCaps.push_back({27, true, 4096, 2160, 0, 0});
  // A version of 0 hides the codec lines even though an entry is present.
  EXPECT_EQ(AmfCapsToString(caps), "AMF version: 0\n");
  caps.amfVersion = 0x1000400000000ULL;
  EXPECT_EQ(AmfCapsToString(caps),
            "AMF version: 1000400000000\nencoder-h264 Hardware-accel maxWidth 4096 maxHeight 2160\n");
  EXPECT_FALSE(QueryAmfPlatform(&caps));
  // The entry added above is gone, so a failed query clears old capabilities instead of leaving
  // them to be read as new.
  EXPECT_TRUE(caps.codecCaps.empty());
}

TEST_F(HwaccelChoice, AmfSizeLimits) {
  GlobalHwaccelHint::Get().ClearForTesting();
  // The limits concern AMF alone; with any size, CUDA passes this check.
  EXPECT_TRUE(CheckAMFSizeSupport(kHwaccelCuda, 27, true, 99999, 99999));
  // Without a hint built-in limits apply. The encoder takes 4096 x 2048 and refuses one more row,
  // while the decoder accepts 3840 rows.
  EXPECT_TRUE(CheckAMFSizeSupport(kHwaccelAmf, 27, true, 4096, 2048));
  EXPECT_FALSE(CheckAMFSizeSupport(kHwaccelAmf, 27, true, 4096, 2049));
  EXPECT_TRUE(CheckAMFSizeSupport(kHwaccelAmf, 27, false, 3840, 3840));
  ProbeResult hint;
  hint.amfVersion = 0x1000400000000ULL;
  hint.amfCodecCaps.push_back({173, true, 4096, 2160, 0, 100000000});
  Hint(hint);
  EXPECT_TRUE(CheckAMFSizeSupport(kHwaccelAmf, 173, true, 4096, 2160));
  EXPECT_FALSE(CheckAMFSizeSupport(kHwaccelAmf, 173, true, 4097, 2160));
  // Once the hint lists codecs, a codec missing from it is refused at any size, even 640 x 480.
  EXPECT_FALSE(CheckAMFSizeSupport(kHwaccelAmf, 27, true, 640, 480));
}

// What a scripted AMD media runtime answers for one component.
struct ScriptedComponent {
  // The tests fill this struct by position, so the order of the fields matters: results,
  // acceleration, input size, output size, properties. The defaults describe a component that
  // succeeds on hardware.
  amf::Result create = amf::kOk;
  amf::Result caps = amf::kOk;
  amf::AccelerationType accel = amf::kAccelHardware;
  int32_t inputWidth = 0, inputHeight = 0;
  int32_t outputWidth = 0, outputHeight = 0;
  std::map<std::string, amf::Variant> properties;
};

// Answers a size range with a fixed minimum of 16; the expectations depend only on the maximum.
class ScriptedIOCaps : public amf::IOCaps {
 public:
  ScriptedIOCaps(int32_t width, int32_t height) : width_(width), height_(height) {}
  void GetWidthRange(int32_t* min, int32_t* max) const override { *min = 16, *max = width_; }
  void GetHeightRange(int32_t* min, int32_t* max) const override { *min = 16, *max = height_; }

 private:
  int32_t width_, height_;
};

// Plays back one script as a component's capabilities. Input and output sizes are kept apart so
// that a test can tell which side was read.
class ScriptedCaps : public amf::Caps {
 public:
  explicit ScriptedCaps(const ScriptedComponent& script) : script_(script) {}
  amf::AccelerationType GetAccelerationType() const override { return script_.accel; }
  amf::Result GetInputCaps(std::shared_ptr<amf::IOCaps>* caps) override {
    *caps = std::make_shared<ScriptedIOCaps>(script_.inputWidth, script_.inputHeight);
    return amf::kOk;
  }
  amf::Result GetOutputCaps(std::shared_ptr<amf::IOCaps>* caps) override {
    *caps = std::make_shared<ScriptedIOCaps>(script_.outputWidth, script_.outputHeight);
    return amf::kOk;
  }
  amf::Result GetProperty(const std::string& name, amf::Variant* value) const override {
    auto it = script_.properties.find(name);
    // A property missing from the script fails and leaves the value alone, which differs from one
    // that is present but holds an empty variant.
    if (it == script_.properties.end()) return amf::kFail;
    *value = it->second;
    return amf::kOk;
  }

 private:
  ScriptedComponent script_;
};

class ScriptedAmfComponent : public amf::Component {
 public:
  explicit ScriptedAmfComponent(const ScriptedComponent& script) : script_(script) {}
  amf::Result GetCaps(std::shared_ptr<amf::Caps>* caps) override {
    // On failure the out pointer isn't touched, so the caller has to go by the result code.
    if (script_.caps == amf::kOk) *caps = std::make_shared<ScriptedCaps>(script_);
    return script_.caps;
  }

 private:
  ScriptedComponent script_;
};

// Records how it was initialised, so that a test can check the device and the feature level
// afterwards.
class ScriptedContext : public amf::Context {
 public:
  amf::Result InitDX11(display_adapters::Device* device, int32_t level) override {
    ++calls;
    gotDevice = device != nullptr;
    this->level = level;
    return init;
  }
  amf::Result init = amf::kOk;
  int calls = 0;
  bool gotDevice = false;
  int32_t level = 0;
};

// Stands in for the runtime's factory. It hands out its one context each time, which lets a test
// read that context's records after the query, and it builds components from the scripts.
class ScriptedFactory : public amf::Factory {
 public:
  amf::Result CreateContext(std::shared_ptr<amf::Context>* out) override {
    if (contextResult == amf::kOk) *out = context;
    return contextResult;
  }
  amf::Result CreateComponent(amf::Context*, const std::string& id,
                              std::shared_ptr<amf::Component>* component) override {
    // The id is noted before the outcome is known, so a component that fails to be created still
    // counts as asked for.
    created.push_back(id);
    // An id without a script gets a default entry here, which succeeds with sizes of 0.
    const ScriptedComponent& script = components[id];
    if (script.create == amf::kOk) *component = std::make_shared<ScriptedAmfComponent>(script);
    return script.create;
  }
  amf::Result contextResult = amf::kOk;
  std::shared_ptr<ScriptedContext> context = std::make_shared<ScriptedContext>();
  std::map<std::string, ScriptedComponent> components;
  std::vector<std::string> created;
};

constexpr char kDecoderAvc[] = "AMFVideoDecoderUVD_H264_AVC";
constexpr char kDecoderHevc[] = "AMFVideoDecoderHW_H265_HEVC";
constexpr char kEncoderAvc[] = "AMFVideoEncoderVCE_AVC";
constexpr char kEncoderHevc[] = "AMFVideoEncoderHW_HEVC";

// Installs a scripted runtime for one test and removes it again, since the runtime is shared by
// the whole process.
class AmfQuery : public ::testing::Test {
 protected:
  void TearDown() override { amf::InstallRuntimeForTesting(std::nullopt); }
  std::shared_ptr<ScriptedFactory> Install(uint64_t version = amf::PackVersion(1, 4, 23, 0),
                                           amf::Result init = amf::kOk) {
    // The runtime shares this factory with the test, so scripts and results may still be changed
    // after Install, up to the query itself.
    auto factory = std::make_shared<ScriptedFactory>();
    amf::InstallRuntimeForTesting(amf::Runtime{init, version, factory});
    return factory;
  }
  // The line holding `text` was logged at `level` ("V", "I", "W", "E").
  static bool LoggedAt(llog::testing::LogCapture& log, const char* level, const std::string& text) {
    // The spaces around the letter keep it from matching inside a word of the message.
    return log.Line(text).find(std::string(" ") + level + " ") != std::string::npos;
  }
};

// Compares the six fields that the initialisers in these tests fill. A field added to AmfCodecCap
// must be added here too, or differences in it go unnoticed.
bool operator==(const AmfCodecCap& a, const AmfCodecCap& b) {
  return a.codecID == b.codecID && a.encoder == b.encoder && a.maxWidth == b.maxWidth &&
         a.maxHeight == b.maxHeight && a.amfAccelType == b.amfAccelType && a.maxBitRate == b.maxBitRate;
}

// This machine has no AMD media runtime: nothing is read.
TEST_F(AmfQuery, WithoutTheRuntimeNothingIsRead) {
  llog::testing::LogCapture log;
  AmfCaps caps;
  // This old entry shows that the failed query empties the list.
  caps.codecCaps.push_back({27, true, 4096, 2160, 0, 0});
  EXPECT_FALSE(QueryAmfPlatform(&caps));
  EXPECT_EQ(caps.amfVersion, 0u);
  EXPECT_TRUE(caps.codecCaps.empty());
  EXPECT_TRUE(LoggedAt(log, "V", "AMF::InitFactory failed " + std::to_string(amf::kNotFound)));
  EXPECT_EQ(AmfCapsToString(caps), "AMF version: 0\n");

  AmfCapQuery query{kEncoderAvc, {27, true}};
  // The factory was never started, so creation fails with "not initialized". The record keeps its
  // starting values, among them an acceleration type of -1.
  EXPECT_FALSE(QueryAmfCapForCodec(nullptr, &query));
  EXPECT_TRUE(LoggedAt(log, "V", "AMF::CreateComponent failed " + std::to_string(amf::kNotInitialized)));
  EXPECT_TRUE(query.cap == (AmfCodecCap{27, true, 0, 0, -1, 0}));
}

// Each failure before the components ends the query with false.
TEST_F(AmfQuery, FailuresBeforeTheComponents) {
  struct Case {
    const char* name;
    amf::Result init;
    uint64_t version;
    amf::Result context;
    amf::Result dx11;
    std::string line;
    const char* level;
    uint64_t kept;  // the version the record keeps
  };
  const uint64_t old = amf::PackVersion(1, 3, 9, 0);
  const uint64_t current = amf::PackVersion(1, 4, 23, 0);
  // The version is read only after a successful start, so the first row keeps 0 although the
  // runtime has one. Later failures keep the version they read. An old version is logged as a
  // warning, the others as verbose.
  const Case cases[] = {
      {"start", amf::kFail, current, amf::kOk, amf::kOk, "AMF::InitFactory failed 1", "V", 0},
      {"version", amf::kOk, old, amf::kOk, amf::kOk, "AMFVersion " + std::to_string(old) + " does not support", "W",
       old},
      {"context", amf::kOk, current, amf::kFail, amf::kOk, "AMF::CreateContext failed 1", "V", current},
      {"dx11", amf::kOk, current, amf::kOk, amf::kFail, "AMF::InitDX11 failed 1", "V", current},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ScriptedFactory> factory = Install(c.version, c.init);
    factory->contextResult = c.context;
    factory->context->init = c.dx11;
    llog::testing::LogCapture log;
    AmfCaps caps;
    EXPECT_FALSE(QueryAmfPlatform(&caps));
    EXPECT_EQ(caps.amfVersion, c.kept);
    EXPECT_TRUE(caps.codecCaps.empty());
    EXPECT_TRUE(factory->created.empty());
    EXPECT_TRUE(LoggedAt(log, c.level, c.line)) << log.Text();
    // The version is logged in hexadecimal as soon as it is read, even when it is then refused.
    if (c.kept != 0) EXPECT_TRUE(LoggedAt(log, "I", "AMFQueryVersion: " + (std::ostringstream() << std::hex << c.kept).str()));
  }
}

// The four components in their order; only hardware ones are kept, each with
// the size of its compressed side and an encoder's bit rate.
TEST_F(AmfQuery, HardwareComponentsAreKept) {
  std::shared_ptr<ScriptedFactory> factory = Install();
  // The two sides get different sizes on purpose. A decoder's compressed side is its input, 4096 x
  // 2176 here, and an encoder's is its output, 4096 x 2160 below.
  factory->components[kDecoderAvc] = {amf::kOk, amf::kOk, amf::kAccelHardware, 4096, 2176, 1920, 1080, {}};
  factory->components[kDecoderHevc] = {amf::kOk, amf::kOk, amf::kAccelGpu, 8192, 4352, 8192, 4352, {}};
  factory->components[kEncoderAvc] = {
      amf::kOk, amf::kOk, amf::kAccelHardware, 640, 480, 4096, 2160, {{"MaxBitrate", int64_t{100000000}}}};
  factory->components[kEncoderHevc] = {
      amf::kOk, amf::kOk, amf::kAccelSoftware, 8192, 4352, 8192, 4352, {{"HevcMaxBitrate", int64_t{1}}}};
  llog::testing::LogCapture log;
  AmfCaps caps;
  EXPECT_TRUE(QueryAmfPlatform(&caps));
  // All four are asked for even though two are dropped: lacking hardware acceleration isn't a
  // failure and doesn't stop the query.
  EXPECT_EQ(factory->created, (std::vector<std::string>{kDecoderAvc, kDecoderHevc, kEncoderAvc, kEncoderHevc}));
  ASSERT_EQ(caps.codecCaps.size(), 2u);
  EXPECT_TRUE(caps.codecCaps[0] == (AmfCodecCap{27, false, 4096, 2176, 0, 0}));
  EXPECT_TRUE(caps.codecCaps[1] == (AmfCodecCap{27, true, 4096, 2160, 0, 100000000}));
  EXPECT_TRUE(LoggedAt(log, "I", "disable codec: 173 enc: 0 AMF_ACCELERATION_TYPE:1"));
  EXPECT_TRUE(LoggedAt(log, "I", "disable codec: 173 enc: 1 AMF_ACCELERATION_TYPE:2"));
  // No Direct3D 11 device here: the context makes its own.
  EXPECT_TRUE(LoggedAt(log, "W", "create d3d11 device from adapter failed, InitDx11 with device=nullptr"));
  // One initialised context serves all four components.
  EXPECT_EQ(factory->context->calls, 1);
  EXPECT_FALSE(factory->context->gotDevice);
  EXPECT_EQ(factory->context->level, 110);
  EXPECT_EQ(AmfCapsToString(caps),
            "AMF version: 1000400170000\ndecoder-h264 Hardware-accel maxWidth 4096 maxHeight 2176\n"
            "encoder-h264 Hardware-accel maxWidth 4096 maxHeight 2160\n");
}

// A component that cannot be made or read stops the queries after it; the
// platform query still answers true with what came before.
TEST_F(AmfQuery, AFailingComponentStopsTheRest) {
  struct Case {
    const char* id;
    bool createFails;  // else its capabilities fail
    const char* reason;
    const char* stop;
    size_t kept;
  };
  const Case cases[] = {
      {kDecoderAvc, true, "AMF::CreateComponent failed 1", "Query codec 27 enc 0 failed", 0},
      {kDecoderHevc, false, "AMF::GetCaps failed 1", "Query codec 173 enc 0 failed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::shared_ptr<ScriptedFactory> factory = Install();
    // All four are scripted to succeed before one is broken, so the stop can only be due to that
    // one.
    for (const char* id : {kDecoderAvc, kDecoderHevc, kEncoderAvc, kEncoderHevc}) {
      factory->components[id] = {amf::kOk, amf::kOk, amf::kAccelHardware, 4096, 2160, 4096, 2160, {}};
    }
    (c.createFails ? factory->components[c.id].create : factory->components[c.id].caps) = amf::kFail;
    llog::testing::LogCapture log;
    AmfCaps caps;
    EXPECT_TRUE(QueryAmfPlatform(&caps));
    EXPECT_EQ(caps.codecCaps.size(), c.kept);
    // With the second component failing, one capability is kept and two ids were asked for; the
    // encoders are never reached.
    EXPECT_EQ(factory->created.size(), c.kept + 1) << "nothing is asked after the failing one";
    EXPECT_TRUE(LoggedAt(log, "V", c.reason));
    EXPECT_TRUE(LoggedAt(log, "W", c.stop));
  }
}

// An encoder's bit rate property, by codec and value type.
TEST_F(AmfQuery, EncoderBitRates) {
  struct Case {
    const char* name;
    int codec;
    bool encoder;
    std::map<std::string, amf::Variant> properties;
    int64_t bitRate;
  };
  // The value becomes a signed 32-bit number. 5000000000 less 4294967296 leaves 705032704, and
  // 0xFFFFFFFF reads as -1. A flag counts as 1, digits are parsed, and other text or an empty
  // variant gives 0.
  const Case cases[] = {
      {"integer", 27, true, {{"MaxBitrate", int64_t{60000000}}}, 60000000},
      {"low 32 bits", 27, true, {{"MaxBitrate", int64_t{5000000000}}}, 705032704},
      {"negative as 32 bits", 27, true, {{"MaxBitrate", int64_t{0xFFFFFFFFLL}}}, -1},
      {"empty", 27, true, {{"MaxBitrate", amf::Variant{}}}, 0},
      {"flag", 27, true, {{"MaxBitrate", true}}, 1},
      {"number", 27, true, {{"MaxBitrate", 2.5e7}}, 25000000},
      {"digits", 27, true, {{"MaxBitrate", std::string("120000000")}}, 120000000},
      {"text", 27, true, {{"MaxBitrate", std::string("fast")}}, 0},
      {"hevc name", 173, true, {{"HevcMaxBitrate", int64_t{80000000}}}, 80000000},
      {"hevc reads no avc name", 173, true, {{"MaxBitrate", int64_t{80000000}}}, 7},
      {"decoders read none", 27, false, {{"MaxBitrate", int64_t{80000000}}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ScriptedFactory> factory = Install();
    // QueryAmfCapForCodec is called directly here, so the factory has to be started by hand;
    // otherwise creation would fail as not initialised.
    ASSERT_EQ(amf::ProcessFactory().Init(), amf::kOk);
    factory->components["component"] = {amf::kOk, amf::kOk, amf::kAccelHardware, 1, 1, 1, 1, c.properties};
    AmfCapQuery query{"component", {c.codec, c.encoder}};
    query.cap.maxBitRate = 7;  // a property that cannot be read leaves it
    // The query succeeds even when the bit rate can't be read, as in the rows that expect 7.
    ASSERT_TRUE(QueryAmfCapForCodec(factory->context.get(), &query));
    EXPECT_EQ(query.cap.maxBitRate, c.bitRate);
  }
}

}  // namespace
}  // namespace cvn
