/*
 * Chooses the hardware decoder or encoder for a codec from the CPU model, the display adapters,
 * the AMF runtime and a stored probe result. DeviceInfoManager queries CPU and adapters on first
 * use and keeps the answer, while GlobalHwaccelHint keeps the latest probe result and hands out
 * copies; each guards its state with its own mutex. The two Choose functions combine them: a valid
 * hint can forbid or steer the choice, and without one the adapters decide. The AMF runtime has to
 * be initialised through its helper before its version or factory is used.
 */
#include "av_toolbox/hwaccel_util.h"

#include <cpuid.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>

#include "amf_runtime/amf_runtime.h"
#include "display_adapters/display_adapters.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {
namespace {

// Versions are compared as plain integers. In 16-bit fields this value reads 1, 4, 0, 0, and a
// runtime that reports less is turned down by QueryAmfPlatform and CheckAmfSupport.
constexpr uint64_t kAmfVersion140 = 0x1000400000000ULL;
constexpr int kH264 = AV_CODEC_ID_H264;
constexpr int kHevc = AV_CODEC_ID_HEVC;

std::string Hex(uint64_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// The bit rate a capability property gives: its value as a signed 32-bit
// integer (an empty value 0, an integer cut to its low 32 bits, anything else
// converted to an integer first, 0 when that fails), widened again.
int64_t BitRateFrom(const amf::Variant& value) {
  if (std::holds_alternative<std::monostate>(value)) return 0;
  int64_t wide = 0;
  if (!amf::VariantToInt64(value, &wide)) return 0;
  // The cut can change the value and the sign: 0x100000005 becomes 5, and 0xFFFFFFFF becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(wide));
}

}  // namespace

std::string QsvCpuPlatformToString(QsvCpuPlatform code) {
  static const char* const kNames[] = {"UNKNOWN", "BNL", "SNB", "IVB", "SLM", "CHT",
                                       "HSW",     "BDW", "SKL", "KBL", "ICL", "Intel"};
  // The code indexes the table directly, so the names must stay in the order of the enum, and the
  // bound 11 must follow the last entry when one is added.
  return code >= 1 && code <= 11 ? kNames[code] : "UNKNOWN";
}

// Decodes the signature that CPUID leaf 1 returns in eax. The extended model supplies the high
// four bits of the model: 0x906EA has family 6, low model bits 0xE and extended bits 0x90, so the
// model is 0x9E = 158, which the table maps to kQsvKBL. Families other than 6 are reported as
// unknown.
QsvCpuPlatform QsvCpuPlatformFromCpuid(const std::string& vendor, uint32_t eax) {
  if (vendor != "GenuineIntel") return kQsvUnknown;
  const uint32_t family = (((eax >> 8) & 0xF) + ((eax >> 20) & 0xFF)) % 256;
  if (family != 6) return kQsvUnknown;
  const uint32_t model = ((eax >> 4) & 0xF) | ((eax >> 12) & 0xF0);
  static const std::map<uint32_t, QsvCpuPlatform> kModels = {
      {28, kQsvBNL}, {38, kQsvBNL}, {39, kQsvBNL}, {53, kQsvBNL}, {54, kQsvBNL},
      {42, kQsvSNB}, {45, kQsvSNB}, {58, kQsvIVB}, {62, kQsvIVB},
      {55, kQsvSLM}, {74, kQsvSLM}, {77, kQsvSLM}, {90, kQsvSLM}, {93, kQsvSLM},
      {76, kQsvCHT}, {60, kQsvHSW}, {63, kQsvHSW}, {69, kQsvHSW}, {70, kQsvHSW},
      {61, kQsvBDW}, {71, kQsvBDW}, {79, kQsvBDW}, {86, kQsvBDW},
      {78, kQsvSKL}, {94, kQsvSKL}, {142, kQsvKBL}, {158, kQsvKBL},
      {125, kQsvICL}, {126, kQsvICL}};
  auto it = kModels.find(model);
  if (it != kModels.end()) return it->second;
  LLOG(INFO) << "unknown Intel CPU model number " << model;
  // A family 6 model absent from the table still counts as Intel, not as unknown; the log line
  // gives the number to add.
  return kQsvIntel;
}

QsvCpuPlatform QueryQsvCpuPlatform() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return kQsvUnknown;
  char vendor[13] = {};
  // Leaf 0 spreads the vendor text over ebx, edx and ecx in that order. The thirteenth byte stays
  // zero and ends the string.
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return kQsvUnknown;
  return QsvCpuPlatformFromCpuid(vendor, eax);
}

