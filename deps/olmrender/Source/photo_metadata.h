// A photo's Exif and XMP metadata. Every call into the Exif library lives
// behind this class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olmrender {

class PhotoMetadata {
 public:
  PhotoMetadata();
  ~PhotoMetadata();
  PhotoMetadata(const PhotoMetadata&) = delete;
  PhotoMetadata& operator=(const PhotoMetadata&) = delete;

  // False with the library's error text.
  bool OpenMemory(const std::vector<uint8_t>& bytes, std::string& error);
  bool OpenFile(const std::string& path, std::string& error);
  bool ReadMetadata(std::string& error);
  bool WriteMetadata(std::string& error);
  // The bytes of the photo as last written or read.
  std::vector<uint8_t> Bytes();
  void CopyFrom(PhotoMetadata& other);

  // A malformed key counts as absent; reading never adds a key.
  bool HasExif(const std::string& key) const;
  bool HasXmp(const std::string& key) const;
  std::string ExifText(const std::string& key) const;
  std::string XmpText(const std::string& key) const;
  int64_t XmpLong(const std::string& key) const;
  std::vector<uint8_t> ExifBytes(const std::string& key) const;
  bool EraseExif(const std::string& key);
  bool EraseXmp(const std::string& key);
  int PixelWidth() const;
  int PixelHeight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace olmrender
