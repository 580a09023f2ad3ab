// One writer per project: the holder of the lock on the project's data file is the only one that
// writes the project's files or the files beside them whose names derive from the project's.
// The data file carries the lock because it keeps its identity while the project is open; the
// project file is replaced by every save.
#pragma once

#include <filesystem>
#include <string_view>
#include <tarvo/fs.hpp>
#include <tarvo/mega/error.hpp>

namespace tarvo {

// The refusal of a second writer.
inline constexpr std::string_view PROJECT_IN_USE = "project is already open";

// Where a save writes the new project file before moving it over the old one.
std::filesystem::path saving_path(const std::filesystem::path& project_file);
// Where a defrag puts each file of the new pair before the swap (see swap.hpp).
std::filesystem::path staged_path(const std::filesystem::path& file);
// The marker whose presence records that the staged pair replaces the project's.
std::filesystem::path swap_marker_path(const std::filesystem::path& project_file);

// Opens the data file with `options` and takes the lock on it, making sure that the file locked is
// still the one at the path (a defrag of another holder may have replaced it meanwhile). Fails
// with `refusal` when another handle holds the lock.
Result<fs::File> lock_data_file(const std::filesystem::path& data_path, fs::OpenOptions options,
                                std::string_view refusal);

// Creates a file of the lock holder's own at a name that only the holder uses. Whatever stands
// there, a file left by a crash or a planted link, is removed first, never written through.
Result<fs::File> create_private(const std::filesystem::path& path, fs::OpenOptions options);

// Removes a file of the holder's own; a file already gone is no failure.
Result<void> remove_private(const std::filesystem::path& path);

}  // namespace tarvo