std::vector<GpuDeviceInfo> QueryGpuDevices(bool onlyWithOutputs) {
  std::vector<GpuDeviceInfo> list;
  const display_adapters::Enumeration found = display_adapters::EnumerateAdapters();
  if (found.error != 0) {
    LLOG(VERBOSE) << "CreateDXGIFactory failed " << found.error;
    return list;
  }
  for (size_t i = 0; i < found.adapters.size() && i < 4; ++i) {
    const display_adapters::Adapter& adapter = found.adapters[i];
    // Stops instead of skipping, as does a failed description below. The result is therefore an
    // unbroken run from the first adapter, and an index in the list equals the adapter's index in
    // the enumeration.
    if (onlyWithOutputs && !adapter.hasOutput) break;
    GpuDeviceInfo info;
    if (!QueryDxgiAdapter(adapter, static_cast<int>(i), &info)) break;
    list.push_back(info);
  }
  return list;
}

// Writes to the record only after the description is known to be readable, so a false result
// leaves it unchanged.
bool QueryDxgiAdapter(const display_adapters::Adapter& adapter, int index, GpuDeviceInfo* record) {
  if (adapter.descriptionError != 0) {
    LLOG(VERBOSE) << "IDXGIAdapter::GetDesc " << index << " failed " << adapter.descriptionError;
    return false;
  }
  record->description = adapter.description.substr(0, 127);
  record->vendorId = adapter.vendorId;
  record->deviceId = adapter.deviceId;
  // Stored in megabytes, the unit in which the decoder choice tests for 4096: 2147483648 bytes
  // become 2048.
  record->dedicatedVideoMemory = static_cast<double>(adapter.dedicatedVideoMemory) / 1024 / 1024;
  record->sharedSystemMemory = static_cast<double>(adapter.sharedSystemMemory) / 1024 / 1024;
  return true;
}

DeviceInfoManager& DeviceInfoManager::Get() {
  static DeviceInfoManager manager;
  return manager;
}

// Takes no lock itself. The getters call it with mutex_ held, and locking that non-recursive mutex
// again here would deadlock.
void DeviceInfoManager::InitHardwareDeviceInfo() {
  if (initialised_) return;
  PerformanceTrackingObj timer("QueryGpuDevices");
  // Set before the query, so a failed one isn't repeated: the adapter list then stays empty until
  // a test hook changes it.
  initialised_ = true;
  platform_ = QueryQsvCpuPlatform();
  const auto start = std::chrono::steady_clock::now();
  std::vector<GpuDeviceInfo> gpus = QueryGpuDevices(false);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (ms > 100) LLOG(WARNING) << "QueryGpuDevices slow, cost: " << ms << "ms";
  // The CPU platform has already been stored by now, so GetQsvCpuPlatform still gives a real
  // answer when no adapter is found.
  if (gpus.empty()) {
    LLOG(WARNING) << "Query GPU devices info failed";
    return;
  }
  if (platform_ != 0) LLOG(INFO) << "Intel CPU: " << QsvCpuPlatformToString(platform_);
  LLOG(INFO) << "GPU Devices: " << gpus.size();
  for (size_t i = 0; i < gpus.size(); ++i) {
    LLOG(INFO) << i << " Desc: " << gpus[i].description << " DeviceId: " << gpus[i].deviceId
               << " Dedicated: " << gpus[i].dedicatedVideoMemory << "MB"
               << " Shared: " << gpus[i].sharedSystemMemory << "MB";
  }
  gpus_ = std::move(gpus);
}

// The pointer leads into gpus_ and outlives the lock. That holds because the list is filled once
// and afterwards replaced or cleared by the two test hooks alone, which invalidate pointers handed
// out earlier.
const GpuDeviceInfo* DeviceInfoManager::GetFirstGpu() {
  std::lock_guard<std::mutex> lock(mutex_);
  InitHardwareDeviceInfo();
  return gpus_.empty() ? nullptr : &gpus_.front();
}

// Returns the first match in enumeration order, so with two adapters of one vendor the later one
// isn't seen. The pointer has the same lifetime as the one from GetFirstGpu.
const GpuDeviceInfo* DeviceInfoManager::FindGpuByVendor(uint32_t vendorId) {
  std::lock_guard<std::mutex> lock(mutex_);
  InitHardwareDeviceInfo();
  for (const GpuDeviceInfo& gpu : gpus_) {
    if (gpu.vendorId == vendorId) return &gpu;
  }
  return nullptr;
}

