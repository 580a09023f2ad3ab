#include "mega.hpp"

#include <optional>
#include <string>
#include <tarvo/image.hpp>
#include <tarvo/texcomp.hpp>

#include "fatal.hpp"

namespace tarvo {
namespace {

Error image_error(const image::Error& error) {
  if (error.kind == image::ErrorKind::io) return Error(error.file_error);
  return Error::wrapping(ErrorKind::invalid_data, error.text);
}

// A level side that is no whole multiple of the tile content would leave texels that no tile
// carries, and the bake's count of tiles would disagree with the tiles made.
std::optional<Error> check_level_sides(const std::vector<TextureLevel>& levels) {
  for (std::size_t level = 0; level < levels.size(); ++level) {
    const auto [width, height] = levels[level];
    if (width % TILE_CONTENT_SIZE != 0 || height % TILE_CONTENT_SIZE != 0) {
      return Error::with_text(ErrorKind::invalid_data, "Bad level size! Level " + std::to_string(level) + " is " +
                                                           std::to_string(width) + "x" + std::to_string(height) +
                                                           ", not a whole multiple of 120 on both sides.");
    }
  }
  return std::nullopt;
}

Tile make_tile(const image::Image& level, std::uint32_t column, std::uint32_t row, bool use_bc7) {
  const image::Image content = image::rgba8_region(level, column * TILE_CONTENT_SIZE, row * TILE_CONTENT_SIZE,
                                                   TILE_CONTENT_SIZE, TILE_CONTENT_SIZE);
  // Scaling first fills the border from the content's own edge; the paste then puts the content
  // back unscaled.
  image::Image tile_image = image::resize_nearest(content, TILE_SIZE, TILE_SIZE);
  if (!image::paste(tile_image, content, TILE_BORDER, TILE_BORDER)) fatal("Failed to copy image!");

  Tile tile(TILE_BYTES, 0);
  const texcomp::BlockSurface surface{tile_image.samples8().data(), TILE_SIZE, TILE_SIZE, TILE_SIZE * 4};
  if (use_bc7)
    texcomp::compress_bc7_blocks(surface, tile.data(), texcomp::kOpaqueImportBc7Settings);
  else
    texcomp::compress_bc3_blocks(surface, tile.data());
  return tile;
}

}  // namespace

std::vector<TextureLevel> texture_levels(std::uint32_t width, std::uint32_t height) {
  std::vector<TextureLevel> levels;
  if (width < TILE_CONTENT_SIZE || height < TILE_CONTENT_SIZE) return levels;
  for (;;) {
    levels.push_back({width, height});
    if (width < 2 * TILE_CONTENT_SIZE || height < 2 * TILE_CONTENT_SIZE) return levels;
    width /= 2;
    height /= 2;
  }
}

Result<std::vector<TileList>> import_texture(std::uint32_t width, std::uint32_t height, std::filesystem::path path,
                                             bool use_bc7, std::uint32_t remaining_work, ProgressFn progress) {
  auto decoded = image::read_image(path);
  if (!decoded) return std::unexpected(image_error(decoded.error()));
  if (decoded->width() != width || decoded->height() != height)
    return std::unexpected(Error::with_text(ErrorKind::invalid_data, "Bad image size!"));
  const std::vector<TextureLevel> sizes = texture_levels(width, height);
  if (auto bad = check_level_sides(sizes)) return std::unexpected(std::move(*bad));

  std::vector<TileList> levels;
  std::uint32_t tiles_made = 0;
  image::Image level = std::move(*decoded);
  for (const TextureLevel& size : sizes) {
    if (!levels.empty()) level = image::halve_triangle(level);
    TileList tiles;
    tiles.reserve(std::size_t{size.columns()} * size.rows());
    for (std::uint32_t row = 0; row < size.rows(); ++row) {
      for (std::uint32_t column = 0; column < size.columns(); ++column) {
        tiles.push_back(make_tile(level, column, row, use_bc7));
        ++tiles_made;
        if (progress) progress(static_cast<float>(tiles_made) / static_cast<float>(remaining_work) * 100.0f);
      }
    }
    levels.push_back(std::move(tiles));
  }
  return levels;
}

}  // namespace tarvo
