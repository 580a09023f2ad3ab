#include "mega_bake.hpp"

#include <string>
#include <tarvo/parallel.hpp>
#include <utility>
#include <vector>

#include "mega.hpp"

namespace tarvo {
namespace {

// Every slot's tiles per level; a slot without a texture has no levels.
using SlotLevels = std::array<std::vector<TileList>, TEXTURE_SLOTS.size()>;

Result<SlotLevels> import_all(const BakeOrder& order, BakeCounts counts, parallel::Pool& pool) {
  std::vector<TextureImport> textures;
  std::vector<std::size_t> slots;  // the slot of each texture
  for (TextureSlot slot : TEXTURE_SLOTS) {
    const auto index = static_cast<std::size_t>(slot);
    if (!order.textures[index]) continue;
    textures.push_back({*order.textures[index], texture_slot_uses_bc7(slot)});
    slots.push_back(index);
  }
  const auto remaining_work = static_cast<std::uint32_t>(textures.size()) * counts.tiles;
  auto imported = import_textures(order.entry.width, order.entry.height, std::move(textures), remaining_work,
                                  send_progress(order.sender), pool);
  if (!imported) return std::unexpected(std::move(imported.error()));
  SlotLevels levels;
  for (std::size_t i = 0; i < slots.size(); ++i) levels[slots[i]] = std::move((*imported)[i]);
  return levels;
}

TileList take_level(std::vector<TileList>& slot, std::uint32_t level) {
  return level < slot.size() ? std::move(slot[level]) : TileList{};
}

Result<void> write_levels(const VmtrEntry& entry, BakeCounts counts, SlotLevels& levels, const SharedProject& project,
                          const std::optional<MessageSender>& sender, parallel::Pool& pool) {
  // The view waits on this lock, so the window is not rebuilt from a half-written project.
  auto guard = project.lock();
  for (std::uint32_t level = 0; level < counts.levels; ++level) {
    auto written = guard->write_entry(
        entry.name, 1, (entry.x >> level) / TILE_CONTENT_SIZE, (entry.y >> level) / TILE_CONTENT_SIZE,
        entry.width >> level, entry.height >> level, true, take_level(levels[0], level), take_level(levels[1], level),
        take_level(levels[2], level), take_level(levels[3], level), send_progress(sender), &pool);
    if (!written) return written;
  }
  return {};
}

Result<void> bake(const BakeOrder& order, SharedProject project) {
  const BakeCounts counts = count_bake_work(order.entry.width, order.entry.height);
  // Its threads end with the job, before the job signals its end.
  parallel::Pool pool(order.workers);
  auto levels = import_all(order, counts, pool);
  if (!levels) return std::unexpected(std::move(levels.error()));
  return write_levels(order.entry, counts, *levels, project, order.sender, pool);
}

}  // namespace

BakeCounts count_bake_work(std::uint32_t width, std::uint32_t height) {
  const std::vector<TextureLevel> levels = texture_levels(width, height);
  return {static_cast<std::uint32_t>(levels.size()), tile_count(levels)};
}

void bake_thread(BakeOrder order, CompletionSender completion) {
  // The handle goes with the call, so by the time the task hears of the end the editor holds the
  // only one again and a defrag can take the project.
  Result<void> baked = bake(order, std::move(order.project));
  JobEnd end;
  if (!baked) end = baked.error().display();
  if (end && order.sender)
    order.sender->send(msg::ShowError{"Tarvo | Failed to bake", "Failed to bake mega texture: " + *end});
  completion.send(std::move(end));
}

}  // namespace tarvo
