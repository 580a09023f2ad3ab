/*
 * Makes per-test scratch folders and reads and writes whole files. A TempDir gets its folder at
 * construction from make_unique_folder, which tries random names until create_directory makes a
 * new one, and removes the whole tree when destroyed. TempDir::write and both write_file overloads
 * all end in write_bytes, which truncates the file and throws on failure.
 */
#include "temp_dir.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tarvo::test {
namespace {

// Tests of several programs run at once: a random name that create_directory refuses when it is
// taken makes the folder this test's alone.
constexpr int kNameAttempts = 100;

std::filesystem::path make_unique_folder(const std::filesystem::path& base) {
  std::random_device seed;
  // Two 32-bit draws from random_device fill the high and low halves of the 64-bit seed.
  std::mt19937_64 random(static_cast<std::uint64_t>(seed()) << 32 | seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char name[32];
    // The prefix plus 16 hex digits is 27 characters, which fits the 32-byte buffer with its
    // terminator.
    std::snprintf(name, sizeof name, "tarvo-test-%016llx", static_cast<unsigned long long>(random()));
    std::error_code error;
    const std::filesystem::path folder = base / name;
    // A taken name returns false with no error, and the loop draws another; a real error, such as
    // a missing base, throws below.
    if (std::filesystem::create_directory(folder, error)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
      return folder;
    }
    if (error) throw std::runtime_error("cannot make a folder under " + base.string() + ": " + error.message());
  }
  throw std::runtime_error("no free folder name under " + base.string());
}

void write_bytes(const std::filesystem::path& path, const char* data, std::size_t size) {
  // When the file cannot be opened, the stream is failed, the write does nothing and the check
  // after it throws.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) : path_(make_unique_folder(base)) {}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are dropped so that the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::filesystem::path& name, std::string_view bytes) const {
  const std::filesystem::path file = path_ / name;
  // Folders in a nested name are made first; this overload throws if they cannot be made.
  std::filesystem::create_directories(file.parent_path());
  write_file(file, bytes);
  return file;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  write_bytes(path, bytes.data(), bytes.size());
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  write_bytes(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tarvo::test
