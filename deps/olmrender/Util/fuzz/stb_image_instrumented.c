// stb_image compiled with the fuzz tree's coverage and sanitizers, so that
// the fuzzer sees into the decoders and catches reads outside the input.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
