// Random bytes from the system's cryptographic source and version-4 UUIDs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace awl {

// False when the source fails; a null output is a fatal check.
bool RandBytes(void* output, size_t len);
// A failing source is a fatal check.
uint64_t RandUint64();
// 36 lower-case characters, "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx" with V
// one of 8, 9, a, b.
std::string GenerateUuid();
// 36 characters with '-' at 8, 13, 18 and 23 and hex digits elsewhere
// (lower-case only with lowerOnly).
bool IsUuid(const std::string& text, bool lowerOnly = false);
bool IsLowerUuid(const std::string& text);

}  // namespace awl
