// How a file clip's source frame rate becomes the export's: source frames
// per output frame, the NTSC corrections, 15 fps material, and the repeat
// interval of 25 and 24 fps material exported at 30 fps; and which speed
// segments freeze or insert frames.
#pragma once

#include <string>
#include <vector>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/render_exporter_source.h"
#include "editor2/AbstractMediaAsset.h"

namespace wek {

// What the rules found over the clips they were applied to.
struct FrameRateFlags {
  bool hasFreeze = false;
  bool hasFrameInsert = false;
  bool hasRepeatInterval = false;
};

// The rebuild fps and repeat interval of the 25 and 24 fps families; false
// for a rate outside both.
bool RepeatFamily(double realFrameRate, double& rebuildFps, int& interval);

// Freeze or frame insertion of one segment at a source-per-output scale.
bool IsFreezeTimescale(const ExporterTimeScale2& segment, double fpsScale);
bool IsFrameInsertTimescale(const ExporterTimeScale2& segment, double fpsScale);

void checkDiscardFrameTimescale(double factor);
void checkFrameInsertTimescale(double factor);

double SyncGetExporterFpsScale(double inputFps, double rebuildFps);

// Whether a clip of that rate exported at exportFps would freeze / insert.
void CheckClipFrameInsert(double rawVideoFps, double exportFps,
                          const std::vector<ExporterTimeScale2>& timeScales, bool& freeze,
                          bool& frameInsert);

// Writes the clip's scale (and repeat interval) for the output rate and
// adds its segments' classes to the flags; `report` gains the clip's lines.
void ApplyFrameRateRules(ExporterFileClip2& clip, double outputFps, FrameRateFlags& flags,
                         std::string& report);

// The index records of the source frames an export of the clip would use.
FErrorPtr Calculate(const std::string& url, double startTimeMs, double endTimeMs,
                    double totalSrcDurationMs, double framerate, double realFrameRate,
                    double outputFps, const std::vector<ExporterTimeScale2>& timeScales,
                    cvn::PtsList& frameTimeEntityList, bool keepMotionBlurTime);

}  // namespace wek
