// The parts of File and its helpers that need no system call of their own.
#include <tarvo/fs.hpp>
#include <utility>

namespace tarvo::fs {

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, closed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, closed);
  }
  return *this;
}

File::~File() { close(); }

Result<File> File::open_read(const std::filesystem::path& path) { return open(path, {.read = true}); }

Result<File> File::create(const std::filesystem::path& path) {
  return open(path, {.write = true, .create = true, .truncate = true});
}

Result<File> File::open_read_write(const std::filesystem::path& path) {
  return open(path, {.read = true, .write = true});
}

Result<std::uint64_t> File::position() { return seek(0, Whence::current); }

}  // namespace tarvo::fs
