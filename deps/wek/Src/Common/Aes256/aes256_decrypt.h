// Decrypts one enciphered asset file into a plain file with the AES-256
// cipher object.
#pragma once

#include <cstdint>

namespace wek::aes256 {

// 0 when the whole input was deciphered and written to output, 1 on any
// failure: a key other than the accepted one ("The input key is incorrect"),
// an input that cannot be read or ends before the plaintext its header
// promises ("Cannot read file"), an output that cannot be created or written
// ("Cannot write file"). A failure leaves no output file. The output is
// created for its owner alone. Neither key is logged.
int32_t Decrypt(const char* key, const char* inputPath, const char* outputPath, const char* acceptedKey);

}  // namespace wek::aes256
