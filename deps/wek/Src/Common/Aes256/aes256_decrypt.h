// Decrypts one enciphered asset file into a plain file with the AES-256
// cipher object.
#pragma once

#include <cstdint>

namespace wek::aes256 {

// 0 when the whole input was deciphered and written to output, 1 on any
// failure: a key the input was not enciphered with ("The input key is
// incorrect"; told by the zero filler of the input's last block, so an input
// of whole blocks of plaintext cannot tell it), an input that cannot be read,
// ends before the plaintext its header promises or lost the end of its last
// block ("Cannot read file"), an output that cannot be created or written
// ("Cannot write file"). A refused key or input touches no output; any other
// failure leaves no output file. The output is created for its owner alone.
// The key is not logged.
int32_t Decrypt(const char* key, const char* inputPath, const char* outputPath);

}  // namespace wek::aes256
