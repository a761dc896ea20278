#include "app_constants.h"

#include "render/cuda/cuda_context.h"

#ifndef SALVORA_BUILD_COMMIT
#define SALVORA_BUILD_COMMIT "0000000000000000000000000000000000000000"
#endif

namespace repair {

const char kOrganizationName[] = "Corvana";
const char kOrganizationDomain[] = "corvana.example";
const char kApplicationName[] = "Corvana File Repair";
const char kApplicationVersion[] = "1.0.0";
const char kSingleInstanceId[] = "1.0.0";
const char kBuildNumber[] = "49";
const char kBuildCommit[] = SALVORA_BUILD_COMMIT;
const char kBuildTime[] = __DATE__ " " __TIME__;
const char kCopyright[] = "Copyright (c) Corvana. All rights reserved.";

const char kRestartArgument[] = "Restart";

const char kWebSiteHost[] = "https://www.corvana.example";

namespace button {
const char kAdd[] = "add";
const char kCancelRepair[] = "cancel_repair";
const char kCancelRepairAll[] = "cancel_repair_all";
const char kCancelSave[] = "cancel_save";
const char kCancelSaveAll[] = "cancel_save_all";
const char kDeleteAll[] = "delete_all";
const char kDelete[] = "delete";
const char kRepair[] = "repair";
const char kRepairAll[] = "repair_all";
const char kSaveAll[] = "save_all";
}  // namespace button

// The export pipeline's CUDA context, made with the program's constants
// before main: the adapter check and the driver binding happen once, at start.
const std::shared_ptr<CudaContext> kCudaContextHolder = CudaContext::Get();

namespace {
QString& RootPrefix() {
  static QString prefix = QStringLiteral("qrc:/");
  return prefix;
}
}  // namespace

QString QmlRootPrefix() { return RootPrefix(); }

void SetQmlRootPrefix(const QString& prefix) { RootPrefix() = prefix; }

}  // namespace repair
