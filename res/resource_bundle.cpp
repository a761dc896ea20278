#include "res/resource_bundle.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitBundle() { Q_INIT_RESOURCE(salvora); }
static void CleanupBundle() { Q_CLEANUP_RESOURCE(salvora); }

namespace repair {

void RegisterResourceBundle() { InitBundle(); }

void UnregisterResourceBundle() { CleanupBundle(); }

}  // namespace repair
