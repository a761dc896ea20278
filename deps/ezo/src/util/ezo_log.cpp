#include "util/ezo_log.h"

namespace ezo {

namespace {

int32_t g_log_level = 3;

}  // namespace

void SetLogLevel(int32_t level) { g_log_level = level; }
int32_t GetLogLevel() { return g_log_level; }

}  // namespace ezo
