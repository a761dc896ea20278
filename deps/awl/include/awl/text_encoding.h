// Conversions between UTF-8, the local code page and wide text. Wide text
// holds one code point per unit. The local code page is UTF-8 here, so the
// local-to-wide conversions are the UTF-8 ones and local-to-UTF-8 keeps the
// bytes (a file name that is not UTF-8 still names its file). A failed
// conversion gives an empty result; nothing throws.
#pragma once

#include <string>

namespace awl {

// Strict: overlong forms, surrogates, code points past U+10FFFF and cut
// sequences are rejected. The empty text is valid.
bool IsValidUtf8(const std::string& text);
std::wstring Utf8ToWide(const std::string& text);
std::wstring LocalToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToLocal(const std::wstring& text);
// The text unchanged.
std::string LocalToUtf8(const std::string& text);
std::string Utf8ToLocal(const std::string& text);

}  // namespace awl
