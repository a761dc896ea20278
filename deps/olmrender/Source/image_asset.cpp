/*
 * Reads a photo's metadata from up to three places and answers questions about its camera, lenses
 * and size from them. Parse fills the trailer asset and, through ParseExif, the Exif image; a
 * successful Exif read then looks for a lens offset in the model or maker-note tags. Each of the
 * three holders stays null until its source was read, so the getters test them and fall back to
 * another holder or a neutral value. Edits change the parsed objects in memory, and Save carries
 * them to the file. Parse must therefore come before reading, copying or removing metadata.
 */
#include "Source/image_asset.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "Source/extra_info_source.h"
#include "Source/metadata_bytes.h"
#include "Util/offset_util.h"
#include "awl/text_encoding.h"
#include "extra_info/serializer/offset_serializer.h"
#include "extra_info/serializer/pebble_v1_photo_serializer.h"
#include "Util/log_context.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

using metadata::EmptyValue;
using IntAtFn = int32_t (*)(const extra_info::MetadataValue&, size_t);
constexpr IntAtFn IntAt = metadata::WholeIntAt;

// Seven characters and a terminator; the search in TaggedMakerNote stops after the seventh, so the
// terminator is not part of the match.
constexpr char kMakerNoteTag[] = "CORVAv1";

// The library's error text, "null" when it gave none.
std::string ErrorText(const std::string& error) { return error.empty() ? "null" : error; }

}  // namespace

ImageAsset::ImageAsset(const std::string& url, int64_t networkId)
    : ImageAsset(url, std::string(), networkId) {}

ImageAsset::ImageAsset(const std::string& url, const std::string& cacheDir, int64_t networkId)
    : url_(url), networkId_(networkId), cacheDir_(cacheDir) {}

// A photo given as bytes has an empty URL and no path, so LoadData succeeds at once for non-empty
// data and Save updates the bytes without writing a file.
ImageAsset::ImageAsset(const std::vector<uint8_t>& data)
    : fileData_(data), networkId_(kNoNetworkId) {}

ImageAsset::~ImageAsset() = default;

// Bytes already held are kept and the source is not read again. An empty file counts as a failure.
bool ImageAsset::LoadData() {
  if (!fileData_.empty()) return true;
  std::unique_ptr<extra_info::IOSource> source = CreateExtraInfoSource(url_, cacheDir_, networkId_);
  uint64_t size = 0;
  // Read takes a 32-bit signed length, so a larger size is refused before the cast below could
  // wrap and before memory is reserved.
  if (source->GetSize(&size) != 0 || size == 0 || size > static_cast<uint64_t>(INT32_MAX)) return false;
  std::vector<uint8_t> bytes(size);
  if (source->Read(bytes.data(), static_cast<int32_t>(size), 0) != 0) return false;
  // The member is replaced only after a complete read; a failed one leaves it empty, and a later
  // call can try again.
  fileData_ = std::move(bytes);
  return true;
}

// Loaded bytes win over the URL, which avoids a second read of the same photo. Returns null when
// the trailer does not parse, and callers use that null as "no trailer".
std::unique_ptr<ExtraInfoAsset> ImageAsset::CreateExtraInfoAsset() {
  auto asset = fileData_.empty() ? std::make_unique<ExtraInfoAsset>(url_.text(), cacheDir_, networkId_)
                                 : std::make_unique<ExtraInfoAsset>(fileData_, true);
  if (!asset->Parse(MetadataOption::ExtraInfo)) return nullptr;
  return asset;
}

bool ImageAsset::Parse(int options) {
  if ((options & MetadataOption::ExtraInfo) && !extraInfo_) {
    extraInfo_ = CreateExtraInfoAsset();
    // Records the attempt, not its success: the flag is set even when no trailer was found.
    parseFlags_ |= MetadataOption::ExtraInfoParsed;
  }
  // Exif is skipped only when it was not asked for and a trailer is present. Without a trailer it
  // is read regardless, because the maker note may then be the one source of the lens offset.
  if (!(options & MetadataOption::Exif) && extraInfo_) return true;
  bool exifOk = false;
  if (!(parseFlags_ & MetadataOption::Exif)) {
    exifOk = ParseExif();
    if (!exifOk) OLMRENDER_LOG(INFO, ImageAsset) << "Parse MetadataOption::Exif failed.";
  }
  return extraInfo_ != nullptr || exifOk;
}

