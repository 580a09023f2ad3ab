// The bake job: imports every given texture of one mega texture, then writes one tile rectangle
// per level into the project while holding its lock.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "texture_slot.hpp"
#include "window.hpp"
#include "window_job_reports.hpp"

namespace tarvo {

// What update hands the bake: copies, so that a selection changed meanwhile does not reach it.
struct BakeOrder {
  VmtrEntry entry;
  std::array<std::optional<std::filesystem::path>, TEXTURE_SLOTS.size()> textures;  // in slot order
  SharedProject project;
  std::optional<MessageSender> sender;
  // The threads that make and compress the tiles, the job's own among them; 0: one per processor.
  // Any count writes the same files.
  unsigned workers = 0;
};

struct BakeCounts {
  std::uint32_t levels = 0;
  std::uint32_t tiles = 0;  // per texture, over all levels
};

// The levels and tiles of a width x height mega texture, as texture_levels cuts it.
BakeCounts count_bake_work(std::uint32_t width, std::uint32_t height);

// Reports a failure as one ShowError; releases the project's lock and its handle before it
// reports its end, with the error's display text when it failed.
void bake_thread(BakeOrder order, CompletionSender completion);

}  // namespace tarvo