QsvCpuPlatform DeviceInfoManager::GetQsvCpuPlatform() {
  std::lock_guard<std::mutex> lock(mutex_);
  InitHardwareDeviceInfo();
  return platform_;
}

bool DeviceInfoManager::HasNvidiaGpu() { return FindGpuByVendor(kVendorNvidia) != nullptr; }
bool DeviceInfoManager::HasAmdGpu() { return FindGpuByVendor(kVendorAmd) != nullptr; }

// Looks at the first adapter alone: a machine that lists an NVIDIA card before its Intel graphics
// gives false.
bool DeviceInfoManager::IsFirstGpuIntel() {
  const GpuDeviceInfo* first = GetFirstGpu();
  return first != nullptr && first->vendorId == kVendorIntel;
}

void DeviceInfoManager::InstallForTesting(QsvCpuPlatform platform, std::vector<GpuDeviceInfo> gpus) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Marks the query as done, so the getters return the installed data and don't ask the real
  // hardware.
  initialised_ = true;
  platform_ = platform;
  gpus_ = std::move(gpus);
}

void DeviceInfoManager::ResetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  initialised_ = false;
  platform_ = kQsvUnknown;
  gpus_.clear();
}

uint32_t GetFirstGpuVendorId() {
  const GpuDeviceInfo* first = DeviceInfoManager::Get().GetFirstGpu();
  // Zero stands for no adapter, so callers need no separate test for an empty list.
  return first != nullptr ? first->vendorId : 0;
}

std::string GetFirstGpuDescription() {
  const GpuDeviceInfo* first = DeviceInfoManager::Get().GetFirstGpu();
  return first != nullptr ? first->description : std::string();
}

std::string GpuVendorToString(uint32_t vendorId) {
  switch (vendorId) {
    case kVendorNvidia: return "NVIDIA";
    case kVendorAmd: return "AMD";
    case kVendorIntel: return "INTEL";
    default: return "unknown";
  }
}

std::shared_ptr<display_adapters::Device> CreateD3D11DeviceWithAdapter(uint32_t vendorId) {
  if (vendorId != kVendorAmd && vendorId != kVendorNvidia && vendorId != kVendorIntel) {
    LLOG(VERBOSE) << "invalid argument";
    return nullptr;
  }
  const display_adapters::Enumeration found = display_adapters::EnumerateAdapters();
  if (found.error != 0) {
    LLOG(VERBOSE) << "CreateDXGIFactory failed " << found.error;
    return nullptr;
  }
  for (size_t i = 0; i < found.adapters.size() && i < 4; ++i) {
    const display_adapters::Adapter& adapter = found.adapters[i];
    // An adapter without a readable description is passed over here, whereas QueryGpuDevices ends
    // its list at one.
    if (adapter.descriptionError != 0 || adapter.vendorId != vendorId) continue;
    auto device = display_adapters::CreateD3D11Device(static_cast<int>(i));
    if (!device) LLOG(VERBOSE) << "create d3d11 device failed";
    // Returns even when creation failed: a second adapter of the same vendor isn't tried, and the
    // caller gets null.
    return device;
  }
  return nullptr;
}

std::string D3DFeatureLevelToString(int level) {
  switch (level) {
    case 0xB000: return "11.0";
    case 0xB100: return "11.1";
    case 0xC000: return "12.0";
    case 0xC100: return "12.1";
    default: return "older than 11.0";
  }
}

std::string AmfAccelTypeToString(int32_t type) {
  switch (type) {
    case 0: return "Hardware-accel";
    case 1: return "GPU-accel";
    case 2: return "Not accelerated (software)";
    case -1: return "Not supported";
    default: return "unknown";
  }
}

std::string AmfCapsToString(const AmfCaps& caps) {
  std::string text = "AMF version: " + Hex(caps.amfVersion) + "\n";
  // Version 0 means there is no runtime to describe, so the text ends after its first line.
  if (caps.amfVersion == 0) return text;
  for (const AmfCodecCap& cap : caps.codecCaps) {
    text += std::string(cap.encoder ? "encoder-" : "decoder-") +
            avcodec_get_name(static_cast<AVCodecID>(cap.codecID)) + " " +
            AmfAccelTypeToString(cap.amfAccelType) + " maxWidth " + std::to_string(cap.maxWidth) +
            " maxHeight " + std::to_string(cap.maxHeight) + "\n";
  }
  return text;
}