bool ImageAsset::ParseExif() {
  if (!awl::IsValidUtf8(url_.text())) {
    OLMRENDER_LOG(WARNING, ImageAsset) << "Parse Exif fail: windows need utf-8 encode path";
    return false;
  }
  // Remote photos are read into memory first: the Exif library opens local data only.
  const bool remote = url_.scheme() == "http" || url_.scheme() == "https";
  // The result is not checked here. After a failed load the bytes are still empty, and the open
  // below is tried with the URL's path instead.
  if (fileData_.empty() && remote) LoadData();
  auto image = std::make_unique<PhotoMetadata>();
  std::string error;
  bool opened = false;
  if (!fileData_.empty()) {
    opened = image->OpenMemory(fileData_, error);
  } else if (!url_.text().empty()) {
    opened = image->OpenFile(url_.GetPath(), error);
  }
  if (!opened) {
    // With neither bytes nor a URL there was nothing to open, so this case returns without a
    // warning.
    if (fileData_.empty() && url_.text().empty()) return false;
    OLMRENDER_LOG(WARNING, ImageAsset) << "image open failed... " << ErrorText(error);
    return false;
  }
  if (!image->ReadMetadata(error)) {
    OLMRENDER_LOG(VERBOSE, ImageAsset) << "failed read exif/xmp meta: " << ErrorText(error);
    return false;
  }
  // The image is stored only once its metadata was read, so a failed call leaves an earlier image
  // in place. The flags below keep Parse from reading Exif twice and let GetWidth and GetHeight
  // use the image.
  image_ = std::move(image);
  parseFlags_ |= MetadataOption::Exif | MetadataOption::Xmp;
  if (!makerNote_) ParseExifOffset();
  return true;
}

// The model tag may hold a lens offset as plain text or in a Base64 form. The plain form is tried
// first; the Base64 form is decoded and serialized again, so both end up as text under "offset".
bool ImageAsset::ModelTextOffset() {
  if (!image_->HasExif("Exif.Image.Model")) return false;
  const std::string text = image_->ExifText("Exif.Image.Model");
  if (OffsetUtil::IsValidOffset(text)) {
    makerNote_ = std::make_unique<extra_info::MetadataContainer>(nullptr);
    makerNote_->Set("offset", extra_info::MetadataValue(text));
    return true;
  }
  extra_info::OffsetData data;
  if (!extra_info::OffsetSerializer::ParseBase64(text, &data)) return false;
  makerNote_ = std::make_unique<extra_info::MetadataContainer>(nullptr);
  makerNote_->Set("offset", extra_info::MetadataValue(extra_info::OffsetSerializer::Serialize(data, 3)));
  cameraName_ = kCameraNameQuartz;
  return true;
}

bool ImageAsset::TaggedMakerNote() {
  if (!image_->HasExif("Exif.Photo.MakerNote")) return false;
  const std::vector<uint8_t> bytes = image_->ExifBytes("Exif.Photo.MakerNote");
  if (bytes.size() <= 8) return false;
  // The tag may stand anywhere in the note. It only identifies the format: the whole note, not the
  // part from the tag on, goes to the deserializer.
  const auto found = std::search(bytes.begin(), bytes.end(), kMakerNoteTag, kMakerNoteTag + 7);
  if (found == bytes.end()) return false;
  makerNote_ = std::make_unique<extra_info::MetadataContainer>(
      std::make_shared<extra_info::PebbleV1PhotoSerializer>());
  makerNote_->Deserialize(std::string(bytes.begin(), bytes.end()));
  cameraName_ = kCameraNamePebble;
  return true;
}

