// Raw memory of the engine: every container, string and reference-counted
// object takes its storage from Alloc and returns it through Free.
#pragma once

#include <cstdint>

namespace Kestrel {

namespace Memory {
void* Alloc(int32_t size);
void* Realloc(void* ptr, int32_t size);
void Free(void* ptr);
void Fill(void* ptr, int32_t size, uint8_t value);
// Source first, destination second; the ranges must not overlap.
void Copy(const void* from, void* to, int32_t size);
// As Copy, overlapping ranges allowed.
void Move(const void* from, void* to, int32_t size);
void Clear(void* ptr, int32_t size);
}  // namespace Memory

}  // namespace Kestrel
