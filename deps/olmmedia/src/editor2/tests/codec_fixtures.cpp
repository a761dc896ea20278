/*
 * Makes media with the ffmpeg command line tool and brings both the tool's output and our own
 * frames into forms that can be compared. Files are created under SALVORA_TEST_TMP, either cached
 * as input or cleared for a test to write. Frames are stripped of padding and interleaved before
 * hashing, so that they line up with what the tool prints. Failures come back as empty results, so
 * callers must check for those before comparing.
 */
#include "codec_fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "av_toolbox/demuxer.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/samplefmt.h>
}

namespace cvn::testing {

// Output is handed over before the exit status is judged, so a failing command still leaves what
// it printed. If the pipe cannot be opened, output stays untouched.
bool RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  std::array<char, 65536> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  // The pipe is read to its end first; a command with much output would otherwise block or be cut
  // off when the pipe closes.
  const int status = pclose(pipe);
  if (output) *output = std::move(text);
  return status == 0;
}

std::string Fixture(const std::string& name, const std::string& args) {
  const std::string folder = std::string(SALVORA_TEST_TMP) + "/editor2";
  ::mkdir(SALVORA_TEST_TMP, 0755);
  ::mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/" + name;
  struct stat st;
  // The name alone is the cache key. Changed args under an old name return the old file, so new
  // args need a new name or an emptied folder.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
  // The process id keeps parallel test runs apart, and the rename within one folder means that no
  // run sees a half-written file. The name comes last so that ffmpeg still picks the container
  // from its extension.
  const std::string temp = folder + "/tmp." + std::to_string(::getpid()) + "." + name;
  // One encoder thread: the bytes must not depend on the machine's cores.
  if (!RunCommand("ffmpeg -v error -y " + args + " -threads 1 '" + temp + "' </dev/null") ||
      std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return std::string();
  }
  return path;
}

std::string OutputFile(const std::string& subfolder, const std::string& name) {
  std::string folder = std::string(SALVORA_TEST_TMP) + "/editor2";
  ::mkdir(SALVORA_TEST_TMP, 0755);
  ::mkdir(folder.c_str(), 0755);
  // Only one level is created, so subfolder must be a single name and not a nested path.
  if (!subfolder.empty()) {
    folder += "/" + subfolder;
    ::mkdir(folder.c_str(), 0755);
  }
  const std::string path = folder + "/" + name;
  std::remove(path.c_str());
  std::remove((path + ".temp").c_str());
  return path;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that does not open or has no stream of the type gives the default result, with codec
// AV_CODEC_ID_NONE and no packets.
StreamPackets ReadStream(const std::string& path, AVMediaType type) {
  StreamPackets out;
  Demuxer demuxer(path, 0);
  if (demuxer.Open(nullptr, nullptr) != 0) return out;
  AVStream* stream = demuxer.FindBestStream(type);
  if (stream == nullptr) return out;
  out.codec = stream->codecpar->codec_id;
  out.timeBase = stream->time_base;
  out.width = stream->codecpar->width;
  out.height = stream->codecpar->height;
  out.sampleRate = stream->codecpar->sample_rate;
  out.channels = stream->codecpar->ch_layout.nb_channels;
  out.extradata.assign(stream->codecpar->extradata,
                       stream->codecpar->extradata + stream->codecpar->extradata_size);
  while (true) {
    std::shared_ptr<AVPacket> packet;
    // The end of the file and a read error both end the loop, so the packets read up to then are
    // returned in either case.
    if (demuxer.NextPacket(&packet) < 0) break;
    if (packet && packet->stream_index == stream->index) out.packets.push_back(packet);
  }
  return out;
}

std::string Md5(const uint8_t* data, size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, data, size);
  // 32 hex digits and a final NUL. Each snprintf writes two digits and a NUL, which the next one
  // overwrites.
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

std::string PackedPicture(const AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  // An alignment of 1 leaves no padding after the rows, so the bytes depend only on the picture
  // and not on linesize.
  const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
  std::string bytes(static_cast<size_t>(size), '\0');
  av_image_copy_to_buffer(reinterpret_cast<uint8_t*>(bytes.data()), size, frame->data,
                          frame->linesize, format, frame->width, frame->height, 1);
  return bytes;
}

std::string FrameMd5(const AVFrame* frame) {
  // Audio frames have no width, which is how the two kinds are told apart.
  if (frame->width > 0) {
    const std::string bytes = PackedPicture(frame);
    return Md5(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const int bytesPerSample = av_get_bytes_per_sample(format);
  std::string bytes;
  if (av_sample_fmt_is_planar(format)) {
    // Planar stereo is rewritten as L0 R0 L1 R1, the order packed formats already have, so both
    // layouts of the same samples hash alike.
    for (int s = 0; s < frame->nb_samples; ++s) {
      for (int c = 0; c < channels; ++c) {
        bytes.append(reinterpret_cast<const char*>(frame->extended_data[c]) + s * bytesPerSample,
                     bytesPerSample);
      }
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(frame->data[0]),
                 size_t(frame->nb_samples) * channels * bytesPerSample);
  }
  return Md5(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::string> ToolFrameHashes(const std::string& path, const std::string& args) {
  std::string text;
  RunCommand("ffmpeg -v error -i '" + path + "' " + args + " -f framemd5 - </dev/null", &text);
  std::vector<std::string> hashes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last field of a framemd5 line, after the final space; lines starting with #
    // are its header.
    hashes.push_back(line.substr(line.find_last_of(' ') + 1));
  }
  return hashes;
}

// The filter goes into the shell command unquoted, so the caller must quote any characters special
// to the shell. frameBytes must be above zero, as it is the loop's step; a last partial frame is
// dropped.
std::vector<std::string> ToolRawFrames(const std::string& path, const std::string& filter,
                                       size_t frameBytes) {
  std::string raw;
  RunCommand("ffmpeg -v error -i '" + path + "' -map 0:v:0 -fps_mode passthrough -vf " + filter +
                 " -f rawvideo - </dev/null",
             &raw);
  std::vector<std::string> frames;
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
    frames.push_back(raw.substr(at, frameBytes));
  }
  return frames;
}

// Treats the strings as 8-bit samples. Unequal or empty input gives 0, and identical input gives
// 100 in place of an infinite ratio. If every byte is off by 1, the mean square error is 1 and the
// result about 48.1 dB.
double Psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
    sum += d * d;
  }
  if (sum == 0) return 100.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

}  // namespace cvn::testing
