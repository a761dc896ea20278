/*
 * Moves and destroys the holder of one GL texture name. A move copies the name, type and ownership
 * code and then zeroes the source, so that a single object answers for the texture when the
 * destructors run.
 */
#include "Media/STex.h"

#include "Gfx/private/gl/gl.h"
#include "llog/llog.h"

namespace olmrender {

STex::STex(uint32_t nativeId, int textureType, int ownership)
    : nativeId_(nativeId), textureType_(textureType), ownership_(ownership) {}

STex::STex(STex&& o) noexcept : nativeId_(o.nativeId_), textureType_(o.textureType_), ownership_(o.ownership_) {
  // Ownership 0 is kOwned, so the emptied source takes the destructor's owned branch, finds name 0
  // and deletes nothing, even when it was a borrower.
  o.nativeId_ = 0;
  o.textureType_ = 0;
  o.ownership_ = 0;
}

STex& STex::operator=(STex&& o) {
  // A self-move would zero the name just stored and lose the texture.
  CHECK(&o != this);
  nativeId_ = o.nativeId_;
  textureType_ = o.textureType_;
  ownership_ = o.ownership_;
  o.nativeId_ = 0;
  o.textureType_ = 0;
  o.ownership_ = 0;
  return *this;
}

STex::~STex() {
  if (ownership_ == kOwned) {
    if (nativeId_ != 0) {
      const GLuint name = nativeId_;
      glDeleteTextures(1, &name);
      nativeId_ = 0;
    }
  } else if (ownership_ == kBorrowed) {
    CHECK(nativeId_ == 0);
  } else {
    CHECK(false) << "TODO: support this api";
  }
}

}  // namespace olmrender
