#include "editor2/codec/MFCodec.h"

#include "llog/llog.h"
#include "media_foundation/mf_library.h"

namespace cvn {
namespace {

const char* const kEntryPointNames[6] = {"MFStartup",       "MFShutdown", "MFCreateMemoryBuffer",
                                         "MFCreateSample",  "MFCreateMediaType", "MFTEnumEx"};

// Opens only once the runtime is bound; its transforms are not reached here.
int OpenAAC(const std::shared_ptr<AVCodecContext>& context) {
  if (!GetMFInstance().available) {
    LLOG(VERBOSE) << "media foundation is not available";
    return AVERROR_EXTERNAL;
  }
  if (!context || context->codec_id != AV_CODEC_ID_AAC) {
    LLOG(VERBOSE) << "invalid codec context, non aac";
    return AVERROR(EINVAL);
  }
  return AVERROR_EXTERNAL;
}

}  // namespace

MFInstance::MFInstance() {
  module = media_foundation::LoadPlatformLibrary("mfplat.dll");
  if (module == nullptr) {
    LLOG(VERBOSE) << "mfplat.dll is not available";
    return;
  }
  for (int i = 0; i < 6; ++i) {
    entryPoints[i] = media_foundation::GetEntryPoint(module, kEntryPointNames[i]);
    if (entryPoints[i] == nullptr) {
      LLOG(VERBOSE) << "load: " << kEntryPointNames[i] << " failed";
      return;
    }
  }
}

MFInstance::~MFInstance() {
  if (module != nullptr) media_foundation::FreePlatformLibrary(module);
}

MFInstance& GetMFInstance() {
  static MFInstance instance;
  return instance;
}

MFDecoder::MFDecoder(const std::shared_ptr<AVCodecContext>& context) : context_(context) {
  LLOG(INFO) << "create media foundation decoder";
}
MFDecoder::~MFDecoder() { LLOG(INFO) << "destroy media foundation decoder"; }
int MFDecoder::Open() { return OpenAAC(context_); }
int MFDecoder::SendPacket(const std::shared_ptr<AVPacket>&) { return AVERROR_EXTERNAL; }
int MFDecoder::SendEOF() { return AVERROR_EXTERNAL; }
int MFDecoder::ReceiveFrame(std::shared_ptr<AVFrame>*) { return AVERROR_EXTERNAL; }

MFEncoder::MFEncoder(const std::shared_ptr<AVCodecContext>& context) : context_(context) {
  LLOG(INFO) << "create media foundation encoder";
}
MFEncoder::~MFEncoder() { LLOG(INFO) << "destroy media foundation encoder"; }
int MFEncoder::Open() { return OpenAAC(context_); }
int MFEncoder::SendFrame(const std::shared_ptr<AVFrame>&) { return AVERROR_EXTERNAL; }
int MFEncoder::SendEOF() { return AVERROR_EXTERNAL; }
int MFEncoder::ReceivePacket(std::shared_ptr<AVPacket>*) { return AVERROR_EXTERNAL; }

}  // namespace cvn
