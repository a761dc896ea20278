// Byte buffer references: a shared read-only kind and a uniquely owned
// writable kind over the same storage type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "awl/internal_buffer.h"

namespace awl {

class ReadOnlyBufferRef;
class WritableBufferRef;

class BufferRef {
 public:
  // Null when there is no storage.
  virtual const uint8_t* Data() const = 0;
  // 0 when there is no storage.
  virtual int Size() const = 0;
  virtual bool IsWritable() const = 0;
  virtual bool Empty() const = 0;
  virtual ~BufferRef() = default;

 protected:
  BufferRef() = default;
  BufferRef(const BufferRef&) = default;
  BufferRef& operator=(const BufferRef&) = default;
};

// Shares one storage between its copies; its bytes are never changed through
// it, and a wrapped block's deleter runs when the last copy goes.
class ReadOnlyBufferRef : public BufferRef {
 public:
  ReadOnlyBufferRef() = default;
  ReadOnlyBufferRef(const ReadOnlyBufferRef& other) = default;
  ReadOnlyBufferRef(ReadOnlyBufferRef&& other) noexcept;
  // A writable source gives its storage away (no copy); a read-only source
  // hands over its reference. The source is left without storage.
  ReadOnlyBufferRef(BufferRef&& other) noexcept;
  // A writable source is copied; a read-only source is shared.
  ReadOnlyBufferRef(const BufferRef& other);
  ReadOnlyBufferRef(const uint8_t* data, int size);
  ReadOnlyBufferRef(uint8_t* data, int size, InternalBuffer::Deleter deleter);
  ~ReadOnlyBufferRef() override = default;

  ReadOnlyBufferRef& operator=(const ReadOnlyBufferRef& other) = default;
  ReadOnlyBufferRef& operator=(ReadOnlyBufferRef&& other) noexcept;
  ReadOnlyBufferRef& operator=(BufferRef&& other) noexcept;

  const uint8_t* Data() const override;
  int Size() const override;
  bool IsWritable() const override { return false; }
  bool Empty() const override { return Size() == 0; }

 private:
  friend class WritableBufferRef;
  std::shared_ptr<InternalBuffer> storage_;
};

// Owns its storage alone; its bytes may be changed. Copies are made only on
// request (explicit construction, copy assignment).
class WritableBufferRef : public BufferRef {
 public:
  WritableBufferRef() = default;
  WritableBufferRef(WritableBufferRef&& other) noexcept;
  // A writable source gives its storage away; a read-only source is copied
  // and its reference dropped. The source is left without storage.
  WritableBufferRef(BufferRef&& other);
  explicit WritableBufferRef(const WritableBufferRef& other);
  explicit WritableBufferRef(const BufferRef& other);
  // size bytes, contents undefined; no storage when the allocation fails.
  explicit WritableBufferRef(int size);
  WritableBufferRef(const uint8_t* data, int size);
  WritableBufferRef(uint8_t* data, int size, InternalBuffer::Deleter deleter);
  ~WritableBufferRef() override = default;

  WritableBufferRef& operator=(WritableBufferRef&& other) noexcept;
  WritableBufferRef& operator=(BufferRef&& other);
  WritableBufferRef& operator=(const WritableBufferRef& other);
  WritableBufferRef& operator=(const BufferRef& other);

  const uint8_t* Data() const override;
  int Size() const override;
  bool IsWritable() const override { return true; }
  bool Empty() const override { return Size() == 0; }

  uint8_t* MutableData();
  // Copies the bytes in; reallocates only when the size differs, else writes
  // over the present bytes (wrapped memory included). False for a negative
  // size or a null source of a positive size.
  bool SetData(const uint8_t* data, int size);
  // A new size gives new, undefined contents; the same size keeps them; 0
  // releases the bytes. False for a negative size.
  bool SetSize(int size);
  // Reallocates and copies the whole buffer. A null source or 0 bytes change
  // nothing; false (and no change) when the total would pass the int range.
  bool AppendData(const uint8_t* data, size_t count);
  bool AppendData(const BufferRef& other);
  // Releases the bytes; the storage stays, empty.
  void Clear();

 private:
  friend class ReadOnlyBufferRef;
  void TakeFrom(BufferRef&& other);
  // Replaces the storage with a copy of the other buffer's bytes.
  void Assign(const BufferRef& other);
  std::unique_ptr<InternalBuffer> storage_;
};

}  // namespace awl
