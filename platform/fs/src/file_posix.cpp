// POSIX files: every open handle already lets others read, write and delete the file, which is the
// sharing the store relies on (a tile read opens the data file while the project holds it open).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <tarvo/fs.hpp>
#include <utility>

#include "change_hook.hpp"
#include "descriptor_posix.hpp"

namespace tarvo::fs {
namespace {

std::unexpected<std::error_code> fail() { return std::unexpected(last_os_error()); }

// Repeats a system call that a signal interrupted before it did anything.
template <class Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

Metadata from_stat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), S_ISDIR(st.st_mode), S_ISREG(st.st_mode)};
}

std::unexpected<std::error_code> not_regular() { return std::unexpected(make_error_code(Errc::not_regular_file)); }

// Judges what the path names before it is opened: opening a FIFO waits for a peer, and opening a
// device can act by itself. A path that cannot be examined is left for the open to report.
bool names_something_else(const std::filesystem::path& path, bool follow) {
  struct stat st {};
  const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return rc == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

const std::error_category& os_category() noexcept { return std::system_category(); }

std::error_code last_os_error() noexcept { return os_error(errno); }

void File::close() noexcept {
  if (is_open()) {
    // The descriptor is gone whatever close answers; retrying could close a reused number.
    ::close(descriptor(std::exchange(handle_, closed)));
  }
}

Result<File> File::open(const std::filesystem::path& path, OpenOptions options) {
  int flags = O_CLOEXEC | O_NOCTTY;
  if (options.read && options.write) {
    flags |= O_RDWR;
  } else if (options.write) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (options.create) flags |= O_CREAT;
  if (options.truncate) flags |= O_TRUNC;
  if (options.create_new) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  if (options.no_follow) flags |= O_NOFOLLOW;
  // A file made by this open is regular by birth; any other is checked before and after opening,
  // with the open itself unable to wait, since something else may take the name in between.
  const bool check = !options.any_kind && !options.create_new;
  if (check) {
    if (names_something_else(path, !options.no_follow)) return not_regular();
    flags |= O_NONBLOCK;
  }
  if (options.create || options.truncate || options.create_new) {
    if (auto refused = announce_change(ChangeCall::create)) return std::unexpected(refused);
  }
  int fd = retry_interrupted([&] { return ::open(path.c_str(), flags, 0666); });
  if (fd < 0) {
    if (errno == ELOOP && options.no_follow) return not_regular();
    return fail();
  }
  File file(fd);
  if (check) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail();
    if (!S_ISREG(st.st_mode)) return not_regular();
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return fail();
  }
  return file;
}

Result<std::size_t> File::read(std::span<std::byte> out) {
  // Linux moves at most about 2 GiB per call; larger requests simply return short.
  std::size_t ask = std::min<std::size_t>(out.size(), std::numeric_limits<ssize_t>::max());
  ssize_t n = retry_interrupted([&] { return ::read(descriptor(handle_), out.data(), ask); });
  if (n < 0) return fail();
  return static_cast<std::size_t>(n);
}

Result<std::size_t> File::write(std::span<const std::byte> data) {
  if (auto refused = announce_change(ChangeCall::write)) return std::unexpected(refused);
  std::size_t ask = std::min<std::size_t>(data.size(), std::numeric_limits<ssize_t>::max());
  ssize_t n = retry_interrupted([&] { return ::write(descriptor(handle_), data.data(), ask); });
  if (n < 0) return fail();
  return static_cast<std::size_t>(n);
}

Result<std::uint64_t> File::seek(std::int64_t offset, Whence from) {
  int whence = from == Whence::start ? SEEK_SET : from == Whence::current ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(descriptor(handle_), static_cast<off_t>(offset), whence);
  if (at < 0) return fail();
  return static_cast<std::uint64_t>(at);
}

Result<void> File::set_length(std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected(os_error(EFBIG));
  }
  if (auto refused = announce_change(ChangeCall::set_length)) return std::unexpected(refused);
  if (retry_interrupted([&] { return ::ftruncate(descriptor(handle_), static_cast<off_t>(length)); }) != 0) return fail();
  return {};
}

Result<void> File::sync() {
  if (auto refused = announce_change(ChangeCall::sync)) return std::unexpected(refused);
  if (retry_interrupted([&] { return ::fsync(descriptor(handle_)); }) != 0) return fail();
  return {};
}

Result<Metadata> File::metadata() const {
  struct stat st {};
  if (::fstat(descriptor(handle_), &st) != 0) return fail();
  return from_stat(st);
}

Result<Metadata> metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail();
  return from_stat(st);
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (auto refused = announce_change(ChangeCall::remove)) return std::unexpected(refused);
  if (::unlink(path.c_str()) != 0) return fail();
  return {};
}

Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto refused = announce_change(ChangeCall::rename)) return std::unexpected(refused);
  if (::rename(from.c_str(), to.c_str()) != 0) return fail();
  return {};
}

Result<void> sync_directory(const std::filesystem::path& folder) {
  if (auto refused = announce_change(ChangeCall::sync)) return std::unexpected(refused);
  const char* name = folder.empty() ? "." : folder.c_str();
  const int fd = retry_interrupted([&] { return ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return fail();
  const int rc = retry_interrupted([&] { return ::fsync(fd); });
  const int error = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(os_error(error));
  return {};
}

DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), folder_(std::move(other.folder_)) {}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept {
  if (this != &other) {
    if (dir_) ::closedir(static_cast<DIR*>(dir_));
    dir_ = std::exchange(other.dir_, nullptr);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

DirectoryReader::~DirectoryReader() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

Result<DirectoryReader> DirectoryReader::open(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return fail();
  DirectoryReader reader;
  reader.dir_ = dir;
  reader.folder_ = folder;
  return reader;
}

Result<std::optional<DirectoryEntry>> DirectoryReader::next() {
  for (;;) {
    // readdir answers null both at the end and on failure; only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(static_cast<DIR*>(dir_));
    if (!entry) {
      if (errno != 0) return fail();
      return std::nullopt;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return DirectoryEntry{folder_ / name};
  }
}

}  // namespace tarvo::fs
