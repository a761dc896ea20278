/*
 * Keeps a text in one heap buffer that grows on demand and is edited in place. Setting clears the
 * text and then appends, and appending makes room through ensureRoom before it writes at size and
 * closes the text with a NUL. The searches share helpers between the builder's own text and a
 * caller's, while substitutions go through substituteCommon, which shifts the tail. Growth
 * replaces the block, so a pointer from AsCStr must not be kept across a call that may grow it.
 */
#include "Core/String/StringBuilder.h"

#include <cstdio>
#include <cstring>

#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"

namespace Kestrel {

namespace {
const char kEmpty[] = "";

bool inSet(char c, const char* set) { return std::strchr(set, c) != nullptr; }

// Shared by the member and static forms: len is the text's length.
int32_t findFirst(const char* str, int32_t len, int32_t startIndex, int32_t endIndex, const char* delims,
                  bool member) {
  const int32_t run = static_cast<int32_t>(member ? std::strcspn(str + startIndex, delims)
                                                  : std::strspn(str + startIndex, delims));
  const int32_t i = startIndex + run;
  if (i >= len) return InvalidIndex;
  // The scan itself ignores endIndex, so a hit at or past it is dropped here: in "ab,c" the comma
  // at 2 is not found with endIndex 2.
  if (endIndex != EndOfString && i >= endIndex) return InvalidIndex;
  return i;
}

// Walks back from before endIndex to startIndex; the result counts from startIndex.
int32_t findLast(const char* str, int32_t len, int32_t startIndex, int32_t endIndex, const char* delims,
                 bool member) {
  // endIndex is exclusive, so the walk begins one before it. For "a,b,c" from 2 to the end it
  // starts at 4, finds the comma at 3 and returns 3 - 2 = 1.
  const int32_t last = (endIndex == EndOfString ? len : endIndex) - 1;
  for (int32_t i = last; i >= startIndex; --i) {
    // strchr also finds the terminating NUL of the set.
    const bool found = std::strchr(delims, str[i]) != nullptr;
    if (found == member) return i - startIndex;
  }
  return InvalidIndex;
}

int32_t findSub(const char* str, int32_t startIndex, int32_t endIndex, const char* subStr) {
  const char* hit = std::strstr(str + startIndex, subStr);
  if (!hit) return InvalidIndex;
  const int32_t i = static_cast<int32_t>(hit - str);
  // Just the start of the hit is held against endIndex: in "abcdef", "cd" with endIndex 3 is found
  // at 2 though it ends past 3.
  if (endIndex != EndOfString && i >= endIndex) return InvalidIndex;
  return i;
}
}  // namespace

StringBuilder::~StringBuilder() {
  if (buffer) Memory::Free(buffer);
}

// Makes room for n more characters plus the NUL. The block grows by at least 128 bytes so that
// short appends do not each reallocate: on a new builder n = 1 gives 128 bytes, while n = 200
// gives 201.
void StringBuilder::ensureRoom(int32_t n) {
  const int32_t needed = n + 1;
  if (size + needed < capacity) return;
  const int32_t newCapacity = capacity + (needed > 128 ? needed : 128);
  char* block = static_cast<char*>(Memory::Alloc(newCapacity));
  if (buffer) {
    const int res = std::snprintf(block, static_cast<size_t>(newCapacity), "%s", buffer) < 0 ? 1 : 0;
    o_assert(0 == res);
    Memory::Free(buffer);
  } else {
    block[0] = 0;
  }
  buffer = block;
  capacity = newCapacity;
}

void StringBuilder::Set(const char* str) {
  Clear();
  Append(str);
}
void StringBuilder::Set(const char* ptr, int32_t startIndex, int32_t endIndex) {
  Clear();
  Append(ptr, startIndex, endIndex);
}
void StringBuilder::Set(const String& str) {
  Clear();
  Append(str);
}
void StringBuilder::Set(const String& str, int32_t startIndex, int32_t endIndex) {
  Clear();
  Append(str, startIndex, endIndex);
}
void StringBuilder::Set(std::initializer_list<String> list) {
  Clear();
  Append(list);
}
void StringBuilder::Set(char separator, std::initializer_list<String> list) {
  Clear();
  Append(separator, list);
}

void StringBuilder::Append(char c) {
  ensureRoom(1);
  buffer[size++] = c;
  buffer[size] = 0;
}

void StringBuilder::Append(const char* ptr) {
  if (ptr) Append(ptr, 0, EndOfString);
}

void StringBuilder::Append(const char* ptr, int32_t startIndex, int32_t endIndex) {
  // The source must not lie in this builder's own text, since ensureRoom may free that block
  // before the copy reads it.
  o_assert(ptr && ((ptr < this->buffer) || (ptr >= (this->buffer + this->size))));
  if (endIndex == EndOfString) endIndex = static_cast<int32_t>(std::strlen(ptr));
  o_assert(endIndex >= startIndex);
  const int32_t n = endIndex - startIndex;
  if (n < 1) return;
  ensureRoom(n);
  o_assert(this->buffer);
  std::strncpy(buffer + size, ptr + startIndex, static_cast<size_t>(n));
  size += n;
  buffer[size] = 0;
}

void StringBuilder::Append(const String& str) {
  if (!str.Empty()) Append(str.AsCStr(), 0, str.Length());
}

void StringBuilder::Append(const String& str, int32_t startIndex, int32_t endIndex) {
  const int32_t strLen = str.Length();
  if (endIndex == EndOfString) endIndex = strLen;
  o_assert((startIndex >= 0) && (startIndex < endIndex));
  o_assert(endIndex <= strLen);
  Append(str.AsCStr(), startIndex, endIndex);
}

void StringBuilder::Append(std::initializer_list<String> list) {
  for (const String& s : list) Append(s);
}

// Puts the separator after each string and then takes off the last one: ',' with "a", "" and "b"
// builds "a,,b," and ends as "a,,b".
void StringBuilder::Append(char separator, std::initializer_list<String> list) {
  for (const String& s : list) {
    Append(s);
    Append(separator);
  }
  PopBack();
}

bool StringBuilder::AppendFormat(int32_t maxLength, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const bool ok = AppendFormatVAList(maxLength, fmt, args);
  va_end(args);
  return ok;
}

bool StringBuilder::AppendFormatVAList(int32_t maxLength, const char* fmt, va_list args) {
  ensureRoom(maxLength);
  const int written = std::vsnprintf(buffer + size, static_cast<size_t>(maxLength), fmt, args);
  // vsnprintf reports the length the full text would have had. The longest text accepted is
  // maxLength - 2 characters: with maxLength 8, 6 pass and 7 are refused. A refused text is cut
  // off at the old size, so the builder keeps what it held before.
  if (written < 0 || written >= maxLength - 1) {
    buffer[size] = 0;
    return false;
  }
  size += written;
  return true;
}

bool StringBuilder::Format(int32_t maxLength, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const bool ok = FormatVAList(maxLength, fmt, args);
  va_end(args);
  return ok;
}

bool StringBuilder::FormatVAList(int32_t maxLength, const char* fmt, va_list args) {
  // The old text is gone even when formatting fails, which leaves the builder empty.
  Clear();
  return AppendFormatVAList(maxLength, fmt, args);
}

const char* StringBuilder::AsCStr() const { return buffer ? buffer : kEmpty; }

String StringBuilder::GetString() const {
  if (!buffer || size == 0) return String();
  return String(buffer, 0, size);
}

String StringBuilder::GetSubString(int32_t startIndex, int32_t endIndex) const {
  if (!buffer) return String();
  if (endIndex == EndOfString) endIndex = size;
  o_assert((startIndex >= 0) && (startIndex < endIndex));
  o_assert(endIndex <= this->size);
  return String(buffer, startIndex, endIndex);
}

char StringBuilder::At(int32_t index) const {
  o_assert((index >= 0) && (index < this->size));
  return buffer[index];
}

char StringBuilder::Back() const {
  o_assert(this->size > 0);
  return buffer[size - 1];
}

char StringBuilder::PopBack() {
  o_assert(this->size > 0);
  const char c = buffer[--size];
  buffer[size] = 0;
  return c;
}

void StringBuilder::Truncate(int32_t index) {
  // The index must lie inside the text, so truncating to the current length trips the assertion,
  // while 0 empties a text that has characters.
  o_assert((index >= 0) && (index < this->size));
  buffer[index] = 0;
  size = index;
}

void StringBuilder::Clear() {
  if (buffer) buffer[0] = 0;
  size = 0;
}

#define KESTREL_MEMBER_SEARCH_CHECKS(set)                                  \
  o_assert(0 != set);                                                      \
  o_assert((EndOfString == endIndex) || (endIndex >= startIndex));         \
  o_assert(startIndex < this->size)

int32_t StringBuilder::FindFirstOf(int32_t startIndex, int32_t endIndex, const char* delims) const {
  KESTREL_MEMBER_SEARCH_CHECKS(delims);
  return findFirst(buffer, size, startIndex, endIndex, delims, true);
}
int32_t StringBuilder::FindFirstNotOf(int32_t startIndex, int32_t endIndex, const char* delims) const {
  KESTREL_MEMBER_SEARCH_CHECKS(delims);
  return findFirst(buffer, size, startIndex, endIndex, delims, false);
}
int32_t StringBuilder::FindLastOf(int32_t startIndex, int32_t endIndex, const char* delims) const {
  KESTREL_MEMBER_SEARCH_CHECKS(delims);
  return findLast(buffer, size, startIndex, endIndex, delims, true);
}
int32_t StringBuilder::FindLastNotOf(int32_t startIndex, int32_t endIndex, const char* delims) const {
  KESTREL_MEMBER_SEARCH_CHECKS(delims);
  return findLast(buffer, size, startIndex, endIndex, delims, false);
}
int32_t StringBuilder::FindSubString(int32_t startIndex, int32_t endIndex, const char* subStr) const {
  o_assert(0 != subStr);
  o_assert((EndOfString == endIndex) || (endIndex >= startIndex));
  // A builder that has never allocated answers here, ahead of the startIndex assertion, which 0
  // could not meet at size 0.
  if (!buffer) return InvalidIndex;
  o_assert(startIndex < this->size);
  return findSub(buffer, startIndex, endIndex, subStr);
}
#undef KESTREL_MEMBER_SEARCH_CHECKS

bool StringBuilder::Contains(const char* subStr) const {
  const char* str = subStr;
  o_assert(str);
  // An empty builder contains nothing, not even "", whereas the static form finds "" in any text.
  if (!buffer || size == 0) return false;
  return std::strstr(buffer, subStr) != nullptr;
}

#define KESTREL_STATIC_SEARCH_CHECKS(set) \
  o_assert(0 != set);                     \
  o_assert(str);                          \
  o_assert((EndOfString == endIndex) || (endIndex >= startIndex))

int32_t StringBuilder::FindFirstOf(const char* str, int32_t startIndex, int32_t endIndex, const char* delims) {
  KESTREL_STATIC_SEARCH_CHECKS(delims);
  return findFirst(str, static_cast<int32_t>(std::strlen(str)), startIndex, endIndex, delims, true);
}
int32_t StringBuilder::FindFirstNotOf(const char* str, int32_t startIndex, int32_t endIndex, const char* delims) {
  KESTREL_STATIC_SEARCH_CHECKS(delims);
  return findFirst(str, static_cast<int32_t>(std::strlen(str)), startIndex, endIndex, delims, false);
}
int32_t StringBuilder::FindLastOf(const char* str, int32_t startIndex, int32_t endIndex, const char* delims) {
  KESTREL_STATIC_SEARCH_CHECKS(delims);
  return findLast(str, static_cast<int32_t>(std::strlen(str)), startIndex, endIndex, delims, true);
}
int32_t StringBuilder::FindLastNotOf(const char* str, int32_t startIndex, int32_t endIndex, const char* delims) {
  KESTREL_STATIC_SEARCH_CHECKS(delims);
  return findLast(str, static_cast<int32_t>(std::strlen(str)), startIndex, endIndex, delims, false);
}
int32_t StringBuilder::FindSubString(const char* str, int32_t startIndex, int32_t endIndex, const char* subStr) {
  KESTREL_STATIC_SEARCH_CHECKS(subStr);
  return findSub(str, startIndex, endIndex, subStr);
}
#undef KESTREL_STATIC_SEARCH_CHECKS

bool StringBuilder::Contains(const char* str, const char* subStr) {
  o_assert(str && subStr);
  return std::strstr(str, subStr) != nullptr;
}

// Replaces matchLen characters at occur and returns where the new text starts, which can be in
// another block. subst must lie outside the buffer, as growth frees the old block and the shift
// overwrites the tail.
char* StringBuilder::substituteCommon(char* occur, int32_t matchLen, int32_t substLen, const char* subst) {
  o_assert((occur >= this->buffer) && (occur < (this->buffer + this->size)));
  const int32_t diff = substLen - matchLen;
  if (diff >= 1) {
    // ensureRoom may replace the block, so occur is kept as an offset and rebuilt from the new
    // buffer.
    const int32_t offset = static_cast<int32_t>(occur - buffer);
    ensureRoom(diff);
    occur = buffer + offset;
  }
  const int32_t tail = static_cast<int32_t>(buffer + size - (occur + matchLen));
  // The tail moves before the new text is written, or a longer subst would overwrite its start.
  // Replacing "-" by "::" in "a-b" has diff 1 and tail 1: b moves from 2 to 3 and the result is
  // "a::b".
  if (diff != 0 && tail > 0) Memory::Move(occur + matchLen, occur + substLen, tail);
  size += diff;
  buffer[size] = 0;
  if (substLen > 0) Memory::Copy(subst, occur, substLen);
  return occur;
}

int32_t StringBuilder::SubstituteAll(const char* match, const char* subst) {
  o_assert(match && subst);
  // An empty match would be found at from each time without using up any text, so the loop would
  // not end.
  o_assert(match[0] != 0);
  if (!buffer) return 0;
  const int32_t matchLen = static_cast<int32_t>(std::strlen(match));
  const int32_t substLen = static_cast<int32_t>(std::strlen(subst));
  int32_t count = 0;
  int32_t from = 0;
  while (from < size) {
    char* occur = std::strstr(buffer + from, match);
    if (!occur) break;
    occur = substituteCommon(occur, matchLen, substLen, subst);
    // The search goes on after the inserted text, so replacing "a" by "aa" in "aba" ends after two
    // rounds with "aabaa".
    from = static_cast<int32_t>(occur - buffer) + substLen;
    ++count;
  }
  return count;
}

int32_t StringBuilder::SubstituteAll(const String& match, const String& subst) {
  return SubstituteAll(match.AsCStr(), subst.AsCStr());
}

bool StringBuilder::SubstituteFirst(const char* match, const char* subst) {
  o_assert(match && subst);
  o_assert(match[0] != 0);
  if (!buffer) return false;
  char* occur = std::strstr(buffer, match);
  if (!occur) return false;
  substituteCommon(occur, static_cast<int32_t>(std::strlen(match)), static_cast<int32_t>(std::strlen(subst)), subst);
  return true;
}

bool StringBuilder::SubstituteFirst(const String& match, const String& subst) {
  return SubstituteFirst(match.AsCStr(), subst.AsCStr());
}

void StringBuilder::SubstituteRange(int32_t startIndex, int32_t endIndex, const char* subst) {
  o_assert(this->buffer);
  o_assert(subst);
  o_assert(startIndex < this->size);
  if (endIndex == EndOfString)
    endIndex = size;
  else
    o_assert(endIndex <= this->size);
  substituteCommon(buffer + startIndex, endIndex - startIndex, static_cast<int32_t>(std::strlen(subst)), subst);
}

int32_t StringBuilder::Tokenize(const char* delims, Array<String>& tokens) {
  o_assert(nullptr != delims);
  tokens.Clear();
  if (buffer) {
    char* save = nullptr;
    // strtok_r skips runs of delimiters, so "a,,b" gives two tokens. It also writes NULs into the
    // buffer, which is why the text is given up by Clear afterwards.
    for (char* tok = strtok_r(buffer, delims, &save); tok; tok = strtok_r(nullptr, delims, &save)) tokens.Add(String(tok));
  }
  Clear();
  return tokens.Size();
}

// Splits at delims, but a token that opens with fence runs to the next fence and may contain
// delims: with a space as delimiter and '#' as fence, "a #b c# d" gives "a", "b c" and "d". A
// fence inside a plain token is an ordinary character.
int32_t StringBuilder::TokenizeFenced(const char* delims, char fence, Array<String>& tokens) {
  o_assert(nullptr != delims);
  tokens.Clear();
  if (buffer) {
    char* p = buffer;
    char* const stop = buffer + size;
    while (p < stop && *p) {
      while (p < stop && *p && inSet(*p, delims)) ++p;
      if (p >= stop || !*p) break;
      char* tokenStart = p;
      if (*p == fence) {
        char* closing = std::strchr(p + 1, fence);
        // The closing fence is overwritten to end the token. An empty pair of fences still yields
        // an empty token, unlike a plain token, which is added just when it has text.
        if (closing && closing < stop) {
          *closing = 0;
          tokens.Add(String(p + 1));
          p = closing + 1;
          continue;
        }
        // Without a closing fence the opening one is dropped and the rest is read as a plain
        // token.
        tokenStart = ++p;
      }
      while (p < stop && *p && !inSet(*p, delims)) ++p;
      const bool last = p >= stop || !*p;
      if (!last) *p++ = 0;
      // The token is empty when an unclosed fence is followed at once by a delimiter or the end.
      if (*tokenStart) tokens.Add(String(tokenStart));
      if (last) break;
    }
  }
  Clear();
  return tokens.Size();
}

}  // namespace Kestrel
