/*
 * Links each thread's cancel scopes into a stack: constructing one makes it innermost, destroying
 * it restores the outer one, and CancelRequested checks every scope's flags.
 */
#include "platform/Cancel.h"

namespace plat {

namespace {
thread_local CancelScope* innermost = nullptr;
}

CancelScope::CancelScope(const std::atomic<bool>* Flag, const std::atomic<bool>* Other)
    : flag_(Flag), other_(Other), outer_(innermost) {
  innermost = this;
}

// Scopes must end in reverse order of creation.
CancelScope::~CancelScope() { innermost = outer_; }

bool CancelRequested() {
  for (const CancelScope* s = innermost; s; s = s->outer_)
    if ((s->flag_ && s->flag_->load(std::memory_order_relaxed)) ||
        (s->other_ && s->other_->load(std::memory_order_relaxed)))
      return true;
  return false;
}

void ThrowIfCancelled() {
  if (CancelRequested()) throw Cancelled();
}

}  // namespace plat
