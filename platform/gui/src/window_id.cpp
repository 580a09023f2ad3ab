/*
 * Hands out process-wide window ids, counting up from 1, one per call.
 */
#include <atomic>

#include "tarvo/gui/window.hpp"

namespace tarvo::gui {

WindowId WindowId::unique() {
  static std::atomic<std::uint64_t> next{1};
  return WindowId{next.fetch_add(1, std::memory_order_relaxed)};
}

}  // namespace tarvo::gui
