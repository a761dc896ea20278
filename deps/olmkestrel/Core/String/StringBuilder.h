// The engine's mutable text: a growing NUL-terminated buffer with appending,
// formatting, searching, substitution and tokenizing.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <initializer_list>

#include "Core/Containers/Array.h"
#include "Core/String/String.h"

namespace Kestrel {

// Owns one heap block, which the destructor frees. buffer stays null until text or room is first
// needed, and from then on holds size characters and a NUL.
class StringBuilder {
 public:
  StringBuilder() = default;
  StringBuilder(const char* str) { Set(str); }  // NOLINT
  StringBuilder(const char* ptr, int32_t startIndex, int32_t endIndex) { Set(ptr, startIndex, endIndex); }
  StringBuilder(const String& str) { Set(str); }  // NOLINT
  StringBuilder(const String& str, int32_t startIndex, int32_t endIndex) { Set(str, startIndex, endIndex); }
  StringBuilder(std::initializer_list<String> list) { Set(list); }
  StringBuilder(char separator, std::initializer_list<String> list) { Set(separator, list); }
  // Two builders sharing one buffer would both free it, so copying is ruled out; GetString hands
  // the text on.
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;
  ~StringBuilder();

  void Set(const char* str);
  void Set(const char* ptr, int32_t startIndex, int32_t endIndex);
  void Set(const String& str);
  void Set(const String& str, int32_t startIndex, int32_t endIndex);
  void Set(std::initializer_list<String> list);
  void Set(char separator, std::initializer_list<String> list);

  void Append(char c);
  void Append(const char* ptr);
  void Append(const char* ptr, int32_t startIndex, int32_t endIndex);
  void Append(const String& str);
  void Append(const String& str, int32_t startIndex, int32_t endIndex);
  void Append(std::initializer_list<String> list);
  void Append(char separator, std::initializer_list<String> list);
  // The implicit this counts as the first argument, so fmt is number 3 and the values start at 4.
  bool AppendFormat(int32_t maxLength, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  bool AppendFormatVAList(int32_t maxLength, const char* fmt, va_list args);
  bool Format(int32_t maxLength, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  bool FormatVAList(int32_t maxLength, const char* fmt, va_list args);

  int32_t Length() const { return size; }
  int32_t Capacity() const { return capacity; }
  const char* AsCStr() const;
  String GetString() const;
  // Once a buffer exists the range must hold at least one character; GetString copes with an empty
  // text.
  String GetSubString(int32_t startIndex, int32_t endIndex) const;
  char At(int32_t index) const;
  char Back() const;
  char PopBack();
  void Truncate(int32_t index);
  void Clear();
  // n counts characters beyond the current text and is not a total: with size 10, Reserve(100)
  // makes room for 110.
  void Reserve(int32_t n) { ensureRoom(n); }

  int32_t FindFirstOf(int32_t startIndex, int32_t endIndex, const char* delims) const;
  int32_t FindFirstNotOf(int32_t startIndex, int32_t endIndex, const char* delims) const;
  // The result counts from startIndex, while FindFirstOf and FindSubString return an index from
  // the start of the text.
  int32_t FindLastOf(int32_t startIndex, int32_t endIndex, const char* delims) const;
  int32_t FindLastNotOf(int32_t startIndex, int32_t endIndex, const char* delims) const;
  int32_t FindSubString(int32_t startIndex, int32_t endIndex, const char* subStr) const;
  bool Contains(const char* subStr) const;

  // The static searches work on a caller's text and take its NUL as the end, so it must be
  // terminated even when endIndex is given.
  static int32_t FindFirstOf(const char* str, int32_t startIndex, int32_t endIndex, const char* delims);
  static int32_t FindFirstNotOf(const char* str, int32_t startIndex, int32_t endIndex, const char* delims);
  static int32_t FindLastOf(const char* str, int32_t startIndex, int32_t endIndex, const char* delims);
  static int32_t FindLastNotOf(const char* str, int32_t startIndex, int32_t endIndex, const char* delims);
  static int32_t FindSubString(const char* str, int32_t startIndex, int32_t endIndex, const char* subStr);
  static bool Contains(const char* str, const char* subStr);

  // Returns how many matches were replaced, going left to right without overlap: "aaa" with match
  // "aa" and subst "b" becomes "ba" and counts 1.
  int32_t SubstituteAll(const char* match, const char* subst);
  int32_t SubstituteAll(const String& match, const String& subst);
  bool SubstituteFirst(const char* match, const char* subst);
  bool SubstituteFirst(const String& match, const String& subst);
  void SubstituteRange(int32_t startIndex, int32_t endIndex, const char* subst);

  // Both tokenizers clear tokens first and empty the builder at the end, so take a copy with
  // GetString beforehand if the text is still needed.
  int32_t Tokenize(const char* delims, Array<String>& tokens);
  int32_t TokenizeFenced(const char* delims, char fence, Array<String>& tokens);

 private:
  void ensureRoom(int32_t n);
  char* substituteCommon(char* occur, int32_t matchLen, int32_t substLen, const char* subst);

  char* buffer = nullptr;
  // Bytes in the block, with room for the NUL counted; size leaves the NUL out and so has to stay
  // below capacity once there is a block.
  int32_t capacity = 0;
  int32_t size = 0;
};

}  // namespace Kestrel
