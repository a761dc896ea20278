// File permission bits that hold even when the tests run as root.
#pragma once

namespace repair::testing {

// While it lives, the calling thread, and every thread it starts meanwhile,
// obeys file permission bits: the capabilities that let root read and write
// past them are left out of its effective set, and put back at the end.
// Without root nothing changes, since such a process obeys them anyway.
class ScopedPermissionChecks {
 public:
  ScopedPermissionChecks();
  ~ScopedPermissionChecks();
  ScopedPermissionChecks(const ScopedPermissionChecks&) = delete;
  ScopedPermissionChecks& operator=(const ScopedPermissionChecks&) = delete;

 private:
  unsigned restore_ = 0;  // the bits this object took away
};

}  // namespace repair::testing
