#include "Core/String/String.h"

#include <cstring>
#include <new>

#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"
#include "Core/String/StringAtom.h"

namespace Kestrel {

namespace {
const char kEmpty[] = "";

int compareBytes(const char* a, const char* b) {
  return std::strcmp(a, b);  // strcmp compares as unsigned char
}
}  // namespace

String::String(const char* str) {
  if (str && str[0]) create(str, static_cast<int32_t>(std::strlen(str)));
}

String::String(const char* ptr, int32_t startIndex, int32_t endIndex) {
  o_assert(nullptr != ptr);
  if (endIndex == EndOfString) endIndex = static_cast<int32_t>(std::strlen(ptr));
  o_assert(startIndex < endIndex);
  create(ptr + startIndex, endIndex - startIndex);
}

String::String(const String& rhs, int32_t startIndex, int32_t endIndex) {
  if (endIndex == EndOfString) endIndex = rhs.Length();
  o_assert((startIndex >= 0) && (startIndex < endIndex));
  o_assert(endIndex <= rhs.Length());
  create(rhs.AsCStr() + startIndex, endIndex - startIndex);
}

String::String(const StringAtom& atom) {
  const char* s = atom.AsCStr();
  if (s[0]) create(s, static_cast<int32_t>(std::strlen(s)));
}

String::String(const String& rhs) : data(rhs.data), strPtr(rhs.strPtr) {
  if (data) addRef();
}

String::String(String&& rhs) noexcept : data(rhs.data), strPtr(rhs.strPtr) {
  rhs.data = nullptr;
  rhs.strPtr = nullptr;
}

String::~String() { release(); }

String& String::operator=(const char* str) {
  String tmp(str);
  *this = std::move(tmp);
  return *this;
}

String& String::operator=(const StringAtom& atom) {
  String tmp(atom);
  *this = std::move(tmp);
  return *this;
}

String& String::operator=(const String& rhs) {
  if (rhs.data != data) {
    if (rhs.data) rhs.data->refCount.fetch_add(1);
    release();
    data = rhs.data;
    strPtr = rhs.strPtr;
  }
  return *this;
}

String& String::operator=(String&& rhs) noexcept {
  if (this != &rhs) {
    release();
    data = rhs.data;
    strPtr = rhs.strPtr;
    rhs.data = nullptr;
    rhs.strPtr = nullptr;
  }
  return *this;
}

void String::Assign(const char* ptr, int32_t startIndex, int32_t endIndex) {
  String tmp(ptr, startIndex, endIndex);
  *this = std::move(tmp);
}

void String::Assign(const String& rhs, int32_t startIndex, int32_t endIndex) {
  String tmp(rhs, startIndex, endIndex);
  *this = std::move(tmp);
}

const char* String::AsCStr() const { return strPtr ? strPtr : kEmpty; }

StringAtom String::AsStringAtom() const { return StringAtom(AsCStr()); }

bool String::operator==(const String& rhs) const {
  if (data == rhs.data) return true;
  if (!data || !rhs.data) return false;
  return compareBytes(AsCStr(), rhs.AsCStr()) == 0;
}

bool String::operator<(const String& rhs) const {
  if (data == rhs.data) return false;
  return compareBytes(AsCStr(), rhs.AsCStr()) < 0;
}

bool String::operator>(const String& rhs) const {
  if (data == rhs.data) return false;
  return compareBytes(AsCStr(), rhs.AsCStr()) > 0;
}

bool String::operator==(const char* s1) const {
  o_assert(0 != s1);
  return compareBytes(AsCStr(), s1) == 0;
}

bool String::operator<(const char* s1) const {
  o_assert(0 != s1);
  return compareBytes(AsCStr(), s1) < 0;
}

bool String::operator>(const char* s1) const {
  o_assert(0 != s1);
  return compareBytes(AsCStr(), s1) > 0;
}

bool String::operator==(const StringAtom& atom) const { return compareBytes(AsCStr(), atom.AsCStr()) == 0; }
bool String::operator<(const StringAtom& atom) const { return compareBytes(AsCStr(), atom.AsCStr()) < 0; }
bool String::operator>(const StringAtom& atom) const { return compareBytes(AsCStr(), atom.AsCStr()) > 0; }

bool operator==(const char* s0, const String& rhs) {
  o_assert(0 != s0);
  return compareBytes(s0, rhs.AsCStr()) == 0;
}
bool operator!=(const char* s0, const String& rhs) { return !(s0 == rhs); }
bool operator<(const char* s0, const String& rhs) {
  o_assert(0 != s0);
  return compareBytes(s0, rhs.AsCStr()) < 0;
}
bool operator>(const char* s0, const String& rhs) {
  o_assert(0 != s0);
  return compareBytes(s0, rhs.AsCStr()) > 0;
}
bool operator<=(const char* s0, const String& rhs) { return !(s0 > rhs); }
bool operator>=(const char* s0, const String& rhs) { return !(s0 < rhs); }

bool operator==(const StringAtom& atom, const String& rhs) { return rhs == atom; }
bool operator!=(const StringAtom& atom, const String& rhs) { return !(rhs == atom); }
bool operator<(const StringAtom& atom, const String& rhs) { return rhs > atom; }
bool operator>(const StringAtom& atom, const String& rhs) { return rhs < atom; }
bool operator<=(const StringAtom& atom, const String& rhs) { return !(rhs < atom); }
bool operator>=(const StringAtom& atom, const String& rhs) { return !(rhs > atom); }

void String::create(const char* ptr, int32_t len) {
  o_assert(0 != ptr);
  release();
  if (ptr[0] == 0 || len < 1) return;
  char* chars = alloc(len);
  Memory::Copy(ptr, chars, len);
  chars[len] = 0;
}

char* String::alloc(int32_t len) {
  o_assert(len > 0);
  void* mem = Memory::Alloc(static_cast<int32_t>(sizeof(Block)) + len + 1);
  data = new (mem) Block{{1}, len};
  strPtr = reinterpret_cast<char*>(data + 1);
  return strPtr;
}

void String::addRef() {
  o_assert(nullptr != this->data);
  data->refCount.fetch_add(1);
}

void String::release() {
  if (data) {
    if (data->refCount.fetch_sub(1) == 1) destroy();
    data = nullptr;
    strPtr = nullptr;
  }
}

void String::destroy() {
  o_assert(0 != this->data);
  o_assert(0 == this->data->refCount);
  data->~Block();
  Memory::Free(data);
}

}  // namespace Kestrel
