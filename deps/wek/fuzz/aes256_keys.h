// The keys the asset decryption fuzzer and its seeds share: a whole 32-byte
// key, and a short one the files' salt completes.
#pragma once

namespace wek_fuzz {

inline constexpr char kWholeKey[] = "abcdefghijklmnopqrstuvwxyz012345";
inline constexpr char kShortKey[] = "abcdefghijklmnop";

}  // namespace wek_fuzz
