#include "swap.hpp"

#include <optional>
#include <tarvo/mega/paths.hpp>

#include "project_lock.hpp"

namespace tarvo {
namespace {

std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// The failure being reported matters more than one of cleaning up after it.
void discard(std::initializer_list<std::filesystem::path> paths) {
  for (const auto& path : paths) (void)remove_private(path);
}

Result<bool> stands(const std::filesystem::path& path) {
  auto found = fs::metadata(path);
  if (found) return true;
  if (fs::is_not_found(found.error())) return false;
  return fail(found.error());
}

Result<void> write_marker(const std::filesystem::path& marker, const std::filesystem::path& folder) {
  auto file = create_private(marker, {.write = true});
  if (!file) return fail(file.error());
  if (auto synced = file->sync(); !synced) return fail(synced.error());
  if (auto synced = fs::sync_directory(folder); !synced) return fail(synced.error());
  return {};
}

// The moves stop where an interrupted swap stopped: a staged file that is gone was moved already.
Result<void> move_if_staged(const std::filesystem::path& staged, const std::filesystem::path& target) {
  auto there = stands(staged);
  if (!there) return fail(there.error());
  if (!*there) return {};
  if (auto moved = fs::rename_replace(staged, target); !moved) return fail(moved.error());
  return {};
}

}  // namespace

Result<void> prepare_swap(const std::filesystem::path& temporary_path, const std::filesystem::path& project_path) {
  const auto folder = project_path.parent_path();
  const auto temporary_data = data_file_path(temporary_path);
  const auto staged_project = staged_path(project_path);
  const auto staged_data = staged_path(data_file_path(project_path));

  // The temporary project file goes first: while its data file still stands under the temporary
  // name, the lock on it keeps another defrag from taking the names.
  if (auto moved = fs::rename_replace(temporary_path, staged_project); !moved) {
    discard({temporary_path, temporary_data});
    return fail(moved.error());
  }
  if (auto moved = fs::rename_replace(temporary_data, staged_data); !moved) {
    discard({staged_project, temporary_data});
    return fail(moved.error());
  }
  if (auto synced = fs::sync_directory(folder); !synced) {
    discard({staged_project, staged_data});
    return fail(synced.error());
  }
  const auto marker = swap_marker_path(project_path);
  if (auto marked = write_marker(marker, folder); !marked) {
    discard({marker, staged_project, staged_data});
    return marked;
  }
  return {};
}

Result<void> complete_swap(const std::filesystem::path& project_path) {
  const auto folder = project_path.parent_path();
  const auto project_data = data_file_path(project_path);
  if (auto moved = move_if_staged(staged_path(project_data), project_data); !moved) return moved;
  if (auto moved = move_if_staged(staged_path(project_path), project_path); !moved) return moved;
  if (auto synced = fs::sync_directory(folder); !synced) return fail(synced.error());
  if (auto removed = remove_private(swap_marker_path(project_path)); !removed) return removed;
  if (auto synced = fs::sync_directory(folder); !synced) return fail(synced.error());
  return {};
}

namespace {

// The lock of a swap that a marker records, taken on its staged data file: refused while the
// defrag that wrote the marker still holds it. `new_data` is empty when no swap is recorded, or
// when its data file has moved in already.
struct RecordedSwap {
  bool recorded = false;
  std::optional<fs::File> new_data;
};

Result<RecordedSwap> claim_swap(const std::filesystem::path& project_path) {
  RecordedSwap swap;
  auto marked = stands(swap_marker_path(project_path));
  if (!marked) return fail(marked.error());
  swap.recorded = *marked;
  if (!swap.recorded) return swap;
  auto new_data =
      fs::File::open(staged_path(data_file_path(project_path)), {.read = true, .write = true, .no_follow = true});
  if (!new_data) {
    if (fs::is_not_found(new_data.error())) return swap;
    return fail(new_data.error());
  }
  auto locked = new_data->try_lock();
  if (!locked) return fail(locked.error());
  if (!*locked) return fail(Error::with_text(ErrorKind::busy, std::string(PROJECT_IN_USE)));
  swap.new_data = std::move(*new_data);
  return swap;
}

Result<void> remove_all_private(std::initializer_list<std::filesystem::path> paths) {
  for (const auto& path : paths) {
    if (auto removed = remove_private(path); !removed) return removed;
  }
  return {};
}

}  // namespace

Result<void> settle_swap(const std::filesystem::path& project_path, fs::File& data_lock) {
  auto swap = claim_swap(project_path);
  if (!swap) return fail(swap.error());
  if (!swap->recorded) {
    return remove_all_private({staged_path(project_path), staged_path(data_file_path(project_path))});
  }
  if (swap->new_data) data_lock = std::move(*swap->new_data);
  return complete_swap(project_path);
}

Result<void> drop_swap(const std::filesystem::path& project_path) {
  auto swap = claim_swap(project_path);
  if (!swap) return fail(swap.error());
  // The marker first: once it is gone, the staged files are leftovers whatever happens next.
  return remove_all_private(
      {swap_marker_path(project_path), staged_path(project_path), staged_path(data_file_path(project_path))});
}

}  // namespace tarvo
