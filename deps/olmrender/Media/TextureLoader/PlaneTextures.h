// The GL steps the texture loaders share: plane textures generated and
// defined without data, planes uploaded, GL errors reported.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Gfx/private/gl/gl.h"

namespace olmrender {

class STex;

// The level-0 definition of one plane texture.
struct PlaneLayout {
  int width = 0;
  int height = 0;
  GLint internalFormat = GL_R8;
  GLenum format = GL_RED;
  GLenum type = GL_UNSIGNED_BYTE;
};

// Generates one texture per layout and defines level 0 without data
// (linear filtering, clamped to the edge). A name GL did not give is warned
// about and kept as 0; GL errors are warned about with `file` and `line`.
// Empty, the names deleted, when GL refused a definition (a plane larger
// than the driver takes): a frame without its planes would draw black.
std::vector<GLuint> DefinePlaneTextures(const std::vector<PlaneLayout>& layouts, const char* file,
                                        int line);
// The same, each name owned by a 2-D STex.
std::vector<std::unique_ptr<STex>> CreatePlaneTextures(const std::vector<PlaneLayout>& layouts,
                                                       const char* file, int line);

// One plane of 8 or 16-bit samples, with 1 or 2 channels.
PlaneLayout Plane(int width, int height, int channels, bool wide);

// Binds the plane and uploads level 0 from rows `lineSize` bytes apart,
// each texel `bytesPerTexel` bytes: redefining the level (`define`) or
// replacing its pixels. Leaves the plane bound and the unpack alignment 1.
// False, warned with `file` and `line`, when GL refused the upload.
bool UploadPlane(GLuint texture, const PlaneLayout& layout, const uint8_t* data, int lineSize,
                 int bytesPerTexel, const char* file, int line, bool define = true);

}  // namespace olmrender