// Takes the component name, codec and direction from the query and writes the limits back into its
// cap. The factory must already be initialised; a null one is reported like a failed creation. The
// component lives for this call only.
bool QueryAmfCapForCodec(amf::Context* context, AmfCapQuery* query) {
  amf::Factory* factory = amf::ProcessFactory().GetFactory();
  std::shared_ptr<amf::Component> component;
  const amf::Result created =
      factory != nullptr ? factory->CreateComponent(context, query->componentId, &component) : amf::kNotInitialized;
  if (created != amf::kOk || !component) {
    LLOG(VERBOSE) << "AMF::CreateComponent failed " << created;
    return false;
  }
  std::shared_ptr<amf::Caps> caps;
  amf::Result result = component->GetCaps(&caps);
  // The side that carries the compressed stream: a decoder's input, an
  // encoder's output.
  std::shared_ptr<amf::IOCaps> side;
  if (result == amf::kOk && caps) {
    result = query->cap.encoder ? caps->GetOutputCaps(&side) : caps->GetInputCaps(&side);
  }
  if (result != amf::kOk || !caps || !side) {
    LLOG(VERBOSE) << "AMF::GetCaps failed " << result;
    return false;
  }
  int32_t minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
  side->GetWidthRange(&minWidth, &maxWidth);
  side->GetHeightRange(&minHeight, &maxHeight);
  if (query->cap.encoder) {
    amf::Variant value;
    // The two encoders publish their limit under different property names. A missing property
    // isn't a failure: maxBitRate just keeps the value it had.
    const char* property = query->cap.codecID == kH264 ? "MaxBitrate" : "HevcMaxBitrate";
    if (caps->GetProperty(property, &value) == amf::kOk) query->cap.maxBitRate = BitRateFrom(value);
  }
  query->cap.amfAccelType = caps->GetAccelerationType();
  query->cap.maxWidth = maxWidth;
  query->cap.maxHeight = maxHeight;
  return true;
}

// Clears the old codec list first, but stores the version before testing it, so a caller can still
// see which runtime was refused. True means that the runtime and context came up; the codec list
// may be empty even then.
bool QueryAmfPlatform(AmfCaps* caps) {
  PerformanceTrackingObj timer("QueryAmdCodecCapacity");
  caps->codecCaps.clear();
  amf::AMFFactoryHelper& helper = amf::ProcessFactory();
  const amf::Result init = helper.Init();
  if (init != amf::kOk) {
    LLOG(VERBOSE) << "AMF::InitFactory failed " << init;
    return false;
  }
  const uint64_t version = helper.AMFQueryVersion();
  caps->amfVersion = version;
  LLOG(INFO) << "AMFQueryVersion: " << Hex(version);
  if (version < kAmfVersion140) {
    LLOG(WARNING) << "AMFVersion " << version << " does not support";
    return false;
  }
  std::shared_ptr<amf::Context> context;
  const amf::Result created = helper.GetFactory()->CreateContext(&context);
  if (created != amf::kOk || !context) {
    LLOG(VERBOSE) << "AMF::CreateContext failed " << created;
    return false;
  }
  std::shared_ptr<display_adapters::Device> device = CreateD3D11DeviceWithAdapter(kVendorAmd);
  // A missing device isn't fatal: a null one is passed on, and the result of InitDX11 decides.
  if (!device) LLOG(WARNING) << "create d3d11 device from adapter failed, InitDx11 with device=nullptr";
  const amf::Result initialised = context->InitDX11(device.get(), amf::AMF_DX11_0);
  if (initialised != amf::kOk) {
    LLOG(VERBOSE) << "AMF::InitDX11 failed " << initialised;
    return false;
  }
  // The order matters because the loop stops at the first failed query: a failing H.264 encoder,
  // for example, keeps both decoders in the list but leaves the HEVC encoder unasked.
  static const AmfCapQuery kComponents[] = {
      {"AMFVideoDecoderUVD_H264_AVC", {kH264, false}},
      {"AMFVideoDecoderHW_H265_HEVC", {kHevc, false}},
      {"AMFVideoEncoderVCE_AVC", {kH264, true}},
      {"AMFVideoEncoderHW_HEVC", {kHevc, true}},
  };
  // Taken by value, since the query writes its findings into the entry and the table is constant
  // and shared by later calls.
  for (AmfCapQuery query : kComponents) {
    if (!QueryAmfCapForCodec(context.get(), &query)) {
      LLOG(WARNING) << "Query codec " << query.cap.codecID << " enc " << (query.cap.encoder ? 1 : 0) << " failed";
      break;
    }
    // A component that works without hardware acceleration is left out of the list, but does not
    // end the loop.
    if (query.cap.amfAccelType == amf::kAccelHardware) {
      caps->codecCaps.push_back(query.cap);
    } else {
      LLOG(INFO) << "disable codec: " << query.cap.codecID << " enc: " << (query.cap.encoder ? 1 : 0)
                 << " AMF_ACCELERATION_TYPE:" << query.cap.amfAccelType;
    }
  }
  // The device and the context go with this scope, the components went with
  // their queries.
  return true;
}

