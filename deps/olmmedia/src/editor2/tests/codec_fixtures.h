// Media made with the ffmpeg tool for the codec tests, what the tool decodes
// from it, and the packets our demuxer reads from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace cvn::testing {

// Runs a shell command; its standard output, or nothing on failure.
bool RunCommand(const std::string& command, std::string* output = nullptr);
// The file `name` in the test folder, made once with `ffmpeg -y <args> <file>`.
std::string Fixture(const std::string& name, const std::string& args);

// A fresh path for a file a test writes, in the test folder's subfolder
// (created on demand; "" for the test folder itself): a file left there by an
// earlier run, and its ".temp" companion, are removed.
std::string OutputFile(const std::string& subfolder, const std::string& name);
bool PathExists(const std::string& path);
std::vector<uint8_t> FileBytes(const std::string& path);

// One stream's packets and its parameters, as our demuxer reads them.
struct StreamPackets {
  std::vector<std::shared_ptr<AVPacket>> packets;
  AVCodecID codec = AV_CODEC_ID_NONE;
  AVRational timeBase{0, 1};
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
  std::vector<uint8_t> extradata;
};
StreamPackets ReadStream(const std::string& path, AVMediaType type);

// The tool's framemd5 hashes of the first stream of the type: `-f framemd5`
// with the extra arguments (a format or codec choice).
std::vector<std::string> ToolFrameHashes(const std::string& path, const std::string& args);
// MD5 of a frame's pictures packed without padding, or of its samples interleaved.
std::string FrameMd5(const AVFrame* frame);
std::string Md5(const uint8_t* data, size_t size);
// Frames of raw video the tool writes, as one byte string per frame.
std::vector<std::string> ToolRawFrames(const std::string& path, const std::string& filter,
                                       size_t frameBytes);
std::string PackedPicture(const AVFrame* frame);
double Psnr(const std::string& a, const std::string& b);

}  // namespace cvn::testing
