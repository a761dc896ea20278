// Our additions to FFmpeg's MP4/MOV output, applied to the movie box on its
// way to the file: the spherical-video uuid, SA3D, camm and gpmd tracks,
// ProRes names and the Apple-compatible mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "av_toolbox/mov_box_tree.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace cvn {

enum class MovDataTrack { kNone, kGpmd, kCamm };

struct MovWriterTrack {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID codec = AV_CODEC_ID_NONE;
  uint32_t tag = 0;
  int width = 0;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  bool spatialAudio = false;       // metadata "spatial_audio" is "1"
  std::string sphericalMapping;    // metadata "spherical_mapping"
  std::string stereo3d;            // metadata "stereo_3d"
  bool hasSpherical = false;       // both of the above present
  std::string handlerName;         // metadata "handler"
  MovDataTrack data = MovDataTrack::kNone;
};

struct MovWriterEdit {
  bool apple = false;
  bool movMode = false;  // the "mov" muxer (QuickTime), else ISO modes
  int mode = 1;          // FFmpeg's writer mode number: 1 mp4, 2 mov, 4 3gp, 8 psp, ...
  std::vector<MovWriterTrack> tracks;  // in stream order = trak order
};

// FFmpeg's mode number of the MP4/MOV muxer of that name.
int MovWriterMode(const char* muxer);

// The description of a stream as the edit needs it.
MovWriterTrack DescribeTrack(const AVStream* stream, MovDataTrack data);

// Edits the movie box among `boxes` (a header or a trailer); true when one
// was there.
bool EditMovie(std::vector<MovBox>* boxes, const MovWriterEdit& edit);

// Moves the moof offsets of an mfra's tfra entries by `delta` bytes.
void ShiftFragmentIndex(std::vector<MovBox>* boxes, int64_t delta);

// The Spherical Video V1 box text for the mapping and stereo mode.
std::string SphericalXml(const std::string& mapping, const std::string& stereo);

}  // namespace cvn