// The output is assigned only at the end, so a rejected text leaves the caller's container
// untouched. A text without a space is rejected even if it is a valid offset.
bool ParseTextMakerNote(const std::string& text, std::unique_ptr<extra_info::MetadataContainer>& out) {
  const size_t space = text.find(' ');
  if (text.empty() || space == std::string::npos) return false;
  const std::string offset = text.substr(0, space);
  if (!OffsetUtil::IsValidOffset(offset)) return false;
  auto note = std::make_unique<extra_info::MetadataContainer>(nullptr);
  note->Set("offset", extra_info::MetadataValue(offset));
  const std::string rest = text.substr(space + 1);
  std::vector<double> numbers;
  size_t begin = 0;
  while (begin < rest.size()) {
    // For the last piece find gives npos, which min turns into the text's length; the next start
    // then lies past the end and stops the loop. Empty pieces are skipped, so "1__2" gives two
    // numbers.
    const size_t end = std::min(rest.find('_', begin), rest.size());
    const std::string piece = rest.substr(begin, end - begin);
    if (!piece.empty()) {
      char* stop = nullptr;
      const double value = std::strtod(piece.c_str(), &stop);
      // A piece that does not start with a number ends the reading, and the count below decides
      // what becomes of the numbers so far: "1_2_x" leaves two, and no gyro record is made.
      if (stop == piece.c_str()) break;
      numbers.push_back(value);
    }
    begin = end + 1;
  }
  // The record is 8 zero bytes followed by six doubles: 8 + 6 * 8 = 56. With any other count the
  // note still succeeds, holding the offset alone.
  if (numbers.size() == 6) {
    std::string record(56, '\0');
    std::memcpy(&record[8], numbers.data(), 6 * sizeof(double));
    note->Set("gyro", extra_info::MetadataValue(record));
  }
  out = std::move(note);
  return true;
}

bool ImageAsset::TextMakerNote() {
  std::vector<uint8_t> bytes;
  // The tag in the image group takes precedence. If it exists but does not parse, the one in the
  // photo group is not tried.
  if (image_->HasExif("Exif.Image.0x927c")) {
    bytes = image_->ExifBytes("Exif.Image.0x927c");
  } else if (image_->HasExif("Exif.Photo.MakerNote")) {
    bytes = image_->ExifBytes("Exif.Photo.MakerNote");
  } else {
    return false;
  }
  return ParseTextMakerNote(std::string(bytes.begin(), bytes.end()), makerNote_);
}

void ImageAsset::ParseExifOffset() {
  if (!image_) return;
  // The order matters, since the first reader that succeeds fills the maker note and the rest are
  // skipped.
  if (!ModelTextOffset() && !TaggedMakerNote() && !TextMakerNote()) {
    OLMRENDER_LOG(WARNING, ImageAsset) << "[warning] ParseExifManufacturerNotes failed!";
  }
  // The name resolved from the offset replaces the one a reader above has set. TaggedMakerNote's
  // name therefore lasts only when its record has no offset.
  if (makerNote_ && makerNote_->Has("offset")) {
    cameraName_ = OffsetUtil::ResolveCameraNameFromOffset(makerNote_->Get("offset").ToString());
  }
}

// Both photos must have had their Exif parsed, otherwise nothing is copied. The copy stays in
// memory until Save, which acts on the two flags set here.
void ImageAsset::CopyMetaDataFrom(const std::shared_ptr<ImageAsset>& other) {
  if (!image_ || !other || !other->image_) {
    OLMRENDER_LOG(VERBOSE, ImageAsset) << "input asset is empty, please check you have parse it";
    return;
  }
  image_->CopyFrom(*other->image_);
  exifCopied_ = true;
  xmpCopied_ = true;
}

std::string ImageAsset::GetExifValue(const std::string& key) const {
  return image_ ? image_->ExifText(key) : "";
}

std::string ImageAsset::GetXmpValue(const std::string& key) const {
  return image_ ? image_->XmpText(key) : "";
}

int64_t ImageAsset::GetXmpLong(const std::string& key) const {
  return image_ ? image_->XmpLong(key) : 0;
}

bool ImageAsset::WriteFile(const std::vector<uint8_t>& bytes) {
  // The new bytes go to a file beside the photo, reach the disk, then take its place.
  const std::string path = url_.GetPath();
  const std::string side = path + ".salvora-new";
  // Truncation clears what an interrupted earlier save may have left under the same name.
  const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t written = 0;
  // One write call may accept only part of the buffer, so the loop continues from the count
  // reached so far.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == bytes.size() && ::fsync(fd) == 0;
  // Close is evaluated first, so the descriptor is released on every path. The rename runs only
  // after a full, synced write, so until then the old photo stays whole; any failure removes the
  // side file.
  if (::close(fd) != 0 || !ok || std::rename(side.c_str(), path.c_str()) != 0) {
    std::remove(side.c_str());
    return false;
  }
  return true;
}

