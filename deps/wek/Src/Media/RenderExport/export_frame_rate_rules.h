// How a file clip's source frame rate becomes the export's: source frames
// per output frame, the NTSC corrections, 15 fps material, and the repeat
// interval of 25 and 24 fps material exported at 30 fps; and which speed
// segments freeze or insert frames. The export source's own entries on
// these rules are defined beside them.
#pragma once

#include <string>
#include <vector>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/render_exporter_source.h"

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

// Writes the clip's scale (and repeat interval) for the output rate and
// adds its segments' classes to the flags; `report` gains the clip's lines.
void ApplyFrameRateRules(ExporterFileClip2& clip, double outputFps, FrameRateFlags& flags,
                         std::string& report);

}  // namespace wek
