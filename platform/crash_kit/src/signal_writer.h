// The in-process crash handler: on a fatal signal it writes one report file
// into the database's pending folder, using only async-signal-safe calls on
// text prepared beforehand, then lets the signal end the process.
#pragma once

#include <map>
#include <string>

namespace crash_kit {

// Prepares the report of this process (a new UUID, the annotations) and
// installs the handlers; later calls replace the prepared text.
bool InstallSignalWriter(const std::string& pending_folder,
                         const std::map<std::string, std::string>& annotations);

}  // namespace crash_kit
