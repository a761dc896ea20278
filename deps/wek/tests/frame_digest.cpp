/*
 * Gives the tests two lists to compare: digests of frames held in memory, and those the ffmpeg
 * tool prints for the same file.
 */
#include "frame_digest.h"

#include <sstream>
#include <stdexcept>

#include "test_media.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

namespace wek::test {

std::string FrameMd5(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // Alignment 1 drops the row padding, so frames with different line sizes but the same picture
  // get the same digest. The copy below has to use the same alignment to fit this size.
  const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
  if (size <= 0) throw std::runtime_error("frame without image");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  av_image_copy_to_buffer(bytes.data(), size, frame.data, frame.linesize, format, frame.width,
                          frame.height, 1);
  uint8_t digest[16];
  av_md5_sum(digest, bytes.data(), size);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text += hex[byte >> 4];
    text += hex[byte & 15];
  }
  return text;
}

std::vector<std::string> FfmpegFrameMd5(const std::string& path, const std::string& inputOptions) {
  std::string output;
  // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, which would
  // shift the digests against the reader's frames.
  const std::string command = "ffmpeg -nostdin -v error " + inputOptions + " -i '" + path +
                              "' -map 0:v:0 -fps_mode passthrough -f framemd5 -";
  if (cvn::mp4repair::testing::Run(command, &output) != 0) {
    throw std::runtime_error("framemd5 failed: " + command);
  }
  std::vector<std::string> digests;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The digest is the last column, after a comma and padding spaces.
    const size_t comma = line.rfind(',');
    std::string md5 = line.substr(comma + 1);
    md5.erase(0, md5.find_first_not_of(' '));
    digests.push_back(md5);
  }
  return digests;
}

}  // namespace wek::test
