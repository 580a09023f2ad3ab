#include "mega.hpp"

#include <string>
#include <tarvo/image.hpp>
#include <tarvo/texcomp.hpp>

#include "window_fatal.hpp"

namespace tarvo {
namespace {

constexpr std::array<std::string_view, 4> kSlotNames{"diffuse", "specular", "lightmap", "colormask"};

Error image_error(const image::Error& error) {
  if (error.kind == image::ErrorKind::io) return Error(error.file_error);
  return Error::wrapping(ErrorKind::invalid_data, error.text);
}

// A level side that is no whole multiple of the tile content would leave texels that no tile
// carries, and the bake's count of tiles would disagree with the tiles made.
std::optional<Error> check_level_sides(std::uint32_t width, std::uint32_t height) {
  for (int level = 0;; ++level) {
    if (width % TILE_CONTENT_SIZE != 0 || height % TILE_CONTENT_SIZE != 0) {
      return Error::with_text(ErrorKind::invalid_data, "Bad level size! Level " + std::to_string(level) + " is " +
                                                           std::to_string(width) + "x" + std::to_string(height) +
                                                           ", not a whole multiple of 120 on both sides.");
    }
    if (width < 2 * TILE_CONTENT_SIZE || height < 2 * TILE_CONTENT_SIZE) return std::nullopt;
    width /= 2;
    height /= 2;
  }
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

std::string_view texture_slot_name(TextureSlot slot) { return kSlotNames[static_cast<std::size_t>(slot)]; }

std::optional<TextureSlot> texture_slot_from_name(std::string_view name) {
  for (TextureSlot slot : TEXTURE_SLOTS)
    if (texture_slot_name(slot) == name) return slot;
  return std::nullopt;
}

bool texture_slot_uses_bc7(TextureSlot slot) { return slot == TextureSlot::colormask; }

Result<std::vector<TileList>> import_texture(std::uint32_t width, std::uint32_t height, std::filesystem::path path,
                                             bool use_bc7, std::uint32_t remaining_work,
                                             std::optional<MessageSender> sender) {
  auto decoded = image::read_image(path);
  if (!decoded) return std::unexpected(image_error(decoded.error()));
  if (decoded->width() != width || decoded->height() != height)
    return std::unexpected(Error::with_text(ErrorKind::invalid_data, "Bad image size!"));
  if (width < TILE_CONTENT_SIZE || height < TILE_CONTENT_SIZE) return std::vector<TileList>{};
  if (auto bad = check_level_sides(width, height)) return std::unexpected(std::move(*bad));

  std::vector<TileList> levels;
  std::uint32_t tiles_made = 0;
  image::Image level = std::move(*decoded);
  for (;;) {
    const std::uint32_t columns = level.width() / TILE_CONTENT_SIZE;
    const std::uint32_t rows = level.height() / TILE_CONTENT_SIZE;
    TileList tiles;
    tiles.reserve(std::size_t{columns} * rows);
    for (std::uint32_t row = 0; row < rows; ++row) {
      for (std::uint32_t column = 0; column < columns; ++column) {
        tiles.push_back(make_tile(level, column, row, use_bc7));
        ++tiles_made;
        if (sender) {
          const float percent = static_cast<float>(tiles_made) / static_cast<float>(remaining_work) * 100.0f;
          sender->send(msg::Progress{percent});
        }
      }
    }
    levels.push_back(std::move(tiles));
    if (level.width() < 2 * TILE_CONTENT_SIZE || level.height() < 2 * TILE_CONTENT_SIZE) return levels;
    level = image::halve_triangle(level);
  }
}

}  // namespace tarvo
