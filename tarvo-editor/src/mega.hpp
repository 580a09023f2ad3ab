// Texture import: one PNG into per-level lists of 128x128 block-compressed tiles, each carrying
// 120x120 texels of its level and a 4-texel border repeated from its own edge, so that filtering
// in the game never blends in a neighbouring tile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <tarvo/mega/error.hpp>
#include <tarvo/mega/progress.hpp>
#include <tarvo/mega/tiles.hpp>
#include <vector>

#include "texture_slot.hpp"

namespace tarvo::parallel {
class Pool;
}

namespace tarvo {

inline constexpr std::uint32_t TILE_CONTENT_SIZE = 120;
inline constexpr std::uint32_t TILE_SIZE = 128;
inline constexpr std::uint32_t TILE_BORDER = 4;
static_assert(TILE_CONTENT_SIZE + 2 * TILE_BORDER == TILE_SIZE);
static_assert(TILE_BYTES == (TILE_SIZE / 4) * (TILE_SIZE / 4) * 16);

// One mip level of a mega texture and its grid of tiles, whole tiles only.
struct TextureLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t columns() const { return width / TILE_CONTENT_SIZE; }
  std::uint32_t rows() const { return height / TILE_CONTENT_SIZE; }
  friend bool operator==(const TextureLevel&, const TextureLevel&) = default;
};

// The levels of a width x height texture, level 0 first: none when a side is under 120; each
// further level halves both sides while both are at least 240.
std::vector<TextureLevel> texture_levels(std::uint32_t width, std::uint32_t height);
// The tiles of all the levels together.
std::uint32_t tile_count(const std::vector<TextureLevel>& levels);

// Decodes the PNG at `path`, which must be `width` x `height` texels, and cuts level 0 and each
// halved level after it into tiles, row by row. Reports progress after every tile when a callback
// is given: tiles made in this call / remaining_work * 100. An image under 120 texels on a side
// gives no level. Every level must be a whole multiple of 120 on both sides, else nothing is made.
Result<std::vector<TileList>> import_texture(std::uint32_t width, std::uint32_t height, std::filesystem::path path,
                                             bool use_bc7, std::uint32_t remaining_work, ProgressFn progress);

struct TextureImport {
  std::filesystem::path path;
  bool use_bc7 = false;
};

// What import_texture on each texture in turn gives, per texture, with the work spread over the
// pool: three images decode at once (a fourth once the first is cut), a level's tiles are made
// side by side while the next level is halved, and a texture's tiles start while the last of the
// one before are being made. The tiles, the progress calls and the error are those of the calls in
// turn: the first texture's progress counted against remaining_work, each later one's against what
// the earlier ones left of it, and the error of the first texture in order that fails. A failure
// stops the making of tiles at once, so a failed import may report less progress than the calls in
// turn, never other progress.
Result<std::vector<std::vector<TileList>>> import_textures(std::uint32_t width, std::uint32_t height,
                                                           std::vector<TextureImport> textures,
                                                           std::uint32_t remaining_work, ProgressFn progress,
                                                           parallel::Pool& pool);

}  // namespace tarvo
