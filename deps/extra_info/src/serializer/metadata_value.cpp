/*
 * Owns a malloc'ed copy of arbitrary bytes. Copies go through Assign and moves take over the
 * pointer, leaving the source empty. An empty value has a null data_, which free accepts.
 */
#include "extra_info/serializer/metadata_value.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace extra_info {

MetadataValue::MetadataValue(const std::string& text) { Assign(text.data(), text.size()); }

// Stops at the first NUL, unlike the std::string constructor, and needs a non-null pointer.
MetadataValue::MetadataValue(const char* text) { Assign(text, std::strlen(text)); }

MetadataValue::MetadataValue(const MetadataValue& other) { Assign(other.data_, other.length_); }

MetadataValue::MetadataValue(MetadataValue&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

MetadataValue& MetadataValue::operator=(const MetadataValue& other) {
  if (this != &other) Assign(other.data_, other.length_);
  return *this;
}

MetadataValue& MetadataValue::operator=(MetadataValue&& other) noexcept {
  // Without this test a self-move would free the bytes and go on pointing at them.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

MetadataValue::~MetadataValue() { std::free(data_); }

std::string MetadataValue::ToString() const {
  return length_ == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data_), length_);
}

// Frees the old data_, so the constructors that call it need data_ to start out null. If malloc
// fails, it throws before the object has changed.
void MetadataValue::Assign(const void* data, uint64_t length) {
  uint8_t* copy = nullptr;
  if (length > 0) {
    copy = static_cast<uint8_t*>(std::malloc(length));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, data, length);
  }
  // The old bytes go only once the new copy is in place.
  std::free(data_);
  data_ = copy;
  length_ = length;
}

}  // namespace extra_info
