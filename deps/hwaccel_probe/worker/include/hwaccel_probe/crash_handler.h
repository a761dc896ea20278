// The worker's last word: a fatal signal writes "crash!!" to the log and ends
// the process by the same signal, so its parent sees a failed exit.
#pragma once

namespace cvn {

// Before anything else of the worker runs.
void InstallCrashHandler();
// The descriptor the handler writes to besides standard error; -1 for none.
void SetCrashLogDescriptor(int fd);

}  // namespace cvn