// Relies on the enum values rising with the CPU generation: H.264 is accepted from kQsvHSW on and
// HEVC from kQsvSKL on. Codecs other than these two are refused whatever the CPU.
bool CheckQSVSupport(int codecId) {
  const QsvCpuPlatform platform = DeviceInfoManager::Get().GetQsvCpuPlatform();
  if (codecId == kH264 && platform >= kQsvHSW) return true;
  if (codecId == kHevc && platform >= kQsvSKL) return true;
  LLOG(WARNING) << "Intel CPU: " << QsvCpuPlatformToString(platform) << " not support codec "
                << codecId;
  return false;
}

std::string HWVideoAccelTypeToString(int type) {
  switch (type) {
    case kHwaccelCuda: return "CUDA";
    case kHwaccelD3D11VA: return "D3D11VA";
    case kHwaccelDXVA2: return "DXVA2";
    case kHwaccelQsv: return "QSV";
    case kHwaccelAmf: return "AMF";
    default: return "UNKNOWN-" + std::to_string(type);
  }
}

// The match is exact, so "cuda" in lower case gives kHwaccelNone, as does the "UNKNOWN-" text that
// HWVideoAccelTypeToString makes for other values.
HWVideoAccelType HWVideoAccelTypeFromString(const std::string& text) {
  if (text == "CUDA") return kHwaccelCuda;
  if (text == "D3D11VA") return kHwaccelD3D11VA;
  if (text == "DXVA2") return kHwaccelDXVA2;
  if (text == "QSV") return kHwaccelQsv;
  if (text == "AMF") return kHwaccelAmf;
  return kHwaccelNone;
}

AVHWDeviceType HWVideoAccelTypeToAVHWDeviceType(int type) {
  switch (type) {
    case kHwaccelCuda: return AV_HWDEVICE_TYPE_CUDA;
    case kHwaccelD3D11VA: return AV_HWDEVICE_TYPE_D3D11VA;
    case kHwaccelDXVA2: return AV_HWDEVICE_TYPE_DXVA2;
    case kHwaccelQsv: return AV_HWDEVICE_TYPE_QSV;
    // AMF also ends up here, so a caller that gets NONE can't conclude that there is no
    // acceleration.
    default: return AV_HWDEVICE_TYPE_NONE;
  }
}

GlobalHwaccelHint& GlobalHwaccelHint::Get() {
  static GlobalHwaccelHint hint;
  return hint;
}

// Replaces any earlier result as a whole. The hint then stays valid until ClearForTesting, and
// threads that already took a copy go on with the old one.
void GlobalHwaccelHint::UpdataProbeHint(const ProbeResult& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  valid_ = true;
  result_ = r;
  LLOG(INFO) << "UpdataProbeHint:";
  LLOG(INFO) << "hasOpenGL: " << r.hasOpenGL;
  LLOG(INFO) << "zeroCopyRender: " << r.zeroCopyRender;
  LLOG(INFO) << "disableHwaccelDecoder: " << r.disableHwaccelDecoder;
  LLOG(INFO) << "disableHwaccelDecoderH265: " << r.disableHwaccelDecoderH265;
  LLOG(INFO) << "disableHwaccelEncoder: " << r.disableHwaccelEncoder;
  LLOG(INFO) << "disableHwaccelEncoderH265: " << r.disableHwaccelEncoderH265;
  LLOG(INFO) << "decoderHwaccel: " << HWVideoAccelTypeToString(r.decoderHwaccel);
  LLOG(INFO) << "decoderHwaccelH265: " << HWVideoAccelTypeToString(r.decoderHwaccelH265);
  LLOG(INFO) << "encoderHwaccel: " << HWVideoAccelTypeToString(r.encoderHwaccel);
  LLOG(INFO) << "encoderHwaccelH265: " << HWVideoAccelTypeToString(r.encoderHwaccelH265);
  if (r.amfVersion != 0) LLOG(INFO) << AmfCapsToString(AmfCaps{r.amfVersion, r.amfCodecCaps});
}

