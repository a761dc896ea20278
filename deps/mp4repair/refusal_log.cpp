/*
 * Caps refusal lines per detector: Admit counts in the thread's innermost scope, EndStep reports
 * those held and resets.
 */
#include "refusal_log.h"

namespace cvn::mp4repair {
namespace {

thread_local RefusalLog::Scope* g_scope = nullptr;

}  // namespace

RefusalLog::Scope::Scope() : outer_(g_scope) { g_scope = this; }

RefusalLog::Scope::~Scope() {
  // Must precede the restore: EndStep works on g_scope, which then becomes the outer scope.
  EndStep();
  g_scope = outer_;
}

bool RefusalLog::Admit(const char* detector) {
  if (g_scope == nullptr) return true;
  Scope::Counts& counts = g_scope->counts_[detector];
  if (counts.logged < kLoggedPerStep) {
    ++counts.logged;
    return true;
  }
  // After 25 refusals in one step, logged is 10 and held 15.
  ++counts.held;
  return false;
}

void RefusalLog::EndStep() {
  if (g_scope == nullptr) return;
  for (auto& [detector, counts] : g_scope->counts_) {
    if (counts.held > 0) {
      LLOG(INFO) << detector << ": " << counts.held << " more refusals not logged.";
    }
    counts = Scope::Counts();
  }
}

}  // namespace cvn::mp4repair
