#include <pithlz.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>
#include <tarvo/parallel.hpp>

namespace tarvo {
namespace {

constexpr std::uint64_t TILE_ALIGNMENT = 16;
// Room for the stream of a full tile with plenty to spare.
constexpr std::size_t COMPRESS_BUFFER_BYTES = 32768;

Result<void> append_tile(fs::File& data_file, std::span<const std::uint8_t> stored,
                         std::vector<FerrowMegaEntryOffset>& locations) {
  if (stored.size() > std::numeric_limits<std::uint32_t>::max()) {
    // Its size could not be recorded; storing it would leave a record that lies.
    return std::unexpected(Error::of_kind(ErrorKind::invalid_input));
  }
  auto end = data_file.position();
  if (!end) return std::unexpected(end.error());
  static constexpr std::array<std::byte, TILE_ALIGNMENT> zeros{};
  const std::size_t padding = (TILE_ALIGNMENT - *end % TILE_ALIGNMENT) % TILE_ALIGNMENT;
  if (auto put = data_file.write_all(std::span(zeros.data(), padding)); !put) return std::unexpected(put.error());
  auto offset = data_file.position();
  if (!offset) return std::unexpected(offset.error());
  locations.push_back({*offset, static_cast<std::uint32_t>(stored.size())});
  if (auto put = data_file.write_all(std::as_bytes(stored)); !put) return std::unexpected(put.error());
  return {};
}

}  // namespace

Result<Tile> compress_tile(std::span<const std::uint8_t> tile) {
  // The store takes tiles of any length, so the buffer also covers the codec's bound for longer
  // ones instead of trusting that the stream fits the usual size.
  const auto length = static_cast<std::int64_t>(tile.size());
  const std::int64_t bound = PithLZ_CompressedSizeBound(PithLZ_Compressor_Granite, length);
  Tile stream(std::max<std::size_t>(COMPRESS_BUFFER_BYTES, bound > 0 ? static_cast<std::size_t>(bound) : 0), 0);
  const std::int64_t written = PithLZ_Compress(PithLZ_Compressor_Granite, tile.data(), length, stream.data(),
                                               PithLZ_CompressionLevel_Normal, nullptr, nullptr, nullptr, nullptr, 0);
  if (written <= 0) return std::unexpected(Error::with_text(ErrorKind::invalid_input, "compress"));
  stream.resize(static_cast<std::size_t>(written));
  return stream;
}

Result<void> FerrowMegaX::write_entry(std::string name, std::uint32_t tile_source, std::uint32_t tile_x,
                                      std::uint32_t tile_y, std::uint32_t tile_width, std::uint32_t tile_height,
                                      bool compressed, TileList diffuse, TileList specular, TileList lightmap,
                                      TileList colormask, ProgressFn progress, parallel::Pool* pool) {
  // A failed write puts the entry back as it was, so that no later save records locations whose
  // bytes never fully reached the data file.
  std::optional<FerrowMegaEntry> before;
  if (auto found = entries.find(name); found != entries.end()) before = found->second;
  auto restore = [&](Error error) -> Result<void> {
    if (before) {
      entries[name] = std::move(*before);
    } else {
      entries.erase(name);
    }
    return std::unexpected(std::move(error));
  };

  FerrowMegaEntry& entry = entries[name];
  FerrowMegaEntryMip* mip = nullptr;
  for (auto& candidate : entry.tile_mips) {
    if (candidate.tile_source == tile_source && candidate.tile_x == tile_x && candidate.tile_y == tile_y) {
      mip = &candidate;
      break;
    }
  }
  if (!mip) {
    mip = &entry.tile_mips.emplace_back();
    mip->tile_source = tile_source;
    mip->tile_x = tile_x;
    mip->tile_y = tile_y;
  }
  mip->tile_width = tile_width;
  mip->tile_height = tile_height;
  mip->tile_compressed = compressed;

  if (auto end = data_file.seek(0, fs::Whence::end); !end) return restore(end.error());

  const std::array<std::pair<TileList*, std::vector<FerrowMegaEntryOffset>*>, 4> slots{{
      {&diffuse, &mip->diffuse_offsets},
      {&specular, &mip->specular_offsets},
      {&lightmap, &mip->lightmap_offsets},
      {&colormask, &mip->colormask_offsets},
  }};
  std::vector<const Tile*> stored_order;
  for (const auto& [tiles, locations] : slots) {
    locations->clear();
    for (const Tile& tile : *tiles) stored_order.push_back(&tile);
  }
  const std::size_t total = stored_order.size();
  // Compression may run ahead on the pool's workers; the appends stay on this thread, in order, so
  // the data file and the first error are those of one thread.
  parallel::OrderedResults<Result<Tile>> streams(pool, compressed ? total : 0,
                                                 [&](std::size_t i) { return compress_tile(*stored_order[i]); });
  std::uint32_t done = 0;
  for (const auto& [tiles, locations] : slots) {
    for (const Tile& tile : *tiles) {
      Result<Tile> stream;
      if (compressed) {
        stream = streams.next();
        if (!stream) return restore(stream.error());
      }
      if (auto put = append_tile(data_file, compressed ? *stream : tile, *locations); !put) return restore(put.error());
      ++done;
      if (progress) progress(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
    }
  }
  if (auto saved = save_project_file(); !saved) {
    // Once the new project file stands, the entry as written is the truth on disk too.
    if (saved.error().file_replaced) return std::unexpected(std::move(saved.error().error));
    return restore(std::move(saved.error().error));
  }
  return {};
}

}  // namespace tarvo
