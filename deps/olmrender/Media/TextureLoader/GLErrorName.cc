/*
 * Maps a GL error code to its name with a switch. The result is a string literal, so it is not
 * null and must not be freed; unlisted codes give "Unknown error".
 */
#include "Media/TextureLoader/GLErrorName.h"

namespace olmrender {

const char* GLErrorName(uint32_t code) {
  switch (code) {
    case 0: return "GL_NO_ERROR";
    case 0x0500: return "GL_INVALID_ENUM";
    case 0x0501: return "GL_INVALID_VALUE";
    case 0x0502: return "GL_INVALID_OPERATION";
    case 0x0503: return "GL_STACK_OVERFLOW";
    case 0x0504: return "GL_STACK_UNDERFLOW";
    case 0x0505: return "GL_OUT_OF_MEMORY";
    case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case 0x8031: return "GL_TABLE_TOO_LARGE";
    default: return "Unknown error";
  }
}

}  // namespace olmrender
