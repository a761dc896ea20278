/*
 * Prepares GL textures for the planes of a video picture and copies pixel rows into them. A loader
 * describes each plane as a PlaneLayout, has the textures defined empty, and later passes each
 * texture with its row data to UploadPlane. Both steps drain the GL error queue before they start,
 * so that what they report afterwards comes from their own calls. Unpack row length is shared GL
 * state that an upload may leave set, so callers put it back to 0 after their last plane.
 */
#include "Media/TextureLoader/PlaneTextures.h"

#include "Core/Log.h"
#include "Media/STex.h"
#include "Media/TextureLoader/GLErrorName.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// Logs the pending GL errors, if any, through the engine's warning log;
// false when there was one.
bool CheckGLError(const char* file, int line) {
  bool clean = true;
  // GL can hold several error flags at once, so the loop reads until the queue is empty; one left
  // behind would be blamed on a later call.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    Kestrel::Log::Warn("glGetError: %s, file: %s, line:%d", GLErrorName(error), file, line);
    clean = false;
  }
  return clean;
}

// Unpack state that reads rows `lineSize` bytes apart: a row length in
// texels, with the alignment taking up a line size that is no whole number
// of texels (rgb24 rows padded to 64 bytes). False when GL cannot express it
// (also for the bottom-up rows of a negative line size).
bool SetUnpackStride(int lineSize, int bytesPerTexel) {
  if (lineSize <= 0) return false;
  const int rowLength = lineSize / bytesPerTexel;
  // Halving ends at 1 at the latest. Rgb24 rows of 64 bytes give 21 texels (63 bytes) and
  // alignment 8, and GL rounds 63 up to 64. With 8-byte texels and 100-byte rows, 12 texels cover
  // 96 bytes and the alignment is 4: the 4 bytes left over are not below it, so the stride is
  // refused.
  int alignment = 8;
  while (lineSize % alignment != 0) alignment /= 2;
  if (lineSize - rowLength * bytesPerTexel >= alignment) return false;
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  return true;
}

}  // namespace

std::vector<GLuint> DefinePlaneTextures(const std::vector<PlaneLayout>& layouts, const char* file,
                                        int line) {
  // An error left by earlier GL work is not this definition's.
  CheckGLError(file, line);
  // Starting from 0 lets the loop below recognise a name GL did not fill in.
  std::vector<GLuint> names(layouts.size(), 0);
  glGenTextures(static_cast<GLsizei>(names.size()), names.data());
  bool defined = CheckGLError(file, line);
  for (GLuint name : names) {
    if (name == 0) {
      LLOG(WARNING) << "Warning: textureLoader generate textures failed!";
      break;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const PlaneLayout& layout = layouts[i];
    glBindTexture(GL_TEXTURE_2D, names[i]);
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, layout.internalFormat, layout.width, layout.height, 0,
                 layout.format, layout.type, nullptr);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The check stands first so that the queue is drained even when generating the names has already
  // failed.
  defined = CheckGLError(file, line) && defined;
  if (!defined) {
    LLOG(ERROR) << "texture planes of " << layouts.front().width << "x" << layouts.front().height
                << " refused by GL";
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    return {};
  }
  return names;
}

std::vector<std::unique_ptr<STex>> CreatePlaneTextures(const std::vector<PlaneLayout>& layouts,
                                                       const char* file, int line) {
  std::vector<std::unique_ptr<STex>> planes;
  // An empty list of names passes through as an empty result, which the loaders test for.
  for (GLuint name : DefinePlaneTextures(layouts, file, line))
    planes.push_back(std::make_unique<STex>(name, STex::kTexture2D, 0));
  return planes;
}

PlaneLayout Plane(int width, int height, int channels, bool wide) {
  PlaneLayout layout;
  layout.width = width;
  layout.height = height;
  // Any channel count other than 2 gives a single-channel plane. Plane(960, 540, 2, true) yields
  // GL_RG16 with GL_RG and GL_UNSIGNED_SHORT.
  layout.format = channels == 2 ? GL_RG : GL_RED;
  layout.type = wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
  if (channels == 2)
    layout.internalFormat = wide ? GL_RG16 : GL_RG8;
  else
    layout.internalFormat = wide ? GL_R16 : GL_R8;
  return layout;
}

bool UploadPlane(GLuint texture, const PlaneLayout& layout, const uint8_t* data, int lineSize,
                 int bytesPerTexel, const char* file, int line, bool define) {
  CheckGLError(file, line);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (SetUnpackStride(lineSize, bytesPerTexel)) {
    if (define) {
      glTexImage2D(GL_TEXTURE_2D, 0, layout.internalFormat, layout.width, layout.height, 0,
                   layout.format, layout.type, data);
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, layout.width, layout.height, layout.format,
                      layout.type, data);
    }
  } else {
    // Row by row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (define) {
      glTexImage2D(GL_TEXTURE_2D, 0, layout.internalFormat, layout.width, layout.height, 0,
                   layout.format, layout.type, nullptr);
    }
    // The signed offset also serves bottom-up pictures: with a line size of -64, row 2 is read 128
    // bytes before `data`.
    for (int row = 0; row < layout.height; ++row) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, layout.width, 1, layout.format, layout.type,
                      data + static_cast<ptrdiff_t>(row) * lineSize);
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  return CheckGLError(file, line);
}

}  // namespace olmrender
