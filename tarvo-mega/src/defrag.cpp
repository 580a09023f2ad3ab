#include <memory>
#include <tarvo/mega/paths.hpp>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>

namespace tarvo {
namespace {

constexpr std::string_view TEMPORARY_PROJECT = "defrag-tmp.zvt";

Result<TileList> read_tiles(const std::shared_ptr<const std::filesystem::path>& path,
                            const std::vector<FerrowMegaEntryOffset>& locations, bool compressed) {
  TileList tiles;
  for (const auto& location : locations) {
    auto tile = read_tile({path, location.offset, location.size, compressed});
    if (!tile) return std::unexpected(tile.error());
    tiles.push_back(std::move(*tile));
  }
  return tiles;
}

Result<void> copy_records(const FerrowMegaEntries& entries, const std::filesystem::path& project_path,
                          FerrowMegaX& temporary, const ProgressFn& progress) {
  const auto path = std::make_shared<const std::filesystem::path>(project_path);
  std::size_t total = 0;
  for (const auto& [name, entry] : entries) total += entry.tile_mips.size();
  std::size_t done = 0;
  for (const auto& [name, entry] : entries) {
    for (const auto& mip : entry.tile_mips) {
      std::array<TileList, 4> lists;
      const std::vector<FerrowMegaEntryOffset>* sources[] = {&mip.diffuse_offsets, &mip.specular_offsets,
                                                             &mip.lightmap_offsets, &mip.colormask_offsets};
      for (std::size_t slot = 0; slot < lists.size(); ++slot) {
        auto tiles = read_tiles(path, *sources[slot], mip.tile_compressed);
        if (!tiles) return std::unexpected(tiles.error());
        lists[slot] = std::move(*tiles);
      }
      auto written = temporary.write_entry(name, mip.tile_source, mip.tile_x, mip.tile_y, mip.tile_width,
                                           mip.tile_height, mip.tile_compressed, std::move(lists[0]),
                                           std::move(lists[1]), std::move(lists[2]), std::move(lists[3]));
      if (!written) return written;
      ++done;
      if (progress) progress(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
    }
  }
  return {};
}

}  // namespace

Result<FerrowMegaX> FerrowMegaX::defrag(FerrowMegaX project, ProgressFn progress) {
  const std::filesystem::path project_path = project.project_path;
  if (!project_path.has_relative_path()) return std::unexpected(Error::of_kind(ErrorKind::invalid_input));
  const std::filesystem::path folder = project_path.parent_path();
  const std::filesystem::path temporary_path = folder / TEMPORARY_PROJECT;
  // Creating the temporary project over the project itself would truncate the files being copied.
  if (project_path.filename() == TEMPORARY_PROJECT) return std::unexpected(Error::of_kind(ErrorKind::invalid_input));

  auto temporary = FerrowMegaX::create(temporary_path);
  if (!temporary) return std::unexpected(temporary.error());
  const FerrowMegaEntries entries = std::move(project.entries);
  if (auto copied = copy_records(entries, project_path, *temporary, progress); !copied) {
    return std::unexpected(copied.error());
  }
  project = FerrowMegaX{};
  *temporary = FerrowMegaX{};

  // Each rename replaces one file in a single step and needs no room, so no moment leaves the
  // project without its files or with one of them half copied.
  if (auto moved = fs::rename_replace(data_file_path(temporary_path), data_file_path(project_path)); !moved) {
    return std::unexpected(moved.error());
  }
  if (auto moved = fs::rename_replace(temporary_path, project_path); !moved) return std::unexpected(moved.error());
  if (auto synced = fs::sync_directory(folder); !synced) return std::unexpected(synced.error());
  return FerrowMegaX::open(project_path);
}

}  // namespace tarvo
