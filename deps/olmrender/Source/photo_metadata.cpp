/*
 * Wraps one Exiv2 image and turns the library's exceptions into false, zero or empty results at
 * most entry points. An image is opened from memory or a path, then ReadMetadata fills the Exif
 * and XMP containers that the query and erase methods work on. Erasing and copying change those
 * containers in memory; WriteMetadata stores them, after which Bytes can fetch the result. With no
 * image open, calls fail quietly and leave the error text as it was.
 */
#include "Source/photo_metadata.h"

#include <mutex>

#include <exiv2/exiv2.hpp>

namespace olmrender {
namespace {

// The XMP toolkit is set up once, before any thread uses it.
void InitialiseXmp() {
  // The flag is shared by the whole process, so constructing many objects at once still runs the
  // initialisation a single time, and later constructors wait until it has finished.
  static std::once_flag once;
  std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}

std::string TextOf(const Exiv2::AnyError& e) {
  // A null or empty message becomes the word null, so a caught failure always leaves some text to
  // log.
  const std::string text = e.what() ? e.what() : "";
  return text.empty() ? "null" : text;
}

}  // namespace

struct PhotoMetadata::Impl {
  Exiv2::Image::AutoPtr image;
};

PhotoMetadata::PhotoMetadata() : impl_(std::make_unique<Impl>()) { InitialiseXmp(); }

// Defined here, where Impl is complete; unique_ptr could not delete it from the header, which only
// declares the type.
PhotoMetadata::~PhotoMetadata() = default;

bool PhotoMetadata::OpenMemory(const std::vector<uint8_t>& bytes, std::string& error) {
  try {
    // Exiv2 reads this memory in place and copies it only on the first write, so the caller's
    // vector must stay alive and unresized while the image uses it.
    impl_->image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    return impl_->image.get() != nullptr;
  } catch (const Exiv2::AnyError& e) {
    error = TextOf(e);
    impl_->image.reset();
    return false;
  }
}

bool PhotoMetadata::OpenFile(const std::string& path, std::string& error) {
  try {
    impl_->image = Exiv2::ImageFactory::open(path, false);
    return impl_->image.get() != nullptr;
  } catch (const Exiv2::AnyError& e) {
    error = TextOf(e);
    impl_->image.reset();
    return false;
  }
}

bool PhotoMetadata::ReadMetadata(std::string& error) {
  // Failing here leaves error untouched, so a caller that reports it should have set it
  // beforehand.
  if (!impl_->image.get()) return false;
  try {
    impl_->image->readMetadata();
    return true;
  } catch (const Exiv2::AnyError& e) {
    error = TextOf(e);
    return false;
  }
}

bool PhotoMetadata::WriteMetadata(std::string& error) {
  if (!impl_->image.get()) return false;
  try {
    impl_->image->writeMetadata();
    return true;
  } catch (const Exiv2::AnyError& e) {
    error = TextOf(e);
    return false;
  }
}

std::vector<uint8_t> PhotoMetadata::Bytes() {
  std::vector<uint8_t> out;
  if (!impl_->image.get()) return out;
  try {
    Exiv2::BasicIo& io = impl_->image->io();
    // Exiv2 reports a successful open as 0.
    if (io.open() != 0) return out;
    out.resize(io.size());
    const long read = out.empty() ? 0 : io.read(out.data(), static_cast<long>(out.size()));
    io.close();
    // A short read returns nothing rather than a buffer with a zero-filled tail.
    if (read != static_cast<long>(out.size())) out.clear();
  } catch (const Exiv2::AnyError&) {
    out.clear();
  }
  return out;
}

void PhotoMetadata::CopyFrom(PhotoMetadata& other) {
  if (!impl_->image.get() || !other.impl_->image.get()) return;
  // Replaces this image's metadata as a whole in memory; the stored photo changes only with
  // WriteMetadata.
  impl_->image->setMetadata(*other.impl_->image);
}

bool PhotoMetadata::HasExif(const std::string& key) const {
  if (!impl_->image.get()) return false;
  try {
    const Exiv2::ExifData& exif = impl_->image->exifData();
    // The key constructor throws on a malformed key, and the handler turns that into absent.
    // findKey is used since indexing the container would add the missing key.
    return exif.findKey(Exiv2::ExifKey(key)) != exif.end();
  } catch (const Exiv2::AnyError&) {
    return false;
  }
}

bool PhotoMetadata::HasXmp(const std::string& key) const {
  if (!impl_->image.get()) return false;
  try {
    const Exiv2::XmpData& xmp = impl_->image->xmpData();
    return xmp.findKey(Exiv2::XmpKey(key)) != xmp.end();
  } catch (const Exiv2::AnyError&) {
    return false;
  }
}

std::string PhotoMetadata::ExifText(const std::string& key) const {
  if (!impl_->image.get()) return "";
  try {
    const Exiv2::ExifData& exif = impl_->image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? "" : it->toString();
  } catch (const Exiv2::AnyError&) {
    return "";
  }
}

std::string PhotoMetadata::XmpText(const std::string& key) const {
  if (!impl_->image.get()) return "";
  try {
    const Exiv2::XmpData& xmp = impl_->image->xmpData();
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    return it == xmp.end() ? "" : it->toString();
  } catch (const Exiv2::AnyError&) {
    return "";
  }
}

int64_t PhotoMetadata::XmpLong(const std::string& key) const {
  if (!impl_->image.get()) return 0;
  try {
    const Exiv2::XmpData& xmp = impl_->image->xmpData();
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    // An entry can exist with no components, so the count is tested before component 0 is
    // converted. A result of 0 can therefore mean absent, empty or a real zero.
    return (it == xmp.end() || it->count() == 0) ? 0 : it->toLong(0);
  } catch (const Exiv2::AnyError&) {
    return 0;
  }
}

std::vector<uint8_t> PhotoMetadata::ExifBytes(const std::string& key) const {
  std::vector<uint8_t> out;
  if (!impl_->image.get()) return out;
  try {
    const Exiv2::ExifData& exif = impl_->image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) return out;
    out.resize(it->size());
    // The byte order is fixed whatever the photo uses: a 16-bit value of 0x0102 comes out as 02
    // 01, which suits little-endian readers.
    if (!out.empty()) it->copy(out.data(), Exiv2::littleEndian);
  } catch (const Exiv2::AnyError&) {
    out.clear();
  }
  return out;
}

bool PhotoMetadata::EraseExif(const std::string& key) {
  if (!impl_->image.get()) return false;
  try {
    Exiv2::ExifData& exif = impl_->image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) return false;
    // Removes the one entry findKey returned; if the key occurs twice, another call is needed for
    // the second.
    exif.erase(it);
    return true;
  } catch (const Exiv2::AnyError&) {
    return false;
  }
}

bool PhotoMetadata::EraseXmp(const std::string& key) {
  if (!impl_->image.get()) return false;
  try {
    Exiv2::XmpData& xmp = impl_->image->xmpData();
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end()) return false;
    xmp.erase(it);
    return true;
  } catch (const Exiv2::AnyError&) {
    return false;
  }
}

int PhotoMetadata::PixelWidth() const {
  return impl_->image.get() ? impl_->image->pixelWidth() : 0;
}

int PhotoMetadata::PixelHeight() const {
  return impl_->image.get() ? impl_->image->pixelHeight() : 0;
}

}  // namespace olmrender
