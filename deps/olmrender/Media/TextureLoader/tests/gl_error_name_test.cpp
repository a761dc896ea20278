/*
 * Checks that GLErrorName gives the expected text for each listed GL error code, and "Unknown
 * error" for codes outside its list, up to the largest 32-bit value.
 */
#include <gtest/gtest.h>

#include "Media/TextureLoader/GLErrorName.h"

TEST(GLErrorName, NamesEveryCode) {
  const struct {
    uint32_t code;
    const char* name;
  } cases[] = {{0, "GL_NO_ERROR"},
               {0x0500, "GL_INVALID_ENUM"},
               {0x0501, "GL_INVALID_VALUE"},
               {0x0502, "GL_INVALID_OPERATION"},
               {0x0503, "GL_STACK_OVERFLOW"},
               {0x0504, "GL_STACK_UNDERFLOW"},
               {0x0505, "GL_OUT_OF_MEMORY"},
               {0x0507, "Unknown error"},  // GL_CONTEXT_LOST is no memory shortage
               {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
               {0x8031, "GL_TABLE_TOO_LARGE"},
               {0x0508, "Unknown error"},
               {0xFFFFFFFF, "Unknown error"}};
  // EXPECT_STREQ compares the characters, not the pointers; a failure prints the code in decimal,
  // so 0x0500 shows as 1280.
  for (const auto& c : cases) EXPECT_STREQ(GLErrorName(c.code), c.name) << c.code;
}
