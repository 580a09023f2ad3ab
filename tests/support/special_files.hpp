// Files that are not regular ones, for the tests that show that the store refuses them before it
// writes through them or waits on them. Where the system (or wine) cannot make one, the cases that
// need it are skipped.
#pragma once

#include <filesystem>
#include <system_error>

namespace tarvo::test {

// True when the FIFO was made; Windows has none.
bool make_fifo(const std::filesystem::path& path);

// True when the symbolic link was made (wine makes none).
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code failed;
  std::filesystem::create_symlink(target, link, failed);
  return !failed;
}

}  // namespace tarvo::test
