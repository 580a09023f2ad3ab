/*
 * Reads one tile from a project's data file at a recorded offset and size. Raw bytes are read
 * straight into a tile buffer of TILE_BYTES; compressed bytes go into a stream buffer and are
 * decoded into the tile. Either way the tile is shrunk to the length actually read or decoded.
 * Sizes over the bounds are refused before the file is opened.
 */
#include <pithlz.h>

#include <tarvo/fs.hpp>
#include <tarvo/mega/paths.hpp>
#include <tarvo/mega/tile_io.hpp>

namespace tarvo {

Result<Tile> read_tile(const TileLocation& location) {
  Tile tile(TILE_BYTES, 0);
  const auto path = data_file_path(*location.path);
  // Both buffers are filled up to location.size, so a size above either buffer's length is refused
  // rather than read past its end.
  if (location.size > MAX_STORED_TILE_BYTES || (!location.compressed && location.size > TILE_BYTES)) {
    return std::unexpected(Error::of_kind(ErrorKind::out_of_memory));
  }
  auto file = fs::File::open_read(path);
  if (!file) return std::unexpected(file.error());
  if (auto at = file->seek(static_cast<std::int64_t>(location.offset), fs::Whence::start); !at) {
    return std::unexpected(at.error());
  }
  if (!location.compressed) {
    if (auto got = file->read_exact(std::as_writable_bytes(std::span(tile.data(), location.size))); !got) {
      return std::unexpected(got.error());
    }
    // Shrinks the tile from TILE_BYTES to the stored size.
    tile.resize(location.size);
    return tile;
  }
  std::vector<std::uint8_t> stream(MAX_STORED_TILE_BYTES, 0);
  if (auto got = file->read_exact(std::as_writable_bytes(std::span(stream.data(), location.size))); !got) {
    return std::unexpected(got.error());
  }
  const std::int64_t decoded =
      PithLZ_Decompress(stream.data(), location.size, tile.data(), static_cast<std::int64_t>(TILE_BYTES), 0, 0, 0,
                        nullptr, 0, nullptr, nullptr, nullptr, 0, PithLZ_Decode_ThreadPhaseAll);
  // A result of zero or less is a decode failure; a positive count becomes the tile's length.
  if (decoded <= 0) return std::unexpected(Error::with_text(ErrorKind::invalid_data, "decompress"));
  tile.resize(static_cast<std::size_t>(decoded));
  return tile;
}

}  // namespace tarvo
