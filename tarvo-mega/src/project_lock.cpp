/*
 * Derives the names of a project's side files by appending fixed suffixes, and takes the lock on
 * the data file. lock_data_file repeats open, try_lock and a check that the locked file still
 * stands at the path. A lock refused by another handle ends at once with the busy refusal. A lock
 * on a file that has since been replaced starts another round, up to LOCK_ROUNDS. create_private
 * and remove_private make and remove files at these derived names.
 */
#include "project_lock.hpp"

namespace tarvo {
namespace {

// A file swapped in between the open and the lock sends the opener round again; each round means
// another holder replaced the file, so a few rounds outlast any honest holder.
constexpr int LOCK_ROUNDS = 8;

// Appends to the whole name, so any extension stays: "a.zvt" becomes "a.zvt.saving".
std::filesystem::path with_suffix(const std::filesystem::path& file, std::string_view suffix) {
  std::filesystem::path path = file;
  path += suffix;
  return path;
}

}  // namespace

std::filesystem::path saving_path(const std::filesystem::path& project_file) {
  return with_suffix(project_file, ".saving");
}

std::filesystem::path staged_path(const std::filesystem::path& file) { return with_suffix(file, ".defragged"); }

std::filesystem::path swap_marker_path(const std::filesystem::path& project_file) {
  return with_suffix(project_file, ".swap");
}

Result<fs::File> lock_data_file(const std::filesystem::path& data_path, fs::OpenOptions options,
                                std::string_view refusal) {
  // Each round opens the path anew, because a lock on a file that has been replaced guards nothing
  // at the path.
  for (int round = 0; round < LOCK_ROUNDS; ++round) {
    auto file = fs::File::open(data_path, options);
    if (!file) return std::unexpected(file.error());
    auto locked = file->try_lock();
    if (!locked) return std::unexpected(locked.error());
    // A refusal breaks out instead of retrying, so only replaced files use up rounds.
    if (!*locked) break;
    auto still_there = file->is_at(data_path);
    if (!still_there) return std::unexpected(still_there.error());
    if (*still_there) return std::move(*file);
  }
  // Reached on a refusal, or after eight rounds that each found the locked file replaced.
  return std::unexpected(Error::with_text(ErrorKind::busy, std::string(refusal)));
}

Result<fs::File> create_private(const std::filesystem::path& path, fs::OpenOptions options) {
  // With create_new the open fails on any existing entry instead of opening it or following a
  // link. That entry is removed and the open is tried once more; a second failure is returned.
  options.create_new = true;
  auto file = fs::File::open(path, options);
  if (!file && fs::is_already_exists(file.error())) {
    if (auto removed = fs::remove_file(path); !removed) return std::unexpected(removed.error());
    file = fs::File::open(path, options);
  }
  if (!file) return std::unexpected(file.error());
  return std::move(*file);
}

Result<void> remove_private(const std::filesystem::path& path) {
  // Not-found counts as success, so removing a file twice, or one never created, is no failure.
  if (auto removed = fs::remove_file(path); !removed && !fs::is_not_found(removed.error())) {
    return std::unexpected(removed.error());
  }
  return {};
}

}  // namespace tarvo
