// Files opened with read, write and delete access shared with other handles, exact reads and whole
// writes that survive interrupted system calls, and failures that keep the operating system's code.
// Only regular files are opened: a FIFO or a device could make a read wait or never end. Paths
// reach the system as they are: bytes on Linux, UTF-16 on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace tarvo::fs {

// Failures that are not the operating system's: a file that ends before an exact read is filled,
// and a write that the system accepts with zero bytes. OS failures use os_category().
enum class Errc {
  unexpected_eof = 1,    // "failed to fill whole buffer"
  write_zero = 2,        // "failed to write whole buffer"
  not_regular_file = 3,  // "not a regular file": a folder, FIFO, device or (when not followed) a link
};
const std::error_category& fs_category() noexcept;
std::error_code make_error_code(Errc e) noexcept;

// The operating system's own codes: errno values on Linux, system error codes on Windows. Its
// conditions compare equal to the portable std::errc ones (a missing file is
// std::errc::no_such_file_or_directory on both).
const std::error_category& os_category() noexcept;

// An OS code as it stands, and the calling thread's last one (errno, or GetLastError()).
std::error_code os_error(int code) noexcept;
std::error_code last_os_error() noexcept;

// Whether an OS failure says that the path names nothing, or that something already stands there.
bool is_not_found(std::error_code error) noexcept;
bool is_already_exists(std::error_code error) noexcept;

// The display text: our own texts alone; an OS failure as the system's message, then
// " (os error N)".
std::string describe(std::error_code error);

template <class T>
using Result = std::expected<T, std::error_code>;

// A source of bytes. read() may return fewer bytes than asked (0 only at the end of the data).
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<std::size_t> read(std::span<std::byte> out) = 0;
  // Fills `out` completely, or fails with Errc::unexpected_eof when the data ends first.
  Result<void> read_exact(std::span<std::byte> out);
};

// A sink of bytes. write() may accept fewer bytes than given.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<std::size_t> write(std::span<const std::byte> data) = 0;
  // Writes all of `data`, or fails with Errc::write_zero when a write accepts nothing.
  Result<void> write_all(std::span<const std::byte> data);
};

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool create = false;    // create the file when it does not exist
  bool truncate = false;  // cut an existing file to length 0
  // Creates the file and fails when anything stands at the path, a link included, so that nothing
  // is ever written through a link planted at the name.
  bool create_new = false;
  bool no_follow = false;  // a link at the path is refused as not a regular file
  // Also opens folders, FIFOs and devices. The system never asks for it; a FIFO is how a test makes
  // a read wait.
  bool any_kind = false;
};

enum class Whence { start, current, end };

struct Metadata {
  std::uint64_t size = 0;
  bool is_directory = false;
  bool is_regular_file = false;
};

// An open file. Move-only; closing happens when the last owner goes.
class File final : public Reader, public Writer {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  static Result<File> open(const std::filesystem::path& path, OpenOptions options);
  static Result<File> open_read(const std::filesystem::path& path);
  // Write-only, created when missing, truncated when present.
  static Result<File> create(const std::filesystem::path& path);
  // Read-write; the file must exist.
  static Result<File> open_read_write(const std::filesystem::path& path);

  bool is_open() const noexcept { return handle_ != closed; }

  Result<std::size_t> read(std::span<std::byte> out) override;
  Result<std::size_t> write(std::span<const std::byte> data) override;

  // Returns the new position from the start of the file.
  Result<std::uint64_t> seek(std::int64_t offset, Whence from);
  Result<std::uint64_t> position();
  Result<void> set_length(std::uint64_t length);
  // Flushes the file's data and metadata to stable storage, not only out of the process.
  Result<void> sync();
  Result<Metadata> metadata() const;

  // Takes the advisory lock that marks this handle's holder as the file's one writer, without
  // waiting: false when another handle, in this process or another, holds it. Handles that do not
  // ask for it are not hindered. The lock goes when the handle closes. On a file system that keeps
  // no locks every request is granted.
  Result<bool> try_lock();
  // Whether `path` names this very file now; a rename may have put another file there since.
  Result<bool> is_at(const std::filesystem::path& path) const;

  void close() noexcept;

 private:
  // A file descriptor, or a Windows HANDLE (whose invalid value is also -1).
  static constexpr std::intptr_t closed = -1;
  explicit File(std::intptr_t handle) noexcept : handle_(handle) {}
  std::intptr_t handle_ = closed;
};

// Metadata of what the path names, following symbolic links.
Result<Metadata> metadata(const std::filesystem::path& path);
Result<void> remove_file(const std::filesystem::path& path);
// Moves `from` over `to` in one step: readers see either the old file or the new one, never a mix.
Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes a rename or a file creation inside the folder durable.
Result<void> sync_directory(const std::filesystem::path& folder);

// What a change hook is told before the call runs.
enum class ChangeCall { create, write, set_length, sync, rename, remove };
// Answers nothing to let the call run, or the error that the call then fails with, untried.
using ChangeHook = std::error_code (*)(ChangeCall call);
// Installs the function that runs before every call that changes a file or a folder (creations,
// writes, length changes, flushes, renames and removals), or removes it with nullptr. Fault-injection
// tests use it to stop a process, or fail the call, at each of those calls in turn; the system
// installs none.
void set_change_hook(ChangeHook hook) noexcept;

struct DirectoryEntry {
  std::filesystem::path path;  // the folder joined with the entry's name
};

// The entries of one folder in the order the system lists them ("." and ".." left out).
class DirectoryReader {
 public:
  DirectoryReader() = default;
  DirectoryReader(DirectoryReader&& other) noexcept;
  DirectoryReader& operator=(DirectoryReader&& other) noexcept;
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;
  ~DirectoryReader();

  static Result<DirectoryReader> open(const std::filesystem::path& folder);
  // The next entry, or nothing once the listing is exhausted.
  Result<std::optional<DirectoryEntry>> next();

 private:
  void* dir_ = nullptr;
  std::filesystem::path folder_;
};

}  // namespace tarvo::fs

template <>
struct std::is_error_code_enum<tarvo::fs::Errc> : std::true_type {};
