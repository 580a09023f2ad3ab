// A scratch folder per test and the files tests put into it. Written with std::filesystem only,
// so that it serves every platform the tests run on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// test ends. Only its owner may enter it.
class TempDir {
 public:
  TempDir();
  // The same under `base`, for tests that want another file system (one in memory, say).
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // Writes the file `name` below the folder, making the folders on its way; returns its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Replaces the file's contents; throws when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace tarvo::test