// Copies under the lock, so the caller works on a consistent snapshot. Without a hint the output
// isn't touched.
bool GlobalHwaccelHint::GetProbeHint(ProbeResult* result) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (valid_) *result = result_;
  return valid_;
}

void GlobalHwaccelHint::ClearForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  valid_ = false;
  result_ = ProbeResult();
}

uint64_t QueryAmfVerion() {
  // Without an AMD adapter the runtime isn't loaded at all.
  if (!DeviceInfoManager::Get().HasAmdGpu()) return 0;
  ProbeResult hint;
  // A valid hint wins over the runtime, even when its version is 0. It is looked up on each call,
  // so a hint that arrives after the query below still takes effect.
  if (GlobalHwaccelHint::Get().GetProbeHint(&hint)) return hint.amfVersion;
  static std::once_flag once;
  static uint64_t version = 0;
  // The runtime is asked once per process. If its initialisation fails, version keeps its 0, and
  // later calls without a hint return that without trying again.
  std::call_once(once, [] {
    amf::AMFFactoryHelper& helper = amf::ProcessFactory();
    const amf::Result result = helper.Init();
    if (result != amf::kOk) {
      LLOG(VERBOSE) << "AMF::InitFactory failed " << result;
      return;
    }
    version = helper.AMFQueryVersion();
    LLOG(INFO) << "AMF version: " << Hex(version);
  });
  return version;
}

bool CheckAmfSupport() {
  const uint64_t version = QueryAmfVerion();
  if (version >= kAmfVersion140) return true;
  LLOG(WARNING) << "amf version: " << Hex(version) << " not support.";
  return false;
}

// Types other than AMF pass unchecked. With a hint, the first entry for this codec and direction
// decides, and a codec without an entry is refused; without a hint, fixed limits apply.
bool CheckAMFSizeSupport(int type, int codecId, bool encoder, int width, int height) {
  if (type != kHwaccelAmf) return true;
  ProbeResult hint;
  if (GlobalHwaccelHint::Get().GetProbeHint(&hint)) {
    for (const AmfCodecCap& cap : hint.amfCodecCaps) {
      if (cap.codecID != codecId || cap.encoder != encoder) continue;
      if (width > cap.maxWidth || height > cap.maxHeight) {
        LLOG(INFO) << "capacity check failed for codec: " << codecId << " isEncoder: " << encoder
                   << " size(" << width << "x" << height << ")";
        return false;
      }
      return true;
    }
    LLOG(INFO) << "no capacity found for codec: " << codecId << " isEncoder: " << encoder;
    return false;
  }
  // These assumed limits differ by direction: 3840x2160 is refused for encoding, since 2160
  // exceeds 2048, but accepted for decoding, where the height may reach 3840.
  if (encoder && (width > 4096 || height > 2048)) {
    LLOG(INFO) << "no encoder capacity found, we assume size(" << width << "x" << height
               << ") not support";
    return false;
  }
  if (!encoder && (width > 4096 || height > 3840)) {
    LLOG(INFO) << "no decoder capacity found, we assume size(" << width << "x" << height
               << ") not support";
    return false;
  }
  return true;
}

