// The repair driver's export settings (software attempt): x264 veryfast,
// zerolatency, baseline at level 4.1; AAC 128 kbit/s stereo at 48 kHz;
// 96-pixel insets on a black clear colour; video range in the matrix the
// driver takes for the recording: BT.709 for one tagged so, else BT.601.
#pragma once

#include <memory>
#include <string>

#include "Media/RenderExport/exporter_info2.h"

namespace wek::testing {

std::shared_ptr<ExporterInfo2> DriverExportSettings(const std::string& output, int width, int height, double fps,
                                                    int bitrate, AVColorSpace colorSpace = AVCOL_SPC_SMPTE170M);

}  // namespace wek::testing
