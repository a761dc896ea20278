// Fixed texts of the application shell, built before main runs.
#pragma once

#include <QString>

namespace repair {

// Identity of the program.
extern const char kOrganizationName[];    // "Corvana"
extern const char kOrganizationDomain[];  // the maker's web domain
extern const char kApplicationName[];     // "Corvana File Repair"
extern const char kApplicationVersion[];  // "1.0.0"
extern const char kSingleInstanceId[];    // "1.0.0"
extern const char kBuildNumber[];         // "49"
extern const char kBuildCommit[];         // 40 hexadecimal characters, fixed at build time
extern const char kBuildTime[];           // the compiler's date and time
extern const char kCopyright[];

// The argument of a start by the program itself ("Restart"), and the exit code that asks for it.
extern const char kRestartArgument[];
constexpr int kRestartExitCode = 711;

// The maker's support web site.
extern const char kWebSiteHost[];

// Button names of the usage reports sent by the footage view model.
namespace button {
extern const char kAdd[];
extern const char kCancelRepair[];
extern const char kCancelRepairAll[];
extern const char kCancelSave[];
extern const char kCancelSaveAll[];
extern const char kDeleteAll[];
extern const char kDelete[];
extern const char kRepair[];
extern const char kRepairAll[];
extern const char kSaveAll[];
}  // namespace button

// Prefix of every QML and picture path: "qrc:/", or the source folder in hot-reload mode.
QString QmlRootPrefix();
void SetQmlRootPrefix(const QString& prefix);

}  // namespace repair
