// GPU inventory, vendor capability checks and the choice of hardware
// decoders and encoders from the probe's hint.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

namespace amf {
class Context;
}

namespace display_adapters {
struct Adapter;
struct Device;
}

namespace cvn {

constexpr uint32_t kVendorNvidia = 0x10DE;
constexpr uint32_t kVendorAmd = 0x1002;
constexpr uint32_t kVendorIntel = 0x8086;

struct GpuDeviceInfo {
  std::string description;
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  double dedicatedVideoMemory = 0;  // MB
  double sharedSystemMemory = 0;    // MB
};

// Intel CPU generations as Quick Sync support follows them.
using QsvCpuPlatform = int;
enum : int {
  kQsvUnknown = 0, kQsvBNL = 1, kQsvSNB = 2, kQsvIVB = 3, kQsvSLM = 4, kQsvCHT = 5,
  kQsvHSW = 6, kQsvBDW = 7, kQsvSKL = 8, kQsvKBL = 9, kQsvICL = 10, kQsvIntel = 11,
};
std::string QsvCpuPlatformToString(QsvCpuPlatform code);
// From the CPUID vendor text and leaf 1's EAX.
QsvCpuPlatform QsvCpuPlatformFromCpuid(const std::string& vendor, uint32_t eax);
QsvCpuPlatform QueryQsvCpuPlatform();

// The display adapters found through the graphics runtime (at most four).
std::vector<GpuDeviceInfo> QueryGpuDevices(bool onlyWithOutputs);
// Fills `record` from one listed adapter (`index` names it in the log);
// false when its description could not be read.
bool QueryDxgiAdapter(const display_adapters::Adapter& adapter, int index, GpuDeviceInfo* record);

class DeviceInfoManager {
 public:
  static DeviceInfoManager& Get();

  const GpuDeviceInfo* GetFirstGpu();
  const GpuDeviceInfo* FindGpuByVendor(uint32_t vendorId);
  QsvCpuPlatform GetQsvCpuPlatform();
  bool HasNvidiaGpu();
  bool HasAmdGpu();
  bool IsFirstGpuIntel();

  // Tests replace the inventory, or make the next accessor query again.
  void InstallForTesting(QsvCpuPlatform platform, std::vector<GpuDeviceInfo> gpus);
  void ResetForTesting();

 private:
  DeviceInfoManager() = default;
  void InitHardwareDeviceInfo();  // caller holds mutex_

  std::mutex mutex_;
  QsvCpuPlatform platform_ = kQsvUnknown;
  std::vector<GpuDeviceInfo> gpus_;
  bool initialised_ = false;
};

uint32_t GetFirstGpuVendorId();
std::string GetFirstGpuDescription();
std::string GpuVendorToString(uint32_t vendorId);
// A Direct3D 11 device on the first adapter of the vendor; null when there is none.
std::shared_ptr<display_adapters::Device> CreateD3D11DeviceWithAdapter(uint32_t vendorId);
std::string D3DFeatureLevelToString(int level);

// What the AMD media runtime reports for one codec in one direction.
struct AmfCodecCap {
  int32_t codecID = 0;
  bool encoder = false;
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  int32_t amfAccelType = -1;
  int64_t maxBitRate = 0;
};

struct AmfCaps {
  uint64_t amfVersion = 0;
  std::vector<AmfCodecCap> codecCaps;
};

// One component to ask the runtime about: its codec, direction and
// component id in `cap` and `componentId`; what the runtime answers fills the
// rest of `cap` (acceleration type -1, sizes and bit rate 0 until then).
struct AmfCapQuery {
  std::string componentId;
  AmfCodecCap cap;
};

std::string AmfAccelTypeToString(int32_t type);
std::string AmfCapsToString(const AmfCaps& caps);
// Loads the runtime and reads its codecs' limits; false when it is missing,
// older than 1.4 or gives no context for Direct3D 11.
bool QueryAmfPlatform(AmfCaps* caps);
// Reads one component's acceleration type, largest size and (encoders) bit
// rate through the loaded runtime's factory; false when the component or its
// capabilities cannot be had.
bool QueryAmfCapForCodec(amf::Context* context, AmfCapQuery* query);
bool CheckQSVSupport(int codecId);

enum HWVideoAccelType : uint32_t {
  kHwaccelNone = 0,
  kHwaccelCuda = 1,
  kHwaccelD3D11VA = 2,
  kHwaccelDXVA2 = 3,
  kHwaccelQsv = 4,
  kHwaccelAmf = 5,
};
std::string HWVideoAccelTypeToString(int type);
HWVideoAccelType HWVideoAccelTypeFromString(const std::string& text);
AVHWDeviceType HWVideoAccelTypeToAVHWDeviceType(int type);

// The hardware-acceleration probe's outcome.
struct ProbeResult {
  bool hasOpenGL = true;
  bool zeroCopyRender = true;
  bool disableHwaccelDecoder = false;
  bool disableHwaccelDecoderH265 = false;
  bool disableHwaccelEncoder = false;
  bool disableHwaccelEncoderH265 = false;
  bool vulkanAccelSupport = false;
  uint32_t decoderHwaccel = kHwaccelNone;
  uint32_t decoderHwaccelH265 = kHwaccelNone;
  uint32_t encoderHwaccel = kHwaccelNone;
  uint32_t encoderHwaccelH265 = kHwaccelNone;
  uint64_t amfVersion = 0;
  std::vector<AmfCodecCap> amfCodecCaps;
  bool encoderFullRange = false;
  bool encoderH265FullRange = false;
};

class GlobalHwaccelHint {
 public:
  static GlobalHwaccelHint& Get();
  void UpdataProbeHint(const ProbeResult& result);
  // A copy of the hint when one was given; false leaves `result` as it is.
  bool GetProbeHint(ProbeResult* result);
  void ClearForTesting();

 private:
  GlobalHwaccelHint() = default;
  std::mutex mutex_;
  bool valid_ = false;
  ProbeResult result_;
};

uint64_t QueryAmfVerion();
bool CheckAmfSupport();
bool CheckAMFSizeSupport(int type, int codecId, bool encoder, int width, int height);
HWVideoAccelType ChooseHwaccelDecoderImpl(int codecId, int width, int height, bool flag);
HWVideoAccelType ChooseHwaccelEncoderImpl(int codecId);

// A hardware device or frames context shared between codecs: holds its own
// reference to the buffer.
class HwaccelContext {
 public:
  explicit HwaccelContext(AVBufferRef* buffer) : buffer_(av_buffer_ref(buffer)) {}
  ~HwaccelContext() { av_buffer_unref(&buffer_); }
  HwaccelContext(const HwaccelContext&) = delete;
  HwaccelContext& operator=(const HwaccelContext&) = delete;
  AVBufferRef* buffer() const { return buffer_; }

 private:
  AVBufferRef* buffer_;
};

}  // namespace cvn
