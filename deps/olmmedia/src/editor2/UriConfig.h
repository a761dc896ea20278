// The parsed form of an asset url: its text, whether reading it goes over the
// network, a key naming the source, and an opaque value of the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// Reads the playlist of an EmuJson url: the network flag becomes its first
// segment's, the key names its size and first segment. False leaves both.
bool ParseJson(const std::string& url, bool* net, std::string* key);

}  // namespace cvn
