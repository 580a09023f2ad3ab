#include "swap.hpp"

#include <tarvo/mega/paths.hpp>

#include "project_lock.hpp"

namespace tarvo {
namespace {

std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// The failure being reported matters more than one of cleaning up after it.
void discard(std::initializer_list<std::filesystem::path> paths) {
  for (const auto& path : paths) (void)remove_private(path);
}

Result<void> write_marker(const std::filesystem::path& marker, const std::filesystem::path& folder) {
  auto file = create_private(marker, {.write = true});
  if (!file) return fail(file.error());
  if (auto synced = file->sync(); !synced) return fail(synced.error());
  if (auto synced = fs::sync_directory(folder); !synced) return fail(synced.error());
  return {};
}

Result<bool> stands(const std::filesystem::path& path) {
  auto found = fs::metadata(path);
  if (found) return true;
  if (fs::is_not_found(found.error())) return false;
  return fail(found.error());
}

}  // namespace

Result<void> swap_in(const std::filesystem::path& temporary_path, const std::filesystem::path& project_path) {
  const auto folder = project_path.parent_path();
  const auto temporary_data = data_file_path(temporary_path);
  const auto project_data = data_file_path(project_path);
  const auto staged_project = staged_path(project_path);
  const auto staged_data = staged_path(project_data);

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

  if (auto moved = fs::rename_replace(staged_data, project_data); !moved) return fail(moved.error());
  if (auto moved = fs::rename_replace(staged_project, project_path); !moved) return fail(moved.error());
  if (auto synced = fs::sync_directory(folder); !synced) return fail(synced.error());
  if (auto removed = remove_private(marker); !removed) return removed;
  if (auto synced = fs::sync_directory(folder); !synced) return fail(synced.error());
  return {};
}

Result<void> settle_swap(const std::filesystem::path& project_path, fs::File& data_lock) {
  const auto project_data = data_file_path(project_path);
  const auto staged_project = staged_path(project_path);
  const auto staged_data = staged_path(project_data);
  const auto marker = swap_marker_path(project_path);

  auto marked = stands(marker);
  if (!marked) return fail(marked.error());
  if (!*marked) {
    for (const auto& leftover : {staged_project, staged_data}) {
      if (auto removed = remove_private(leftover); !removed) return removed;
    }
    return {};
  }

  const auto folder = project_path.parent_path();
  // The moves stop where the swap stopped: a staged file that is gone has been moved already.
  auto new_data = fs::File::open(staged_data, {.read = true, .write = true, .no_follow = true});
  if (new_data) {
    auto locked = new_data->try_lock();
    if (!locked) return fail(locked.error());
    if (!*locked) return fail(Error::with_text(ErrorKind::busy, std::string(PROJECT_IN_USE)));
    if (auto moved = fs::rename_replace(staged_data, project_data); !moved) return fail(moved.error());
    data_lock = std::move(*new_data);
  } else if (!fs::is_not_found(new_data.error())) {
    return fail(new_data.error());
  }
  auto index_staged = stands(staged_project);
  if (!index_staged) return fail(index_staged.error());
  if (*index_staged) {
    if (auto moved = fs::rename_replace(staged_project, project_path); !moved) return fail(moved.error());
  }
  if (auto synced = fs::sync_directory(folder); !synced) return fail(synced.error());
  if (auto removed = remove_private(marker); !removed) return removed;
  if (auto synced = fs::sync_directory(folder); !synced) return fail(synced.error());
  return {};
}

Result<void> drop_swap(const std::filesystem::path& project_path) {
  // The marker first: once it is gone, the staged files are leftovers whatever happens next.
  for (const auto& path :
       {swap_marker_path(project_path), staged_path(project_path), staged_path(data_file_path(project_path))}) {
    if (auto removed = remove_private(path); !removed) return removed;
  }
  return {};
}

}  // namespace tarvo
