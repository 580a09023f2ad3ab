/*
 * Holds the installed change hook in one atomic pointer that announce_change reads before each
 * change; empty means every change runs.
 */
#include "change_hook.hpp"

#include <atomic>

namespace tarvo::fs {
namespace {

std::atomic<ChangeHook> installed{nullptr};

}  // namespace

void set_change_hook(ChangeHook hook) noexcept { installed.store(hook); }

std::error_code announce_change(ChangeCall call) noexcept {
  if (ChangeHook hook = installed.load(std::memory_order_relaxed)) return hook(call);
  return {};
}

}  // namespace tarvo::fs
