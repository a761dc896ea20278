// The picture of a still-image clip when the export's caller gives none:
// the file decoded into an RGBA frame, its Exif orientation as the sample's
// rotation.
#pragma once

#include <string>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"

namespace wek {

// An error (the picture untouched) when the file cannot be read or decoded.
FErrorPtr LoadImageClipPicture(const std::string& url, cvn::MediaSamplePtr& picture);

}  // namespace wek