// The picture size and the flag have no influence on the choice. NVIDIA is considered first; after
// that the vendor of the selected adapter decides, provided that it has enough memory.
HWVideoAccelType ChooseHwaccelDecoderImpl(int codecId, int, int, bool) {
  DeviceInfoManager& inventory = DeviceInfoManager::Get();
  ProbeResult hint;
  const bool valid = GlobalHwaccelHint::Get().GetProbeHint(&hint);
  const bool nvidia = inventory.HasNvidiaGpu();
  const GpuDeviceInfo* gpu = inventory.GetFirstGpu();
  const uint32_t hinted = codecId == kH264 ? hint.decoderHwaccel
                          : codecId == kHevc ? hint.decoderHwaccelH265
                                             : kHwaccelNone;
  // A probe that settled on QSV although an NVIDIA card is present means the Intel adapter must be
  // judged, not whichever comes first. If the list has no Intel adapter, gpu becomes null and the
  // next test ends the choice.
  if (valid && nvidia && (codecId == kH264 || codecId == kHevc) && hinted == kHwaccelQsv) {
    LLOG(WARNING) << "device contains both nvidia and intel graphic card, but N card not support "
                     "video decoding";
    gpu = inventory.FindGpuByVendor(kVendorIntel);
  }
  if (gpu == nullptr) {
    LLOG(WARNING) << "No GPU device info";
    return kHwaccelNone;
  }
  // Integrated graphics have little memory of their own, so the shared part counts too: 128 MB
  // dedicated and 2048 MB shared make 2176 MB, which fails the test for 4096 below.
  const double memory = gpu->dedicatedVideoMemory + gpu->sharedSystemMemory;
  bool skipCuda = false;
  if (valid) {
    if ((codecId == kH264 && hint.disableHwaccelDecoder) ||
        (codecId == kHevc && hint.disableHwaccelDecoderH265)) {
      LLOG(WARNING) << "decoder hwaccel disabled as probe";
      return kHwaccelNone;
    }
    // A hint that names something other than CUDA for this codec rules CUDA out. For codecs other
    // than H.264 and HEVC the flag stays false, so an NVIDIA machine gets CUDA for them.
    skipCuda = nvidia && ((codecId == kH264 && hint.decoderHwaccel != kHwaccelCuda) ||
                          (codecId == kHevc && hint.decoderHwaccelH265 != kHwaccelCuda));
  } else {
    LLOG(INFO) << "no HwaccelHint exist. we choose decoder based on gpu info.";
  }
  // Comes before the memory test, which therefore doesn't apply to CUDA.
  if (nvidia && !skipCuda) return kHwaccelCuda;
  if (memory < 4096.0) {
    LLOG(VERBOSE) << "we require 4GB gpu memory for intel/amd decoder, as they may use share memory";
    return kHwaccelNone;
  }
  if (gpu->vendorId == kVendorIntel && CheckQSVSupport(codecId)) return kHwaccelQsv;
  // AMD adapters decode through D3D11VA, yet the AMF runtime version still serves as the
  // condition.
  if (gpu->vendorId == kVendorAmd && CheckAmfSupport()) return kHwaccelD3D11VA;
  return kHwaccelNone;
}

HWVideoAccelType ChooseHwaccelEncoderImpl(int codecId) {
  ProbeResult hint;
  DeviceInfoManager& inventory = DeviceInfoManager::Get();
  if (!GlobalHwaccelHint::Get().GetProbeHint(&hint)) {
    LLOG(INFO) << "global hwaccel hint invalid or not set";
    // Without a hint the order is NVIDIA, AMD, Intel. The first two may sit anywhere in the
    // adapter list, while Intel has to be the first adapter.
    if (inventory.HasNvidiaGpu()) return kHwaccelCuda;
    if (inventory.HasAmdGpu() && CheckAmfSupport()) return kHwaccelAmf;
    if (inventory.IsFirstGpuIntel() && CheckQSVSupport(codecId)) return kHwaccelQsv;
    return kHwaccelNone;
  }
  if ((codecId == kH264 && hint.disableHwaccelEncoder) ||
      (codecId == kHevc && hint.disableHwaccelEncoderH265)) {
    LLOG(WARNING) << "encoder hwaccel disabled as probe";
    return kHwaccelNone;
  }
  uint32_t type = kHwaccelNone;
  if (codecId == kH264) {
    type = hint.encoderHwaccel;
  } else if (codecId == kHevc) {
    type = hint.encoderHwaccelH265;
  } else {
    return kHwaccelNone;
  }
  // A hinted type isn't replaced by another when its check fails: a hint for AMF with too old a
  // runtime gives kHwaccelNone, even if QSV would work. CUDA is taken from the hint without a
  // further check.
  if (type == kHwaccelCuda) return kHwaccelCuda;
  if (type == kHwaccelAmf && CheckAmfSupport()) return kHwaccelAmf;
  if (type == kHwaccelQsv && CheckQSVSupport(codecId)) return kHwaccelQsv;
  return kHwaccelNone;
}

}  // namespace cvn
