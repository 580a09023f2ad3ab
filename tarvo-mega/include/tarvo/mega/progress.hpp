#pragma once

#include <functional>

namespace tarvo {

// Progress of the store's write and defrag as a percentage from 0 to 100. May be empty; it is
// called on the thread doing the work, so it must not block.
using ProgressFn = std::function<void(float percent)>;

}  // namespace tarvo
