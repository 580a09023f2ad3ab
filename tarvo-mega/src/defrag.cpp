#include <memory>
#include <tarvo/mega/paths.hpp>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>

#include "project_lock.hpp"
#include "swap.hpp"

namespace tarvo {
namespace {

constexpr std::string_view TEMPORARY_PROJECT = "defrag-tmp.zvt";
constexpr std::string_view TEMPORARY_IN_USE = "defrag-tmp.zvt is in use by another defrag";
// A temporary project that vanishes or comes back between two looks sends the defrag round again.
constexpr int CREATE_ROUNDS = 8;

// Takes the folder's temporary data file for this defrag, created anew. One whose lock nobody
// holds is a crash's leftover and is replaced; a link or special file at the name is removed,
// never followed.
Result<fs::File> take_temporary_data(const std::filesystem::path& path) {
  for (int round = 0; round < CREATE_ROUNDS; ++round) {
    auto created = fs::File::open(path, {.read = true, .write = true, .create_new = true});
    if (created) {
      auto locked = created->try_lock();
      if (!locked) return std::unexpected(locked.error());
      if (!*locked) break;
      return std::move(*created);
    }
    if (!fs::is_already_exists(created.error())) return std::unexpected(created.error());
    auto standing = fs::File::open(path, {.write = true, .no_follow = true});
    if (standing) {
      auto locked = standing->try_lock();
      if (!locked) return std::unexpected(locked.error());
      if (!*locked) break;
      auto still_there = standing->is_at(path);
      if (!still_there) return std::unexpected(still_there.error());
      if (!*still_there) continue;
    } else if (standing.error() != fs::Errc::not_regular_file && !fs::is_not_found(standing.error())) {
      return std::unexpected(standing.error());
    }
    if (auto removed = remove_private(path); !removed) return std::unexpected(removed.error());
  }
  return std::unexpected(Error::with_text(ErrorKind::busy, std::string(TEMPORARY_IN_USE)));
}

Result<FerrowMegaX> create_temporary(const std::filesystem::path& path) {
  auto data_file = take_temporary_data(data_file_path(path));
  if (!data_file) return std::unexpected(data_file.error());
  // The lock on the data file makes the project file's name this defrag's too.
  auto project_file = create_private(path, {.write = true});
  if (!project_file) {
    (void)remove_private(data_file_path(path));
    return std::unexpected(project_file.error());
  }
  FerrowMegaX temporary;
  temporary.project_path = path;
  temporary.project_file = std::move(*project_file);
  temporary.data_file = std::move(*data_file);
  return temporary;
}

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

  auto temporary = create_temporary(temporary_path);
  if (!temporary) return std::unexpected(temporary.error());
  const FerrowMegaEntries entries = std::move(project.entries);
  auto copied = copy_records(entries, project_path, *temporary, progress);
  // With no record there was no save, and two empty files would make a project no open accepts.
  if (copied && temporary->entries.empty()) copied = temporary->save();
  if (!copied) {
    // Removed while the lock still keeps another defrag away from the names.
    (void)remove_private(temporary_path);
    (void)remove_private(data_file_path(temporary_path));
    return std::unexpected(copied.error());
  }

  // The temporary project's lock on the new data file is held from its creation to the end, when
  // it becomes the project's; the project's own lock goes only once the marker stands.
  fs::File new_data = std::move(temporary->data_file);
  *temporary = FerrowMegaX{};
  if (auto prepared = prepare_swap(temporary_path, project_path); !prepared) return std::unexpected(prepared.error());
  project = FerrowMegaX{};
  if (auto completed = complete_swap(project_path); !completed) return std::unexpected(completed.error());
  return load(project_path, std::move(new_data));
}

}  // namespace tarvo
