/*
 * Turns one photo into a texture group the renderer can show on every frame. Prepare loads the
 * bytes and metadata, PrepareAndCheckUpdate then reports that a group is due, and Update decodes,
 * uploads and publishes it. The prepared flag and the group pointer carry this state: once the
 * group exists no further update is asked for, until Reset clears both. Update needs the graphics
 * engine, while Prepare touches only the asset.
 */
#include "Source/image_asset_source.h"

#include <cstdlib>
#include <cstring>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Stabilization/resolve_gyro_options.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Stabilization/single_gyro_stabilizer.h"
#include "Util/image_utils.h"
#include "Util/texture_creation.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace olmrender {
namespace {

constexpr const char* kUpdateContext = "olmrender::ImageAssetSource::Update: ";


// A black stand-in for a photo that does not decode.
std::shared_ptr<AVFrame> Placeholder() {
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(32, 32, AV_PIX_FMT_RGB24, 1);
  // Clears whole rows by the line size, so any padding behind the 32 pixels is zeroed too.
  if (frame) std::memset(frame->data[0], 0, static_cast<size_t>(frame->linesize[0]) * 32);
  return frame;
}

// One immutable, linearly filtered, edge-clamped texture of the frame's
// rows as they are (top row first); invalid when the engine cannot hold it.
Kestrel::Id CreateFrameTexture(Kestrel::Gfx& engine, const AVFrame& frame, Kestrel::TextureSetup* created) {
  // The 1 x 1 size only serves to build a setup with the right pixel format; the real width and
  // height are passed to the upload below. Any format other than RGB24 is taken as RGBA, which
  // fits the two formats Update asks the decoder for.
  Kestrel::TextureSetup hint = Kestrel::TextureSetup::FromPixelData2D(
      1, 1, 1, frame.format == AV_PIX_FMT_RGB24 ? Kestrel::PixelFormat::RGB8 : Kestrel::PixelFormat::RGBA8,
      Kestrel::TextureSetup());
  hint.TextureUsage = Kestrel::Usage::Immutable;
  hint.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  hint.Sampler.MinFilter = Kestrel::TextureFilterMode::Linear;
  hint.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
  return CreateTextureWithRgbData(engine, frame.data[0], frame.width, frame.height, hint, created, true);
}

}  // namespace

ImageAssetSource::ImageAssetSource(const std::string& url, int64_t networkId)
    : asset_(std::make_shared<ImageAsset>(url, networkId)) {}

ImageAssetSource::ImageAssetSource(const std::string& url, const std::string& cacheDir, int64_t networkId)
    : asset_(std::make_shared<ImageAsset>(url, cacheDir, networkId)) {}

ImageAssetSource::ImageAssetSource(const std::shared_ptr<ImageAsset>& asset) : asset_(asset) {}

double ExifRotation(ImageAsset& asset) {
  if (!asset.HasMetadata("Exif.Image.Orientation", MetadataOption::Exif)) return 0.0;
  const std::string text = asset.GetExifValue("Exif.Image.Orientation");
  // A text that is no number is a damaged tag, not a reason to stop rendering.
  char* end = nullptr;
  const long orientation = std::strtol(text.c_str(), &end, 10);
  // No digits were consumed, as with "abc". A text such as "6" parses and gives 90 degrees;
  // numbers without a case below, the mirrored orientations among them, give 0.
  if (end == text.c_str()) {
    LLOG(WARNING) << kUpdateContext << "unreadable Exif orientation \"" << text << "\", shown unrotated";
    return 0.0;
  }
  switch (orientation) {
    case 3:
      return 180.0;
    case 6:
      return 90.0;
    case 8:
      return 270.0;
    default:
      return 0.0;
  }
}

void ImageAssetSource::Prepare() {
  // Loading comes first so that the parsing below works on the bytes in memory. Its result is
  // ignored, because a photo without metadata can still be shown.
  prepared_ = asset_->LoadData();
  if (!prepared_) return;
  // Without the Exif metadata the photo is shown unrotated.
  asset_->Parse(MetadataOption::ExtraInfoParsed | MetadataOption::Exif | MetadataOption::Xmp |
                MetadataOption::DescMetadata);
}

// The asset is kept with its bytes, so a following Prepare does not read the photo again.
void ImageAssetSource::Reset() {
  textureGroup_.reset();
  prepared_ = false;
}

bool ImageAssetSource::PrepareAndCheckUpdate(int*) { return prepared_ && !textureGroup_; }

void ImageAssetSource::Update() {
  if (!prepared_) return;
  const std::vector<uint8_t>& bytes = asset_->GetData();
  std::shared_ptr<AVFrame> frame;
  const bool decoded = ImageUtils::DecodeToFrame(bytes.data(), static_cast<int>(bytes.size()),
                                                 {AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA}, frame);

  // Uploaded top row first; the texture's vertical flip tells the renderer.
  Kestrel::Gfx& engine = *gfx();
  // The label is pushed before the first upload and popped after the possible second one, so it
  // covers whichever texture was made and can be handed over with it. An early return between the
  // two would leave the label pushed.
  engine.PushResourceLabel();
  Kestrel::TextureSetup created;
  Kestrel::Id texture;
  if (decoded) texture = CreateFrameTexture(engine, *frame, &created);
  // A photo that does not decode, or that this GPU cannot hold, shows the stand-in.
  if (!texture.IsValid()) {
    LLOG(ERROR) << kUpdateContext << "failed update image to texture: " << asset_->GetUrl();
    // The frame is replaced along with the texture, so the sample built below describes the
    // picture that is really shown.
    frame = Placeholder();
    if (frame) texture = CreateFrameTexture(engine, *frame, &created);
  }
  const Kestrel::ResourceLabel label = engine.PopResourceLabel();

  auto sample = std::make_shared<cvn::MediaSample>(frame);
  cvn::MediaSampleMeta& meta = *sample->GetMeta();
  // A photo has a single sample, so its clip index and all its times are zero.
  meta.clipIndex = 0;
  meta.srcTimeMs = 0.0;
  meta.mediaTimeMs = 0.0;
  meta.sampleTime = cvn::MediaSampleTime(0, 0.0);
  meta.sampleTime.timelineMs = 0.0;
  meta.rotate = ExifRotation(*asset_);
  auto group = std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{sample});

  // The size comes from the setup the upload filled in, so it is that of the placeholder when the
  // photo itself failed.
  auto mediaTexture = std::make_shared<MediaTexture>(&engine, created.Width, created.Height, texture, label);
  mediaTexture->SetVerticalFlip(true);
  textureGroup_ = std::make_shared<MediaTextureGroup>(group, std::vector<std::shared_ptr<MediaTexture>>{mediaTexture});
  // Runs after the member is set, so GetTextureGroup already returns the new group inside the
  // callback. The callback receives the member itself by reference, and assigning to it would
  // change what this source returns.
  if (updateCallback) updateCallback(textureGroup_);
}

std::shared_ptr<Stabilizer> ImageAssetSource::ResolveStabilizer() {
  // The stream stabilizer is preferred; the single-sample one is resolved only when the first
  // gives null.
  if (auto sequence = ResolveSequenceStabilizer(asset_.get(), false)) return sequence;
  return ResolveSingleGyroStabilizer(asset_.get(), ResolveGyroOptions{});
}

}  // namespace olmrender
