// The settings an export cannot run with, found before anything is opened
// or written: what the render stages, the frame writer, its encoder and its
// muxer take as preconditions (a broken one ends the process), an output
// that would overwrite a file the export reads, and speeds the audio stage
// refuses only once the output file is open.
#pragma once

#include <string>

#include "Media/RenderExport/exporter_info2.h"
#include "Media/RenderExport/render_exporter_source.h"

namespace wek {

// Empty when the export can start; otherwise what is wrong, for the log and
// the caller.
std::string ExportSettingProblem(const RenderExporterSource& source, const ExporterInfo2& info);

}  // namespace wek
