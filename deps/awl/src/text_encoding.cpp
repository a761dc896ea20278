/*
 * Converts between UTF-8 and wide strings, checking strictly in both directions. The local
 * encoding is taken to be UTF-8, so the Local functions forward or return their input. A wide
 * conversion is all or nothing: bad input gives an empty string, the same as empty input, and
 * IsValidUtf8 can tell the two apart for UTF-8 text.
 */
#include "awl/text_encoding.h"

#include <cstdint>

namespace awl {
namespace {

// Decodes the text; false at the first malformed sequence. out may be null.
bool DecodeUtf8(const std::string& text, std::wstring* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    unsigned char lead = *p++;
    uint32_t cp;
    int extra;
    uint32_t min;
    // The lead byte settles three things: its own payload bits, how many bytes follow, and the
    // smallest code point that needs this length.
    if (lead < 0x80) {
      cp = lead;
      extra = 0;
      min = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      extra = 1;
      min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      extra = 2;
      min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      extra = 3;
      min = 0x10000;
    } else {
      return false;
    }
    // Tested before the following bytes are read, so a sequence cut off at the end can't lead past
    // the buffer.
    if (end - p < extra) return false;
    for (int i = 0; i < extra; ++i) {
      unsigned char c = *p++;
      if ((c & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: for C3 A9 the lead leaves 3, and 3 shifted by six with
      // 0x29 added is 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values beyond Unicode,
    // and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (out) out->push_back(static_cast<wchar_t>(cp));
  }
  return true;
}

// Appends as it goes, so out may hold a part of the text when false is returned; WideToUtf8 clears
// it.
bool EncodeUtf8(const std::wstring& text, std::string* out) {
  for (wchar_t w : text) {
    // A negative wchar_t turns into a huge unsigned value and is refused by the range test.
    auto cp = static_cast<uint32_t>(w);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // For example, 0x20AC becomes E2 82 AC.
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

}  // namespace

bool IsValidUtf8(const std::string& text) { return DecodeUtf8(text, nullptr); }

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring wide;
  if (!DecodeUtf8(text, &wide)) wide.clear();
  return wide;
}

std::wstring LocalToWide(const std::string& text) { return Utf8ToWide(text); }

std::string WideToUtf8(const std::wstring& text) {
  std::string utf8;
  if (!EncodeUtf8(text, &utf8)) utf8.clear();
  return utf8;
}

std::string WideToLocal(const std::wstring& text) { return WideToUtf8(text); }

// Returns the bytes unchecked, unlike LocalToWide, which gives an empty string for malformed text.
std::string LocalToUtf8(const std::string& text) { return text; }

std::string Utf8ToLocal(const std::string& text) { return text; }

}  // namespace awl
