// The swap that puts a defrag's new pair in place of a project's, safe against a kill or a failure
// at any instant. The new pair, complete and flushed, first moves from the temporary names to
// staged names beside the project (names that only the project's lock holder uses, so another
// project's defrag in the same folder can take the temporary names again); then a marker beside
// the project records the swap; then both files move over the project's, the data file first;
// then the marker goes. The marker is the point of no return: before it, the project's own pair
// stands and the staged files are leftovers; after it, the next open finishes the moves.
//
// Once the marker stands, the lock on the old data file may go (no file is moved over a file that
// is open): whoever takes it finds the marker and then the new data file's lock held.
#pragma once

#include <filesystem>
#include <tarvo/fs.hpp>
#include <tarvo/mega/error.hpp>

namespace tarvo {

// Stages the temporary pair and writes the marker. The caller holds the locks of both pairs. A
// failure removes every file of the new pair and leaves no marker.
Result<void> prepare_swap(const std::filesystem::path& temporary_path, const std::filesystem::path& project_path);

// Moves the staged files that are still there over the project's, data file first, and removes
// the marker. The caller holds the lock of the new data file. A failure leaves the marker for the
// next open.
Result<void> complete_swap(const std::filesystem::path& project_path);

// Run by whoever takes the project's lock before reading the project: completes a swap that a
// marker records, or removes staged files that no marker vouches for. `data_lock` is the locked
// data file; when the swap moves a new data file in, the lock moves to that one first.
Result<void> settle_swap(const std::filesystem::path& project_path, fs::File& data_lock);

// Forgets a swap that a marker records, for a project about to be created anew over its files;
// refused, like an open, while the defrag that recorded it still runs.
Result<void> drop_swap(const std::filesystem::path& project_path);

}  // namespace tarvo
