/*
 * Implements both buffer references over InternalBuffer: the read-only kind holds it by shared
 * pointer, the writable kind by unique pointer. Moves between the kinds pass through the
 * BufferRef&& assignment or TakeFrom, and copies into a writable buffer through Assign. Bytes are
 * duplicated where a writable buffer would otherwise share storage with another reference.
 * IsWritable() picks the static_cast to the concrete class, so the code relies on these two being
 * the only kinds of BufferRef.
 */
#include "awl/buffer_ref.h"

#include <climits>
#include <cstring>

namespace awl {

// ReadOnlyBufferRef

ReadOnlyBufferRef::ReadOnlyBufferRef(ReadOnlyBufferRef&& other) noexcept
    : storage_(std::move(other.storage_)) {}

ReadOnlyBufferRef::ReadOnlyBufferRef(BufferRef&& other) noexcept { *this = std::move(other); }

ReadOnlyBufferRef::ReadOnlyBufferRef(const BufferRef& other) {
  if (other.IsWritable()) {
    // A source without storage yields a null pointer and size 0 here, so this reference gets a
    // storage object that holds no bytes.
    storage_ = std::make_shared<InternalBuffer>(other.Data(), other.Size());
  } else {
    storage_ = static_cast<const ReadOnlyBufferRef&>(other).storage_;
  }
}

ReadOnlyBufferRef::ReadOnlyBufferRef(const uint8_t* data, int size)
    : storage_(std::make_shared<InternalBuffer>(data, size)) {}

ReadOnlyBufferRef::ReadOnlyBufferRef(uint8_t* data, int size, InternalBuffer::Deleter deleter)
    : storage_(std::make_shared<InternalBuffer>(data, size, std::move(deleter))) {}

ReadOnlyBufferRef& ReadOnlyBufferRef::operator=(ReadOnlyBufferRef&& other) noexcept {
  // The cast selects the BufferRef&& overload; a plain std::move would call this operator again
  // without end.
  return *this = static_cast<BufferRef&&>(other);
}

ReadOnlyBufferRef& ReadOnlyBufferRef::operator=(BufferRef&& other) noexcept {
  // A self-move keeps the storage here, unlike the move assignment of WritableBufferRef.
  if (&other == this) return *this;
  if (other.IsWritable()) {
    // The shared pointer adopts the unique one, so the bytes stay at their address and a wrapped
    // block keeps its deleter.
    storage_ = std::move(static_cast<WritableBufferRef&>(other).storage_);
  } else {
    storage_ = std::move(static_cast<ReadOnlyBufferRef&>(other).storage_);
  }
  return *this;
}

const uint8_t* ReadOnlyBufferRef::Data() const { return storage_ ? storage_->data() : nullptr; }

int ReadOnlyBufferRef::Size() const { return storage_ ? storage_->size() : 0; }

// WritableBufferRef

WritableBufferRef::WritableBufferRef(WritableBufferRef&& other) noexcept
    : storage_(std::move(other.storage_)) {}

WritableBufferRef::WritableBufferRef(BufferRef&& other) { TakeFrom(std::move(other)); }

WritableBufferRef::WritableBufferRef(const WritableBufferRef& other) { Assign(other); }

WritableBufferRef::WritableBufferRef(const BufferRef& other) { Assign(other); }

WritableBufferRef::WritableBufferRef(int size) : storage_(std::make_unique<InternalBuffer>(size)) {
  // A failed allocation drops the storage object, while a size of 0 or less keeps an empty one.
  if (size > 0 && storage_->data() == nullptr) storage_.reset();
}

WritableBufferRef::WritableBufferRef(const uint8_t* data, int size)
    : storage_(std::make_unique<InternalBuffer>(data, size)) {}

WritableBufferRef::WritableBufferRef(uint8_t* data, int size, InternalBuffer::Deleter deleter)
    : storage_(std::make_unique<InternalBuffer>(data, size, std::move(deleter))) {}

WritableBufferRef& WritableBufferRef::operator=(WritableBufferRef&& other) noexcept {
  // A self-move leaves the buffer without storage.
  auto taken = std::move(other.storage_);
  storage_ = std::move(taken);
  if (&other == this) storage_.reset();
  return *this;
}

WritableBufferRef& WritableBufferRef::operator=(BufferRef&& other) {
  TakeFrom(std::move(other));
  return *this;
}

WritableBufferRef& WritableBufferRef::operator=(const WritableBufferRef& other) {
  Assign(other);
  return *this;
}

WritableBufferRef& WritableBufferRef::operator=(const BufferRef& other) {
  Assign(other);
  return *this;
}

void WritableBufferRef::TakeFrom(BufferRef&& other) {
  if (other.IsWritable()) {
    *this = std::move(static_cast<WritableBufferRef&>(other));
    return;
  }
  auto& source = static_cast<ReadOnlyBufferRef&>(other);
  // Other references may still read the shared bytes, so they are copied, and this must happen
  // before the source's reference is dropped.
  storage_ = std::make_unique<InternalBuffer>(source.Data(), source.Size());
  source.storage_.reset();
}

void WritableBufferRef::Assign(const BufferRef& other) {
  if (&other == this) return;
  storage_ = std::make_unique<InternalBuffer>(other.Data(), other.Size());
}

const uint8_t* WritableBufferRef::Data() const { return storage_ ? storage_->data() : nullptr; }

int WritableBufferRef::Size() const { return storage_ ? storage_->size() : 0; }

uint8_t* WritableBufferRef::MutableData() { return storage_ ? storage_->data() : nullptr; }

bool WritableBufferRef::SetData(const uint8_t* data, int size) {
  if (size < 0 || (data == nullptr && size > 0)) return false;
  if (storage_ && storage_->size() == size) {
    // The source may overlap this buffer's own bytes, which memmove allows.
    if (size > 0) std::memmove(storage_->data(), data, static_cast<size_t>(size));
    return true;
  }
  // The copy is complete before the old storage goes, so data may point into it: with 10 bytes
  // held, SetData(Data() + 2, 4) keeps bytes 2 to 5.
  storage_ = std::make_unique<InternalBuffer>(data, size);
  return true;
}

bool WritableBufferRef::SetSize(int size) {
  if (size < 0) return false;
  if (size == 0) {
    if (storage_) storage_->Reset();
    return true;
  }
  if (storage_ && storage_->size() == size) return true;
  storage_ = std::make_unique<InternalBuffer>(size);
  // After a failed allocation the new storage has size 0, which gives false; the previous bytes
  // are already released.
  return storage_->size() == size;
}

bool WritableBufferRef::AppendData(const uint8_t* data, size_t count) {
  if (data == nullptr || count == 0) return true;
  int old = Size();
  // Subtracting avoids overflow in the test: with old at INT_MAX - 10, a count of 10 passes and 11
  // is refused.
  if (count > static_cast<size_t>(INT_MAX - old)) return false;
  int total = old + static_cast<int>(count);
  auto grown = std::make_unique<InternalBuffer>(total);
  if (grown->size() != total) return false;
  if (old > 0) std::memcpy(grown->data(), storage_->data(), static_cast<size_t>(old));
  std::memcpy(grown->data() + old, data, count);
  // The old storage is replaced only after both copies, so a buffer can be appended to itself: 4
  // bytes become 8.
  storage_ = std::move(grown);
  return true;
}

bool WritableBufferRef::AppendData(const BufferRef& other) {
  return AppendData(other.Data(), static_cast<size_t>(other.Size()));
}

void WritableBufferRef::Clear() {
  if (storage_) storage_->Reset();
}

}  // namespace awl
