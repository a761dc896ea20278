// The system media runtime's media types and transforms, as far as the AAC
// codecs negotiate formats with them. The runtime does not exist here: tests
// script transforms of their own and install them as the platform's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace media_foundation {

using HRESULT = int32_t;
constexpr HRESULT kOk = 0;
constexpr HRESULT kNotImplemented = int32_t(0x80004001);
constexpr HRESULT kFail = int32_t(0x80004005);
constexpr HRESULT kNoMoreTypes = int32_t(0xC00D36B9);
constexpr HRESULT kTypeNotSet = int32_t(0xC00D6D60);
constexpr HRESULT kAttributeNotFound = int32_t(0xC00D36E6);
constexpr HRESULT kNotAccepting = int32_t(0xC00D36B5);
constexpr HRESULT kNeedMoreInput = int32_t(0xC00D6D72);
constexpr HRESULT kStreamChange = int32_t(0xC00D6D61);

enum class Message { kBeginStreaming, kStartOfStream, kEndOfStream, kDrain, kFlush };

// A block of bytes with a current length.
class MediaBuffer {
 public:
  explicit MediaBuffer(uint32_t maxLength) : bytes_(maxLength) {}
  HRESULT Lock(uint8_t** data, uint32_t* maxLength, uint32_t* currentLength);
  HRESULT Unlock() { return kOk; }
  HRESULT SetCurrentLength(uint32_t length);
  HRESULT GetCurrentLength(uint32_t* length) const;
  HRESULT GetMaxLength(uint32_t* length) const;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t current_ = 0;
};

using MediaBufferPtr = std::shared_ptr<MediaBuffer>;

// Buffers with a time and a duration in units of 100 ns.
class Sample {
 public:
  HRESULT AddBuffer(const MediaBufferPtr& buffer);
  HRESULT GetBufferByIndex(uint32_t index, MediaBufferPtr* buffer) const;
  HRESULT RemoveAllBuffers();
  HRESULT ConvertToContiguousBuffer(MediaBufferPtr* buffer);
  HRESULT GetTotalLength(uint32_t* length) const;
  HRESULT SetSampleTime(int64_t time);
  HRESULT GetSampleTime(int64_t* time) const;
  HRESULT SetSampleDuration(int64_t duration);
  HRESULT GetSampleDuration(int64_t* duration) const;

 private:
  std::vector<MediaBufferPtr> buffers_;
  int64_t time_ = -1;
  int64_t duration_ = -1;
  bool timed_ = false;
  bool hasDuration_ = false;
};

using SamplePtr = std::shared_ptr<Sample>;

HRESULT CreateSample(SamplePtr* sample);
HRESULT CreateMemoryBuffer(uint32_t maxLength, MediaBufferPtr* buffer);

enum class Guid { kAudio, kAAC, kPCM, kFloat };

enum class Attribute {
  kMajorType,
  kSubtype,
  kSamplesPerSecond,
  kNumChannels,
  kBitsPerSample,
  kAvgBytesPerSecond,
  kChannelMask,
  kAllSamplesIndependent,
  kAacPayloadType,
  kUserData,
};

class MediaType {
 public:
  HRESULT GetUINT32(Attribute key, uint32_t* value) const;
  HRESULT GetGUID(Attribute key, Guid* value) const;
  bool HasItem(Attribute key) const;
  HRESULT GetBlobSize(Attribute key, uint32_t* size) const;
  HRESULT GetBlob(Attribute key, std::vector<uint8_t>* value) const;
  void SetUINT32(Attribute key, uint32_t value) { numbers_[key] = value; }
  void SetGUID(Attribute key, Guid value) { guids_[key] = value; }
  void SetBlob(Attribute key, std::vector<uint8_t> value) { blobs_[key] = std::move(value); }

 private:
  std::map<Attribute, uint32_t> numbers_;
  std::map<Attribute, Guid> guids_;
  std::map<Attribute, std::vector<uint8_t>> blobs_;
};

using MediaTypePtr = std::shared_ptr<MediaType>;

class Transform {
 public:
  virtual ~Transform() = default;
  virtual HRESULT GetStreamIDs(uint32_t* input, uint32_t* output) = 0;
  virtual HRESULT GetInputAvailableType(uint32_t stream, uint32_t index, MediaTypePtr* type) = 0;
  virtual HRESULT GetOutputAvailableType(uint32_t stream, uint32_t index, MediaTypePtr* type) = 0;
  virtual HRESULT SetInputType(uint32_t stream, const MediaTypePtr& type) = 0;
  virtual HRESULT SetOutputType(uint32_t stream, const MediaTypePtr& type) = 0;
  virtual HRESULT GetOutputCurrentType(uint32_t stream, MediaTypePtr* type) = 0;
  // The size one output buffer must have.
  virtual HRESULT GetOutputStreamInfo(uint32_t stream, uint32_t* bufferSize) = 0;
  virtual HRESULT ProcessMessage(Message message) = 0;
  virtual HRESULT ProcessInput(uint32_t stream, const SamplePtr& sample) = 0;
  // Fills the caller's sample.
  virtual HRESULT ProcessOutput(uint32_t stream, const SamplePtr& sample) = 0;
};

using TransformPtr = std::shared_ptr<Transform>;
// Makes a transform, or null when activation fails.
using TransformActivate = std::function<TransformPtr()>;

// The runtime's transforms for AAC, in its preferred order; an empty list
// where there is no runtime.
HRESULT EnumAacTransforms(bool decoder, std::vector<TransformActivate>* out);
HRESULT CreateMediaType(MediaTypePtr* type);

// Tests stand a scripted runtime in: its library loads, its start-up answers
// `startup`, and these transforms are enumerated.
void InstallRuntimeForTesting(HRESULT startup, std::vector<TransformActivate> decoders,
                              std::vector<TransformActivate> encoders);

}  // namespace media_foundation
