/*
 * Checks an export's settings from the output inwards and returns the text of the first problem
 * found, or an empty string. Each helper reports in the same way, so the entry point just passes
 * on the first non-empty text. The scaled copy is checked before the clips because its url joins
 * the list of outputs that every clip's inputs are compared with.
 */
#include "Media/RenderExport/export_settings_check.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "Media/RenderExport/Audio/export_audio_clip.h"
#include "Media/RenderExport/exporter_clip2.h"
#include "Media/RenderExport/exporter_file_clip2.h"

namespace wek {

namespace {

// A frame rate becomes a rational of (whole part × 1000) / 1000 on its way to
// the writer's clock and the clips' time bases, in 32 bits.
constexpr double kLargestFrameRate = INT32_MAX / 1000.0;
// The audio stage stretches no sound segment slower than this speed factor's
// inverse; it refuses smaller factors, and non-finite ones.
constexpr double kSmallestSpeedFactor = 1e-5;

// The finite test turns away NaN and infinity; the upper bound is 2147483.647, so the whole part
// times 1000 still fits in 32 bits.
bool IsFrameRate(double fps) { return std::isfinite(fps) && fps > 0 && fps <= kLargestFrameRate; }

// The tests form one chain, so only the first failure is described; `which` tells the output's
// option from the copy's in the message.
std::string VideoProblem(const VideoEncodeOption& video, const char* which) {
  std::ostringstream problem;
  problem << std::fixed << std::setprecision(6);
  if (video.width <= 0 || video.height <= 0) {
    problem << which << " size " << video.width << "x" << video.height;
  } else if (!IsFrameRate(video.fps)) {
    problem << which << " frame rate " << video.fps;
  } else if (av_pix_fmt_desc_get(video.videoFormat) == nullptr) {
    problem << which << " pixel format " << static_cast<int>(video.videoFormat);
  } else if (const AVCodecDescriptor* codec = avcodec_descriptor_get(video.codecId);
             codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
    // Reached both for an id libavcodec has no descriptor for and for a known one that is not
    // video, such as an audio codec.
    problem << which << " video codec " << static_cast<int>(video.codecId);
  } else if (av_guess_format(video.fileType.c_str(), nullptr, nullptr) == nullptr) {
    // The lookup gets only a short name, with no file name or MIME type to fall back on, so
    // fileType must be a muxer name such as "mp4".
    problem << which << " container \"" << video.fileType << "\"";
  } else if (video.fileType == "mjpeg" && video.x264EncodeOption == nullptr) {
    problem << which << " mjpeg without software encoding";
  }
  return problem.str();
}

// The render stages draw the encode size with the insets around it.
std::string InsetsProblem(const VideoEncodeOption& video, const EdgeInsets_s2<int>& insets) {
  // Summed in 64 bits because a width near INT_MAX plus an inset would overflow an int before the
  // comparison could notice. The encode size itself was found positive before this runs.
  const int64_t width = int64_t{video.width} + insets.left + insets.right;
  const int64_t height = int64_t{video.height} + insets.top + insets.bottom;
  if (insets.left < 0 || insets.right < 0 || insets.top < 0 || insets.bottom < 0 || width > INT_MAX ||
      height > INT_MAX) {
    std::ostringstream problem;
    problem << "edge insets " << insets.left << ", " << insets.right << ", " << insets.top << ", " << insets.bottom;
    return problem.str();
  }
  return {};
}

// Compares the files themselves, so two spellings of a path or a link to the same file match. The
// error is swallowed and gives false, which is the normal result for an output that does not exist
// yet.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// The overwrite test comes first and covers every url of every clip kind; the numeric tests
// follow.
std::string ClipProblem(const ExporterClip2& clip, size_t index, const std::vector<std::string>& outputs) {
  std::ostringstream problem;
  problem << std::fixed << std::setprecision(6);
  for (const std::string& url : clip.GetUrls()) {
    for (const std::string& output : outputs) {
      if (SameFile(output, url)) {
        problem << "the output " << output << " is the input of clip " << index;
        return problem.str();
      }
    }
  }
  // The two frame rates belong to file clips; for other kinds the cast gives null and the test is
  // skipped.
  if (const auto* file = dynamic_cast<const ExporterFileClip2*>(&clip)) {
    if (!IsFrameRate(file->framerate_) || !IsFrameRate(file->realFramerate_)) {
      problem << "clip " << index << " frame rate " << file->framerate_ << " real " << file->realFramerate_;
      return problem.str();
    }
  }
  // Numbers the timeline and the audio filter graphs are built from.
  for (const double value : {clip.GetCutDurationMediaMs(), clip.volume_, clip.fadeInMs_, clip.fadeOutMs_,
                             static_cast<double>(clip.denoiseParam1_), static_cast<double>(clip.denoiseParam2_)}) {
    // Only finiteness is required, so zero and negative values pass.
    if (!std::isfinite(value)) {
      problem << "clip " << index << " transition, volume, fade or denoise setting " << value;
      return problem.str();
    }
  }
  const std::vector<ExporterTimeScale2> segments = clip.GetTimeScales();
  for (size_t j = 0; j < segments.size(); ++j) {
    const ExporterTimeScale2& s = segments[j];
    // NaN makes every comparison false and would slip past the range tests, hence the explicit
    // finite tests. A factor of exactly 1e-5 is refused, while a segment of zero length is
    // accepted.
    if (!std::isfinite(s.factor) || s.factor <= kSmallestSpeedFactor || !std::isfinite(s.startTimeMs) ||
        !std::isfinite(s.endTimeMs) || s.endTimeMs < s.startTimeMs) {
      problem << "clip " << index << " speed segment " << j << ": " << s.startTimeMs << " - " << s.endTimeMs
              << " at " << s.factor;
      return problem.str();
    }
  }
  return {};
}

// Only effect clips carry a weight; for a music clip 0.0 takes its place in the list and passes.
std::string AudioClipProblem(const ExportAudioClip& clip) {
  const auto* effect = dynamic_cast<const AudioEffectClip*>(&clip);
  for (const double value : {clip.position, clip.start, clip.end, clip.volume, clip.fadeIn, clip.fadeOut, clip.total,
                             effect != nullptr ? effect->weight_ : 0.0}) {
    if (!std::isfinite(value)) return "a music or effect clip setting of " + clip.url + " is " + std::to_string(value);
  }
  return {};
}

}  // namespace

// The output's video option is dereferenced straight away, so the caller must have set it. The
// insets, audio option and scaled copy may be null, and their checks are then skipped.
std::string ExportSettingProblem(const RenderExporterSource& source, const ExporterInfo2& info) {
  if (info.outputUrl.empty()) return "no output url";
  if (std::string video = VideoProblem(*info.videoEncodeOption, "output"); !video.empty()) return video;
  if (info.edgeInsets != nullptr) {
    // Runs after the video check because it adds the insets to a size that must already be
    // positive.
    if (std::string insets = InsetsProblem(*info.videoEncodeOption, *info.edgeInsets); !insets.empty())
      return insets;
  }
  // channelLayout is read as a channel count here: 1 for mono, 2 for stereo.
  if (info.audioEncodeOption != nullptr && info.audioEncodeOption->channelLayout != 1 &&
      info.audioEncodeOption->channelLayout != 2) {
    return "audio channel count " + std::to_string(info.audioEncodeOption->channelLayout);
  }
  // The default frame mappers take matrices of RGBA (0) or I420 (1) only.
  for (const int type : {info.frameInsertColorType, info.freezeColorType, info.blockDenoiseColorType}) {
    if (type != 0 && type != 1) return "frame mapper colour type " + std::to_string(type);
  }
  std::vector<std::string> outputs{info.outputUrl};
  if (info.scaledCopy != nullptr) {
    const ScaledCopyInfo& copy = *info.scaledCopy;
    // The null test has to come before the next line dereferences the copy's option.
    if (copy.url.empty() || copy.videoEncodeOption == nullptr) return "a scaled copy without its url or option";
    if (std::string video = VideoProblem(*copy.videoEncodeOption, "copy"); !video.empty()) return video;
    // The string comparison catches equal urls of a file that does not exist yet, which SameFile
    // reports as different; SameFile catches different spellings of an existing one.
    if (copy.url == info.outputUrl || SameFile(copy.url, info.outputUrl)) return "the copy is the output";
    outputs.push_back(copy.url);
  }
  for (const auto& list : {source.GetBgmClips(), source.GetEffectClips()}) {
    for (const ExportAudioClipPtr& clip : list) {
      if (std::string audio = AudioClipProblem(*clip); !audio.empty()) return audio;
    }
  }
  const std::vector<std::shared_ptr<ExporterClip2>> clips = source.GetClips();
  for (size_t i = 0; i < clips.size(); ++i) {
    // By now the outputs hold the main file and, when there is one, the copy, so neither can
    // overwrite a clip's input.
    if (std::string clip = ClipProblem(*clips[i], i, outputs); !clip.empty()) return clip;
  }
  return {};
}

}  // namespace wek
