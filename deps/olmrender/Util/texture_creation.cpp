/*
 * Makes GPU textures from encoded image assets or raw 8-bit pixels, and refreshes the pixels of
 * textures already made. The asset functions load and decode first, then hand the decoded pixels
 * to the raw-pixel functions, so size checks, row reversal and upload are written once. Checks
 * come before any row is moved, so a refused picture leaves the caller's pixels in their order.
 * Nothing is remembered between calls: an update knows the texture only through the setup passed
 * in with it.
 */
#include "Util/texture_creation.h"

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "Base/ColorFormat.h"
#include "Base/ImageCPUData.h"
#include "Source/image_asset.h"
#include "Util/decoded_image.h"
#include "llog/llog.h"

namespace olmrender {

using Kestrel::PixelFormat;
using Kestrel::TextureSetup;

namespace {

// Rows are tightly packed with no padding, so 5 RGB8 pixels take 15 bytes. Both factors are
// widened before the multiplication to keep a wide row from overflowing int. The width must not be
// negative here, since the cast would turn it into a huge count.
size_t RowLength(int width, PixelFormat::Code format) {
  return static_cast<size_t>(PixelFormat::ByteSize(format)) * static_cast<size_t>(width);
}

// The byte count the engine is given; 0 for a picture past its int range.
int32_t ImageBytes(int width, int height, PixelFormat::Code format) {
  if (width <= 0 || height <= 0) return 0;
  const size_t bytes = RowLength(width, format) * static_cast<size_t>(height);
  // With a 64-bit size_t, 30000x30000 RGBA8 is 3,600,000,000 bytes, above 2,147,483,647, and gives
  // 0, while 20000x20000 is 1,600,000,000 and passes.
  return bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<int32_t>(bytes);
}

// Shared by both overloads. The asset functions end in them too, so a size failure there is logged
// under this name.
constexpr const char* kCreateContext = "olmrender::CreateTextureWithRgbData: ";

// Anything but RGBA8 counts as three channels, so the format has to be checked before this is
// used.
int ChannelsOf(PixelFormat::Code format) { return format == PixelFormat::RGBA8 ? 4 : 3; }

// The asset's bytes, loaded when they are not yet; false (logged) when that fails.
bool LoadAssetBytes(ImageAsset* asset, const char* context) {
  // Bytes that are present count as loaded, so an asset is not read again. Missing bytes only earn
  // a warning because loading them here can still save the call.
  if (!asset->GetData().empty()) return true;
  LLOG(WARNING) << context << "image asset use to create texture must be loaded.";
  if (asset->LoadData()) return true;
  LLOG(ERROR) << context << "failed load data";
  return false;
}

// Asks for the texture format's channel count rather than the file's, so that decoded rows have
// the length RowLength computes.
DecodedImage Decode(ImageAsset* asset, PixelFormat::Code format) {
  const std::vector<uint8_t>& bytes = asset->GetData();
  return DecodedImage(bytes.data(), bytes.size(), ChannelsOf(format));
}

// The first steps of both create functions: the asset's bytes loaded, the
// hint's format checked, the picture decoded; nothing (logged) on failure.
std::optional<DecodedImage> DecodeForCreation(ImageAsset* asset, const TextureSetup& hint, const char* context) {
  // The null test has to come first, since LoadAssetBytes dereferences the asset.
  if (asset == nullptr || !LoadAssetBytes(asset, context)) return std::nullopt;
  // Has to precede Decode, where ChannelsOf would silently treat another format as RGB. A bad
  // format stops the program, whereas a bad file only yields an empty result.
  CHECK(hint.ColorFormat == PixelFormat::RGB8 || hint.ColorFormat == PixelFormat::RGBA8);
  DecodedImage image = Decode(asset, hint.ColorFormat);
  if (!image.Ok()) {
    LLOG(ERROR) << context << "failed to load image with error: " << DecodedImage::FailureText();
    return std::nullopt;
  }
  return image;
}

// Only the format, usage, two filters and two wrap modes are taken from the hint; its other fields
// have no effect on the texture.
TextureSetup CreatedSetup(int width, int height, const TextureSetup& hint, int32_t size) {
  TextureSetup setup = TextureSetup::FromPixelData2D(width, height, 1, hint.ColorFormat, TextureSetup());
  setup.TextureUsage = hint.TextureUsage;
  setup.Sampler.MinFilter = hint.Sampler.MinFilter;
  setup.Sampler.MagFilter = hint.Sampler.MagFilter;
  setup.Sampler.WrapU = hint.Sampler.WrapU;
  setup.Sampler.WrapV = hint.Sampler.WrapV;
  // Describes the pixel block as one face with one mip level, starting at byte 0. The size must be
  // the same count that is passed along with the pixels.
  setup.ImageData.NumFaces = 1;
  setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Offsets[0][0] = 0;
  setup.ImageData.Sizes[0][0] = size;
  return setup;
}

// Whether the engine can hold a picture of this size: each side within the
// GPU's largest texture, the bytes within the int range the engine takes.
// A photo past that is one this GPU cannot show, not a broken call.
bool FitsTexture(Kestrel::Gfx& gfx, int width, int height, PixelFormat::Code format, const char* context) {
  const int largest = gfx.QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  // The byte test is needed besides the side test: with a limit of 32768, a 32768x32768 RGBA8
  // picture passes on its sides but needs 4,294,967,296 bytes, so ImageBytes gives 0.
  if (width >= 1 && height >= 1 && width <= largest && height <= largest && ImageBytes(width, height, format) > 0)
    return true;
  // One message serves all the reasons, so a picture whose sides are within the printed limit was
  // refused for its byte count.
  LLOG(ERROR) << context << "image " << width << "x" << height << " is larger than the largest texture (" << largest
              << "x" << largest << ")";
  return false;
}

// Pixels already bottom row first, in the hint's (checked) format.
Kestrel::Id CreateBottomRowFirst(Kestrel::Gfx& gfx, const uint8_t* pixels, int width, int height,
                                 const TextureSetup& hint, TextureSetup* createdSetup) {
  // Not 0 here, as both callers have already passed FitsTexture with the same size and format.
  const int32_t size = ImageBytes(width, height, hint.ColorFormat);
  const TextureSetup setup = CreatedSetup(width, height, hint, size);
  // Optional output. It is written only once the size has been accepted, so a refused picture
  // leaves the caller's setup as it was.
  if (createdSetup) *createdSetup = setup;
  const Kestrel::Id tex = gfx.CreateTextureResource(setup, pixels, size);
  CHECK(tex.IsValid());
  return tex;
}

// False (logged) when the pixels cannot replace the texture's.
bool CanUpdate(const TextureSetup& textureSetup, int width, int height) {
  static constexpr const char* kContext = "olmrender::UpdateTextureContentWithRgbData: ";
  // An update cannot resize a texture. The pixel format is not compared, because raw pixels carry
  // none: they are read in the setup's ColorFormat.
  if (width != textureSetup.Width || height != textureSetup.Height) {
    LLOG(ERROR) << kContext << "update texture content, size not match, texture size: " << textureSetup.Width << "x"
                << textureSetup.Height << ", data size: " << width << "x" << height;
    return false;
  }
  if (textureSetup.TextureUsage == Kestrel::Usage::Immutable) {
    LLOG(ERROR) << kContext << "can't update content for immutable texture";
    return false;
  }
  return true;
}

void Upload(Kestrel::Gfx& gfx, const Kestrel::Id& texture, const TextureSetup& textureSetup, const uint8_t* pixels,
            int width, int height) {
  // The same single-face, single-level layout that CreatedSetup describes, so the update covers
  // the whole picture.
  Kestrel::ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  attrs.Offsets[0][0] = 0;
  attrs.Sizes[0][0] = ImageBytes(width, height, textureSetup.ColorFormat);
  gfx.UpdateTexture(texture, pixels, attrs);
}

}  // namespace

void FlipRowsInPlace(uint8_t* pixels, int width, int height, PixelFormat::Code format) {
  if (width <= 0 || height <= 1) return;
  const size_t rowLength = RowLength(width, format);
  // One spare row is enough, because the rows are swapped pair by pair.
  std::vector<uint8_t> row(rowLength);
  // Stops at the middle, since going on would swap the rows back. For height 5, i runs over 0 and
  // 1, swapping rows 0 and 4, then 1 and 3.
  for (int i = 0; i < height / 2; ++i) {
    uint8_t* top = pixels + rowLength * static_cast<size_t>(i);
    uint8_t* bottom = pixels + rowLength * static_cast<size_t>(height - 1 - i);
    std::memcpy(row.data(), top, rowLength);
    std::memcpy(top, bottom, rowLength);
    std::memcpy(bottom, row.data(), rowLength);
  }
}

void FlipRowsToBuffer(const uint8_t* pixels, int width, int height, PixelFormat::Code format,
                      awl::WritableBufferRef* out) {
  // An empty or oversized picture gives size 0, which leaves the buffer empty and skips the copy.
  out->SetSize(ImageBytes(width, height, format));
  if (out->Size() == 0) return;
  const size_t rowLength = RowLength(width, format);
  uint8_t* dst = out->MutableData();
  for (int i = 0; i < height; ++i) {
    std::memcpy(dst + rowLength * static_cast<size_t>(height - 1 - i), pixels + rowLength * static_cast<size_t>(i),
                rowLength);
  }
}

Kestrel::Id CreateTextureWithAsset(Kestrel::Gfx& gfx, ImageAsset* asset, const TextureSetup& hint,
                                   TextureSetup* createdSetup, bool rowsFlipped) {
  std::optional<DecodedImage> image = DecodeForCreation(asset, hint, "olmrender::CreateTextureWithAsset: ");
  if (!image) return Kestrel::Id();
  return CreateTextureWithRgbData(gfx, image->Pixels(), image->Width(), image->Height(), hint, createdSetup,
                                  rowsFlipped);
}

Kestrel::Id CreateTextureWithAssetFeedbackImage(Kestrel::Gfx& gfx, ImageAsset* asset, const TextureSetup& hint,
                                                TextureSetup* createdSetup,
                                                std::shared_ptr<ImageCPUData>* feedbackImage, bool rowsFlipped) {
  std::optional<DecodedImage> image =
      DecodeForCreation(asset, hint, "olmrender::CreateTextureWithAssetFeedbackImage: ");
  // A failed load or decode leaves both createdSetup and feedbackImage untouched.
  if (!image) return Kestrel::Id();
  // Compares the file's own channels with the decoded ones: a 4-channel file under an RGB8 hint is
  // 4 against 3, so no copy is handed back even though the texture is still made.
  if (image->FileChannels() == image->Channels()) {
    // The copy is taken before the rows are reversed for the upload.
    const int colorFormat = hint.ColorFormat == PixelFormat::RGB8 ? ColorFormat::RGB24 : ColorFormat::RGBA32;
    auto out_imageData = std::make_shared<ImageCPUData>(
        awl::ReadOnlyBufferRef(image->Pixels(), static_cast<int>(image->ByteSize())), image->Width(),
        image->Height(), colorFormat, NOT_SIDE_DATA);
    CHECK(out_imageData->Width() > 0);
    CHECK(out_imageData->Height() > 0);
    CHECK(out_imageData->DataSize() > 0);
    *feedbackImage = std::move(out_imageData);
  } else {
    // Clears any picture the caller's pointer held from an earlier call.
    feedbackImage->reset();
  }
  // The size check happens in here, after the feedback image is set, so an invalid Id can come
  // with a filled feedbackImage.
  return CreateTextureWithRgbData(gfx, image->Pixels(), image->Width(), image->Height(), hint, createdSetup,
                                  rowsFlipped);
}

Kestrel::Id CreateTextureWithRgbData(Kestrel::Gfx& gfx, uint8_t* pixels, int width, int height,
                                     const TextureSetup& hint, TextureSetup* createdSetup, bool rowsFlipped) {
  CHECK(hint.ColorFormat == PixelFormat::RGB8 || hint.ColorFormat == PixelFormat::RGBA8);
  if (!FitsTexture(gfx, width, height, hint.ColorFormat, kCreateContext)) return Kestrel::Id();
  // The caller's buffer stays bottom row first afterwards. Using it again needs rowsFlipped set to
  // true, or the rows are turned back.
  if (!rowsFlipped) FlipRowsInPlace(pixels, width, height, hint.ColorFormat);
  return CreateBottomRowFirst(gfx, pixels, width, height, hint, createdSetup);
}

Kestrel::Id CreateTextureWithRgbData(Kestrel::Gfx& gfx, const uint8_t* pixels, int width, int height,
                                     const TextureSetup& hint, TextureSetup* createdSetup, bool rowsFlipped) {
  CHECK(hint.ColorFormat == PixelFormat::RGB8 || hint.ColorFormat == PixelFormat::RGBA8);
  if (!FitsTexture(gfx, width, height, hint.ColorFormat, kCreateContext)) return Kestrel::Id();
  // Nothing needs moving, so the caller's pixels are passed on without a copy.
  if (rowsFlipped) return CreateBottomRowFirst(gfx, pixels, width, height, hint, createdSetup);
  // Has to stay alive until the creation call below has returned, as that call reads from it.
  awl::WritableBufferRef flipped;
  FlipRowsToBuffer(pixels, width, height, hint.ColorFormat, &flipped);
  return CreateBottomRowFirst(gfx, flipped.Data(), width, height, hint, createdSetup);
}

bool UpdateTextureContentWithAsset(Kestrel::Gfx& gfx, const Kestrel::Id& texture, const TextureSetup& textureSetup,
                                   ImageAsset* asset, bool rowsFlipped) {
  static constexpr const char* kContext = "olmrender::UpdateTextureContentWithAsset: ";
  if (asset == nullptr || !LoadAssetBytes(asset, kContext)) return false;
  CHECK(textureSetup.ColorFormat == PixelFormat::RGB8 || textureSetup.ColorFormat == PixelFormat::RGBA8);
  // Decoded to the texture's format, whatever the file holds, because the upload size is computed
  // from that format.
  DecodedImage image = Decode(asset, textureSetup.ColorFormat);
  if (!image.Ok()) {
    LLOG(ERROR) << kContext << "failed to decode image, error: " << DecodedImage::FailureText();
    return false;
  }
  // The picture's size is known only after decoding, so a mismatch with the texture is found in
  // this call.
  return UpdateTextureContentWithRgbData(gfx, texture, textureSetup, image.Pixels(), image.Width(), image.Height(),
                                         rowsFlipped);
}

bool UpdateTextureContentWithRgbData(Kestrel::Gfx& gfx, const Kestrel::Id& texture,
                                     const TextureSetup& textureSetup, uint8_t* pixels, int width, int height,
                                     bool rowsFlipped) {
  // Must precede the flip, so that a refused update does not leave the caller's rows reversed.
  if (!CanUpdate(textureSetup, width, height)) return false;
  if (!rowsFlipped) FlipRowsInPlace(pixels, width, height, textureSetup.ColorFormat);
  Upload(gfx, texture, textureSetup, pixels, width, height);
  return true;
}

bool UpdateTextureContentWithRgbData(Kestrel::Gfx& gfx, const Kestrel::Id& texture,
                                     const TextureSetup& textureSetup, const uint8_t* pixels, int width, int height,
                                     bool rowsFlipped) {
  if (!CanUpdate(textureSetup, width, height)) return false;
  if (rowsFlipped) {
    Upload(gfx, texture, textureSetup, pixels, width, height);
    return true;
  }
  awl::WritableBufferRef flipped;
  FlipRowsToBuffer(pixels, width, height, textureSetup.ColorFormat, &flipped);
  // The upload reports no result here, so true means that the checks passed and the pixels were
  // handed to the engine.
  Upload(gfx, texture, textureSetup, flipped.Data(), width, height);
  return true;
}

}  // namespace olmrender
