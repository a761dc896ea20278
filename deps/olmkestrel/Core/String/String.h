// An immutable text with shared, reference-counted storage.
#pragma once

#include <atomic>
#include <cstdint>

namespace Kestrel {

class StringAtom;

// Passed as endIndex it means up to the end of the text; real indices start at 0, so -1 cannot
// collide with one.
constexpr int32_t EndOfString = -1;

class String {
 public:
  String() = default;
  String(const char* str);  // NOLINT: texts convert implicitly
  // StringBuilder::GetString passes 0 and its size here, so endIndex lies one past the last
  // character taken.
  String(const char* ptr, int32_t startIndex, int32_t endIndex);
  String(const String& rhs, int32_t startIndex, int32_t endIndex);
  String(const StringAtom& atom);  // NOLINT
  String(const String& rhs);
  String(String&& rhs) noexcept;
  ~String();

  String& operator=(const char* str);
  String& operator=(const StringAtom& atom);
  String& operator=(const String& rhs);
  String& operator=(String&& rhs) noexcept;
  void Assign(const char* ptr, int32_t startIndex, int32_t endIndex);
  void Assign(const String& rhs, int32_t startIndex, int32_t endIndex);

  int32_t Length() const { return data ? data->length : 0; }
  // Empty and IsValid read the first byte of the result unchecked, so this has to return a
  // readable text even when data is null.
  const char* AsCStr() const;
  // Goes by the first character and not by Length, so a text that begins with NUL counts as empty
  // whatever its length.
  bool Empty() const { return AsCStr()[0] == 0; }
  bool IsValid() const { return AsCStr()[0] != 0; }
  char Front() const { return data ? strPtr[0] : 0; }
  char Back() const { return data ? strPtr[data->length - 1] : 0; }
  int32_t RefCount() const { return data ? data->refCount.load() : 0; }
  void Clear() { release(); }
  StringAtom AsStringAtom() const;

  bool operator==(const String& rhs) const;
  bool operator!=(const String& rhs) const { return !(*this == rhs); }
  bool operator<(const String& rhs) const;
  bool operator>(const String& rhs) const;
  bool operator<=(const String& rhs) const { return !(*this > rhs); }
  bool operator>=(const String& rhs) const { return !(*this < rhs); }
  bool operator==(const char* s1) const;
  bool operator!=(const char* s1) const { return !(*this == s1); }
  bool operator<(const char* s1) const;
  bool operator>(const char* s1) const;
  bool operator<=(const char* s1) const { return !(*this > s1); }
  bool operator>=(const char* s1) const { return !(*this < s1); }
  bool operator==(const StringAtom& atom) const;
  bool operator!=(const StringAtom& atom) const { return !(*this == atom); }
  bool operator<(const StringAtom& atom) const;
  bool operator>(const StringAtom& atom) const;
  bool operator<=(const StringAtom& atom) const { return !(*this > atom); }
  bool operator>=(const StringAtom& atom) const { return !(*this < atom); }

 private:
  // Bookkeeping for one stored text. The count is atomic because strings on different threads may
  // hold the same Block.
  struct Block {
    std::atomic<int32_t> refCount;
    int32_t length;
  };
  void create(const char* ptr, int32_t len);
  char* alloc(int32_t len);
  void addRef();
  void release();
  void destroy();

  Block* data = nullptr;
  // Front checks data and then reads strPtr, so the two must be set and reset together.
  char* strPtr = nullptr;
};

bool operator==(const char* s0, const String& rhs);
bool operator!=(const char* s0, const String& rhs);
bool operator<(const char* s0, const String& rhs);
bool operator>(const char* s0, const String& rhs);
bool operator<=(const char* s0, const String& rhs);
bool operator>=(const char* s0, const String& rhs);
// An atom on the left compares its text with the string's, byte by byte.
bool operator==(const StringAtom& atom, const String& rhs);
// These exact overloads win over the implicit conversion from String to StringAtom, which would
// add the string's text to the atom table for good just to compare it.
bool operator!=(const StringAtom& atom, const String& rhs);
bool operator<(const StringAtom& atom, const String& rhs);
bool operator>(const StringAtom& atom, const String& rhs);
bool operator<=(const StringAtom& atom, const String& rhs);
bool operator>=(const StringAtom& atom, const String& rhs);

}  // namespace Kestrel