bool ImageAsset::Save() {
  // A trailer that could not be written fails the save as well.
  bool result = !extraInfo_ || extraInfo_->Save();
  // Exif and XMP are written only after a copy, or after a removal on a photo whose bytes are in
  // memory. Otherwise the trailer's result is the answer.
  if (!exifCopied_ && !xmpCopied_ && !(!fileData_.empty() && metadataRemoved_)) return result;
  if (!image_) return false;
  std::string error;
  if (!image_->WriteMetadata(error)) {
    OLMRENDER_LOG(VERBOSE, ImageAsset) << "failed write exif/xmp meta: " << ErrorText(error);
    result = false;
  }
  exifCopied_ = false;
  xmpCopied_ = false;
  extraInfo_ = CreateExtraInfoAsset();
  if (fileData_.empty()) {
    OLMRENDER_LOG(INFO, ImageAsset) << "data is empty, don't need to update data";
    return result;
  }
  std::vector<uint8_t> bytes = image_->Bytes();
  if (bytes.empty()) {
    OLMRENDER_LOG(VERBOSE, ImageAsset) << "read data from exiv2 image failed";
    return false;
  }
  // The bytes in memory are updated before the file is written, so GetData returns the new photo
  // even when the write below fails.
  fileData_ = std::move(bytes);
  if (!url_.GetPath().empty()) {
    const bool remote = url_.scheme() == "http" || url_.scheme() == "https";
    // A remote photo has no local file to replace: its bytes in memory are updated, yet the save
    // reports failure.
    if (remote || !WriteFile(fileData_)) {
      OLMRENDER_LOG(VERBOSE, ImageAsset) << "write data to image fail";
      result = false;
    }
  }
  return result;
}

// The loaded bytes stay, so the next Parse works from memory without reading the URL again.
void ImageAsset::Reset() {
  parseFlags_ = 0;
  image_.reset();
  extraInfo_.reset();
  makerNote_.reset();
}

void ImageAsset::CreateExtraInfo(int version) {
  if (!AcceptsTrailerVersion(version, "ImageAsset::CreateExtraInfo")) return;
  // Here the URL wins over loaded bytes, the reverse of CreateExtraInfoAsset. Any trailer asset
  // held before is replaced.
  extraInfo_ = url_.text().empty() ? std::make_unique<ExtraInfoAsset>(fileData_, false)
                                   : std::make_unique<ExtraInfoAsset>(url_.text(), cacheDir_, networkId_);
  extraInfo_->CreateExtraInfo(version);
  parseFlags_ |= MetadataOption::ExtraInfoParsed;
}

// The maker note's offset overrides the trailer's. Validity is tested after that choice, so an
// invalid maker-note offset gives "" and not the trailer's text.
std::string ImageAsset::GetOffset() {
  std::string text = extraInfo_ ? extraInfo_->GetOffset() : "";
  if (makerNote_ && makerNote_->Has("offset")) text = makerNote_->Get("offset").ToString();
  return OffsetUtil::IsValidOffset(text) ? text : "";
}

bool ImageAsset::IsCameraOriginal() {
  const std::string path = url_.GetPath();
  if (metadata::EndsWithIgnoreCase(path, ".cvnp")) return true;
  if (metadata::EndsWithIgnoreCase(path, ".jpg") && !GetOffset().empty()) return true;
  return !cameraName_.empty();
}

bool ImageAsset::IsEquirectangular() {
  // A camera original is ruled out first, whatever its projection tag says.
  if (IsCameraOriginal()) return false;
  return HasMetadata("Xmp.GPano.ProjectionType", MetadataOption::Xmp) &&
         GetXmpValue("Xmp.GPano.ProjectionType") == "equirectangular";
}

bool ImageAsset::IsMorph180Mode() {
  return HasMetadata("morph_status_mode", MetadataOption::ExtraInfo) &&
         IntOf("morph_status_mode") == 1;
}

bool ImageAsset::IsPlane() {
  if (IsEquirectangular()) return false;
  if (extraInfo_) return extraInfo_->IsPlane();
  // Without a trailer, a photo that has no valid lens offset counts as plane.
  return GetOffset().empty();
}


CameraName ImageAsset::GetCameraName() {
  if (extraInfo_ && !extraInfo_->GetCameraName().empty()) return extraInfo_->GetCameraName();
  return cameraName_;
}

