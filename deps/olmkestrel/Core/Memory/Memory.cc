#include "Core/Memory/Memory.h"

#include <cstdlib>
#include <cstring>

namespace Kestrel {
namespace Memory {

void* Alloc(int32_t size) { return std::malloc(static_cast<size_t>(size)); }
void* Realloc(void* ptr, int32_t size) { return std::realloc(ptr, static_cast<size_t>(size)); }
void Free(void* ptr) { std::free(ptr); }
void Fill(void* ptr, int32_t size, uint8_t value) { std::memset(ptr, value, static_cast<size_t>(size)); }
void Copy(const void* from, void* to, int32_t size) { std::memcpy(to, from, static_cast<size_t>(size)); }
void Move(const void* from, void* to, int32_t size) { std::memmove(to, from, static_cast<size_t>(size)); }
void Clear(void* ptr, int32_t size) { std::memset(ptr, 0, static_cast<size_t>(size)); }

}  // namespace Memory
}  // namespace Kestrel
