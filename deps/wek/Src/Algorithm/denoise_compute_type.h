// The compute back-end both denoise wrappers open: Vulkan where it can run,
// else the CPU; a type asked for that cannot run falls back to the CPU.
#pragma once

namespace wek {

// -1 asks for the best available.
int GetULVComputeType(int requested);

extern const char* const kWekDomain;  // "com.corvana.wek"

}  // namespace wek