int ImageAsset::GetLensType() {
  if (extraInfo_) return extraInfo_->GetLensType();
  const std::string offset = GetOffset();
  return offset.empty() ? -1 : OffsetUtil::GetLensType(offset);
}

int ImageAsset::GetLensVersion() {
  if (extraInfo_) return extraInfo_->GetLensVersion();
  const std::string offset = GetOffset();
  return offset.empty() ? -1 : OffsetUtil::GetLensVersion(offset);
}

int ImageAsset::GetLensCount() {
  if (extraInfo_) return extraInfo_->GetLensCount();
  const std::string offset = GetOffset();
  return offset.empty() ? 0 : OffsetUtil::GetLensCount(offset);
}

int ImageAsset::GetWidth() {
  if (!(parseFlags_ & MetadataOption::Exif) || !image_) return extraInfo_ ? extraInfo_->GetWidth() : 0;
  const std::vector<uint8_t> orientation = image_->ExifBytes("Exif.Image.Orientation");
  // Joins the first two bytes low byte first: {6, 0} gives 6. Orientations 6 and 8 are quarter
  // turns, so a stored 4000 x 3000 photo reports a width of 3000; GetHeight mirrors this.
  const int value = orientation.size() >= 2 ? orientation[0] | orientation[1] << 8 : 0;
  return (value == 6 || value == 8) ? image_->PixelHeight() : image_->PixelWidth();
}

int ImageAsset::GetHeight() {
  if (!(parseFlags_ & MetadataOption::Exif) || !image_) return extraInfo_ ? extraInfo_->GetHeight() : 0;
  const std::vector<uint8_t> orientation = image_->ExifBytes("Exif.Image.Orientation");
  const int value = orientation.size() >= 2 ? orientation[0] | orientation[1] << 8 : 0;
  return (value == 6 || value == 8) ? image_->PixelWidth() : image_->PixelHeight();
}

bool ImageAsset::HasMetadata(const std::string& key, int options) {
  if ((options & MetadataOption::Exif) && image_ && image_->HasExif(key)) return true;
  if ((options & MetadataOption::Xmp) && image_ && image_->HasXmp(key)) return true;
  if (options & MetadataOption::ExtraInfo) {
    // A trailer answers alone: the maker note is asked only when there is none, even if the
    // trailer lacks the key. GetExtraMetadata chooses in the same order.
    if (extraInfo_) return extraInfo_->HasMetadata(key, options);
    return makerNote_ && makerNote_->Has(key);
  }
  return false;
}

void ImageAsset::RemoveExtraMetadata(const std::string& key, int options) {
  // The flag records that a key was really erased, which Save needs to know that the image must be
  // written.
  if ((options & MetadataOption::Exif) && image_ && image_->EraseExif(key)) metadataRemoved_ = true;
  if ((options & MetadataOption::Xmp) && image_ && image_->EraseXmp(key)) metadataRemoved_ = true;
  if ((options & MetadataOption::ExtraInfo) && extraInfo_) extraInfo_->RemoveExtraMetadata(key, options);
}

const extra_info::MetadataValue& ImageAsset::GetExtraMetadata(const std::string& key) {
  if (extraInfo_) return extraInfo_->GetExtraMetadata(key);
  if (makerNote_ && makerNote_->Has(key)) return makerNote_->Get(key);
  OLMRENDER_LOG(WARNING, ImageAsset) << "both extraInfoAsset and exifMetadata empty, return empty value, "
                << "did you forget check Parse return value ? ";
  return EmptyValue();
}

void ImageAsset::SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) {
  // Values can be stored only in a trailer, so Parse must have found one or CreateExtraInfo made
  // one; otherwise the value is dropped with a log line.
  if (!extraInfo_) {
    OLMRENDER_LOG(VERBOSE, ImageAsset) << "extraInfoAsset_ is empty, but we try to SetExtraMetadata!!!";
    return;
  }
  extraInfo_->SetExtraMetadata(key, value);
}

void ImageAsset::LogNoTrailer(const char* op, const char* what) {
  LLOG(VERBOSE) << "olmrender::ImageAsset::" << op << ": " << what;
}

bool ImageAsset::GetDescMetadata(AssetInfo& info) {
  FillDescription(info);
  return true;
}

}  // namespace olmrender
