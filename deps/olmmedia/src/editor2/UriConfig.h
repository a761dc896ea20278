// The parsed form of an asset url: its text, whether reading it goes over the
// network, a key naming the source, and an opaque value of the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cvn {

struct AUri {
  explicit AUri(const std::string& url);
  virtual ~AUri() = default;

  virtual bool Equals(std::shared_ptr<AUri> other) const { return Equals(other.get()); }
  virtual bool Equals(const AUri* other) const;
  virtual bool IsValid() const { return !url_.empty(); }
  virtual bool IsNetwork() const { return isNetwork_; }
  virtual uint64_t GetUserData() const { return userData_; }
  virtual const std::string& GetUrl() const { return url_; }
  virtual const std::string& GetUniqueKey() const { return uniqueKey_; }
  virtual void SetUserData(uint64_t value) { userData_ = value; }

 protected:
  std::string url_;
  std::string uniqueKey_;
  bool isNetwork_ = false;
  uint64_t userData_ = 0;
};

using AUriPtr = std::shared_ptr<AUri>;

class MediaAssetTrack;

// A uri with the picture values of the part it names.
class UriConfig : public AUri {
 public:
  explicit UriConfig(const std::string& url) : AUri(url) {}
  UriConfig(const std::string& url, bool flag, int32_t width, int32_t height, double frameRate,
            int64_t bitRate);
  ~UriConfig() override = default;

  void FillFromTrack(const std::shared_ptr<MediaAssetTrack>& track);
  // Copies every member; no playlist is read again.
  std::shared_ptr<UriConfig> Clone() const { return std::make_shared<UriConfig>(*this); }

  // One config per url, all with the same values; the part values only
  // have their count checked.
  static std::vector<std::shared_ptr<UriConfig>> CreateUriGroup(
      const std::vector<std::string>& urls, bool flag, int32_t width, int32_t height,
      double frameRate, int64_t bitRate, std::vector<uint64_t> partValues);

  int32_t width_ = 0;
  int32_t height_ = 0;
  double frameRate_ = 0.0;
  int64_t bitRate_ = 0;
  bool flag_ = false;
  int32_t index_ = -1;
};

// Reads the playlist of an EmuJson url: the network flag becomes its first
// segment's, the key names its size and first segment. False leaves both.
bool ParseJson(const std::string& url, bool* net, std::string* key);

}  // namespace cvn
