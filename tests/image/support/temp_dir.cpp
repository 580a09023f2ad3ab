#include "temp_dir.hpp"

#include <random>
#include <string>

namespace tarvo::test {

// A name that is taken is drawn again: creating the folder is what claims it.
TempDir::TempDir() {
  std::random_device random;
  do {
    path_ = std::filesystem::temp_directory_path() / ("tarvo-test-" + std::to_string(random()));
  } while (!std::filesystem::create_directory(path_));
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarvo::test
