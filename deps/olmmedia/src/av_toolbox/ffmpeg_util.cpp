#include "av_toolbox/ffmpeg_util.h"

extern "C" {
#include <libavutil/error.h>
}

namespace cvn {

std::string AVErrorToString(int error) {
  char text[64] = {};
  av_strerror(error, text, sizeof(text));
  return text;
}

}  // namespace cvn
