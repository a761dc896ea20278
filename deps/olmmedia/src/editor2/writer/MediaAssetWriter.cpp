/*
 * Creates the output context and its muxer, applies the container settings to them, and drives the
 * inputs through one writing session. The calls go in the order AddInput, StartWriting, samples
 * appended to the inputs themselves, FinishWriting. All inputs write through the one shared muxer,
 * which each receives in Init. writingFinished_ is false only between a successful start and the
 * finish, and the destructor uses it to decide whether the muxer still has to be closed.
 */
#include "editor2/writer/MediaAssetWriter.h"

#include <cstring>

#include "av_toolbox/stream_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace cvn {
namespace {

std::string ContainerType(const std::string& url, const std::string& outputFileType) {
  // Keeps size() - 3 from wrapping around on a shorter url. The dot is not compared, only the last
  // three characters.
  if (url.size() > 2) {
    const std::string ending = url.substr(url.size() - 3);
    if (ending == "mov" || ending == "MOV") {
      if (outputFileType != "mov") {
        LLOG(WARNING) << "incorrect outputFileType " << outputFileType << ", url " << url
                      << ", mov container should alloc with 'mov' format. ";
      }
      return "mov";
    }
  }
  return outputFileType;
}

}  // namespace

MediaAssetWriter::MediaAssetWriter(const std::string& url, const std::string& outputFileType,
                                   const InputSettings& settings)
    : settings_(settings) {
  std::shared_ptr<AVFormatContext> context = NewOutputAVFormatContext(ContainerType(url, outputFileType), url);
  // Kept as a weak pointer, so the writer itself does not prolong the context's life.
  formatContext_ = context;
  muxer_ = std::make_shared<Muxer>(context);
  // Comes last because ParseSetting uses both formatContext_ and muxer_.
  for (const auto& [key, value] : settings_) ParseSetting(key, value);
}

MediaAssetWriter::~MediaAssetWriter() {
  // The flag starts out true, so a writer that was never started is not closed here.
  if (!writingFinished_) {
    LLOG(ERROR) << "You must FinishWriting if you have started writing.";
    // The inputs still hold the muxer: close it here so the output is released.
    muxer_->Close();
  }
}

void MediaAssetWriter::ParseSetting(InputSettingKey key, const any& value) {
  // Called from the constructor only, whose local pointer keeps the context alive, so the lock
  // succeeds.
  std::shared_ptr<AVFormatContext> context = formatContext_.lock();
  const char* format = context->oformat != nullptr ? context->oformat->name : "unknown";
  const bool mp4 = std::strcmp(format, "mp4") == 0;
  switch (key) {
    case InputSettingKey::kMetadata:
      for (const auto& [name, text] : any_cast<std::map<std::string, std::string>>(value)) {
        muxer_->set_metadata(name, text);
        LLOG(INFO) << "set metadata: " << name << "=" << text;
      }
      break;
    case InputSettingKey::kFragmentedMp4: {
      if (!any_cast<bool>(value) || !mp4) break;
      // FFmpeg's muxer descriptions are const: the mp4 muxer must carry both flags itself.
      constexpr int kFragmentFlags = AVFMT_GLOBALHEADER | AVFMT_ALLOW_FLUSH;
      if ((context->oformat->flags & kFragmentFlags) != kFragmentFlags) {
        LLOG(WARNING) << "mp4 muxer lacks global header or flush flags: " << context->oformat->flags;
      }
      // frag_custom leaves it to the caller to say where a fragment ends, which CutFragmentIfDue
      // does; empty_moov puts a moov without samples at the start.
      av_opt_set(context->priv_data, "movflags", "frag_custom+empty_moov", 0);
      muxer_->fragmented = true;
      LLOG(INFO) << "output fragmented mp4: " << "yes";
      break;
    }
    case InputSettingKey::kUseMetadataTags:
      if (!mp4) {
        LLOG(WARNING) << "only mp4 need or support set use_metadata_tags";
      } else if (any_cast<bool>(value)) {
        // The leading plus adds to the movflags already set; without it the option would replace
        // them.
        av_opt_set(context->priv_data, "movflags", "+use_metadata_tags", 0);
        LLOG(INFO) << "output mp4 support add custom metadata tags: " << "yes";
      }
      break;
    case InputSettingKey::kAppleLayout:
      muxer_->set_apple_layout();
      LLOG(VERBOSE) << "WriteInput set_apple_layout ";
      break;
    default:
      LLOG(WARNING) << "invalid key: " << key;
      break;
  }
}

void MediaAssetWriter::AddInput(std::shared_ptr<AbstractMediaAssetWriterInput> input) {
  inputs_.push_back(std::move(input));
}

ErrorPtr MediaAssetWriter::StartWriting() {
  for (const auto& input : inputs_) {
    // Each Init adds its stream, so list order becomes stream order, and every stream has to exist
    // before the muxer is opened.
    if (ErrorPtr error = input->Init(muxer_)) return error;
  }
  const int ret = muxer_->Open(nullptr);
  if (ret != 0) return NewAVError(ret, "");
  LLOG(INFO) << this << " StartWriting";
  writingFinished_ = false;
  return nullptr;
}

ErrorPtr MediaAssetWriter::FinishWriting() {
  ErrorPtr result;
  for (const auto& input : inputs_) {
    // Must come before Close, since a frame input still writes the packets its encoder held back.
    // A later failure replaces an earlier one in the result.
    if (ErrorPtr error = input->Finish()) result = error;
  }
  const int ret = muxer_->Close();
  if (ret != 0) result = NewAVError(ret, "");
  LLOG(INFO) << this << " FinishWriting ";
  // Set after a failure too, so the destructor does not close the muxer a second time.
  writingFinished_ = true;
  return result;
}

void MediaAssetWriter::SetRTMPTcpTimout(int timeout) {
  CHECK(muxer_ != nullptr);
  muxer_->set_rtmp_tcp_timeout(timeout);
}

void MediaAssetWriter::SetNetworkId(int64_t id) { muxer_->set_network_id(id); }

}  // namespace cvn
