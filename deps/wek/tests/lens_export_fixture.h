// What the whole-export tests of lens recordings share: the export settings
// (H.264 + AAC, the repair driver's x264 settings), ffprobe's view of the
// output and its frames read back, and still pictures as recordings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Media/RenderExport/exporter_info2.h"

namespace wek::testing {

// The driver's settings at w x h and `fps`, 40 Mbit/s, BT.601, spherical or
// flat.
std::shared_ptr<ExporterInfo2> LensExportSettings(const std::string& output, int w, int h, double fps,
                                                  bool spherical);
// The picture as a `seconds` s H.264 + AAC recording at `fps`, dir/name.mp4;
// empty when it cannot be written.
std::string StillRecording(const cv::Mat& picture, const std::string& dir, const std::string& name, int fps,
                           int seconds);
// One entry ffprobe shows of the file's `stream` (as -select_streams takes it).
std::string Probe(const std::string& path, const std::string& what, const char* stream = "v:0");
// Every tenth frame of a video as BGR pictures of w x h.
std::vector<cv::Mat> EveryTenthFrame(const std::string& path, int w, int h);

}  // namespace wek::testing
