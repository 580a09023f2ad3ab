// The bake job: imports every given texture of one mega texture, then writes one tile rectangle
// per level into the project while holding its lock.
#pragma once

#include <cstdint>

#include "window_jobs.hpp"

namespace tarvo {

struct BakeCounts {
  std::uint32_t levels = 0;
  std::uint32_t tiles = 0;  // per texture, over all levels
};

// No level when a side is under 120; each further level halves both sides while both are at
// least 240.
BakeCounts count_bake_work(std::uint32_t width, std::uint32_t height);

// Reports a failure as one ShowError; releases the project's lock and its handle before it
// reports its end, with the error's display text when it failed.
void bake_thread(BakeOrder order, CompletionSender completion);

}  // namespace tarvo
