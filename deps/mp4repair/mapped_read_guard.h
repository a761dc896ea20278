// A read of a mapped file that the disk cannot serve (a failing card, a file
// cut short meanwhile) raises SIGBUS, which would end the whole program. Over
// a guarded range the page is replaced by zeros and the range is marked
// failed, so that its reader stops with a read error at its next step.
#pragma once

#include <cstddef>

namespace cvn::mp4repair {

class MappedReadGuard {
 public:
  MappedReadGuard(const void* begin, size_t size);
  ~MappedReadGuard();
  MappedReadGuard(const MappedReadGuard&) = delete;
  MappedReadGuard& operator=(const MappedReadGuard&) = delete;

  // False when every slot is taken: the range is then not guarded and must
  // not be read through the mapping.
  bool Active() const { return slot_ >= 0; }
  // A read inside the range failed since the guard was made.
  bool Failed() const;

 private:
  int slot_ = -1;
};

}  // namespace cvn::mp4repair
