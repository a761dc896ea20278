/*
 * Reads a photo into memory, decodes it to one RGBA frame and wraps that in a media sample. The
 * output pointer is assigned last, so both error returns leave the caller's picture as it was.
 */
#include "Media/RenderExport/image_clip_picture.h"

#include "Source/image_asset_source.h"
#include "Util/image_utils.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace wek {

namespace {

constexpr const char* kDomain = "com.corvana.wek.ImageClipPicture";
constexpr int kUnreadable = -20101;
constexpr int kUndecodable = -20102;

}  // namespace

FErrorPtr LoadImageClipPicture(const std::string& url, cvn::MediaSamplePtr& picture) {
  olmrender::ImageAsset asset(url, olmrender::kNoNetworkId);
  // An empty file counts as unreadable, so the decoder gets at least one byte to work on.
  if (!asset.LoadData() || asset.GetData().empty()) {
    LLOG(ERROR) << " image clip picture unreadable " << url;
    return NewFError(kUnreadable, "the photo " + url + " cannot be read", kDomain);
  }
  const std::vector<uint8_t>& bytes = asset.GetData();
  std::shared_ptr<AVFrame> frame;
  if (!olmrender::ImageUtils::DecodeToFrame(bytes.data(), static_cast<int>(bytes.size()), {AV_PIX_FMT_RGBA},
                                            frame) ||
      !frame) {
    LLOG(ERROR) << " image clip picture does not decode " << url;
    return NewFError(kUndecodable, "the photo " + url + " does not decode", kDomain);
  }
  // Without its Exif metadata the photo is shown as stored.
  asset.Parse(olmrender::MetadataOption::Exif);
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  // The pixels stay as decoded; the orientation travels only in the sample's metadata, so whoever
  // draws the sample has to apply it.
  sample->GetMeta()->rotate = olmrender::ExifRotation(asset);
  picture = std::move(sample);
  return kWekNoError;
}

}  // namespace wek
