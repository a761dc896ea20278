/*
 * Clears the two file-override capabilities from the thread's effective set and later sets them
 * again. The permitted set stays untouched, which is what allows the bits to return.
 */
#include "util/testing/permission_checks.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace repair::testing {

namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capability sets; false when the kernel refuses.
bool Get(__user_cap_header_struct* header, __user_cap_data_struct (&data)[2]) {
  *header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, header, data) == 0;
}

void SetEffective(unsigned clear, unsigned set) {
  __user_cap_header_struct header{};
  __user_cap_data_struct data[2]{};
  if (!Get(&header, data)) return;
  // Version 3 splits the capabilities over two 32-bit words; both override bits lie in the first.
  data[0].effective = (data[0].effective & ~clear) | set;
  syscall(SYS_capset, &header, data);
}

}  // namespace

ScopedPermissionChecks::ScopedPermissionChecks() {
  __user_cap_header_struct header{};
  __user_cap_data_struct data[2]{};
  if (!Get(&header, data)) return;
  // Only bits that were held are remembered, so the destructor never adds new ones.
  restore_ = data[0].effective & kOverrides;
  SetEffective(restore_, 0);
}

ScopedPermissionChecks::~ScopedPermissionChecks() { SetEffective(0, restore_); }

}  // namespace repair::testing
