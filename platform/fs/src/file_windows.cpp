// Windows files: every handle is opened with read, write and delete access shared, which is the
// sharing the store relies on (a tile read opens the data file while the project holds it open).
// Paths go to the system as the UTF-16 that std::filesystem::path holds.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <tarvo/fs.hpp>
#include <tarvo/utf8.hpp>
#include <utility>

#include "change_hook.hpp"

namespace tarvo::fs {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// System error codes with their message from the system, and the portable conditions of the
// codes a caller may test for.
class OsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) return "Unknown error";
    std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
    std::u16string_view units(reinterpret_cast<const char16_t*>(text), length);
    while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' || units.back() == u' '))
      units.remove_suffix(1);
    return replace_invalid_utf16(units);
  }

  std::error_condition default_error_condition(int code) const noexcept override {
    switch (code) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
        return std::errc::no_such_file_or_directory;
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return std::errc::permission_denied;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
      case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      case ERROR_FILE_TOO_LARGE:
        return std::errc::file_too_large;
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY:
        return std::errc::not_enough_memory;
      default:
        return {code, *this};
    }
  }
};

std::unexpected<std::error_code> fail() { return std::unexpected(last_os_error()); }
std::unexpected<std::error_code> fail_with(DWORD code) { return std::unexpected(os_error(static_cast<int>(code))); }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::unexpected<std::error_code> not_regular() { return std::unexpected(make_error_code(Errc::not_regular_file)); }

// A file, not a folder, a device, a pipe or (when links are not followed) a link itself.
bool is_regular(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// One system call moves at most a DWORD's worth; larger requests simply return short.
DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)); }

Result<Metadata> metadata_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return fail();
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool disk_file = GetFileType(handle) == FILE_TYPE_DISK;
  return Metadata{(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, directory, disk_file && !directory};
}

// Opens the file or folder itself for its attributes only, following links.
HANDLE open_for_query(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

struct Listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW entry{};
  bool entry_pending = false;  // FindFirstFileExW already answered the first entry
  ~Listing() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

}  // namespace

const std::error_category& os_category() noexcept {
  static const OsCategory category;
  return category;
}

std::error_code last_os_error() noexcept { return os_error(static_cast<int>(GetLastError())); }

void File::close() noexcept {
  if (is_open()) CloseHandle(handle_of(std::exchange(handle_, closed)));
}

Result<File> File::open(const std::filesystem::path& path, OpenOptions options) {
  DWORD access = 0;
  if (options.read || !options.write) access |= GENERIC_READ;
  if (options.write) access |= GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if (options.create_new) {
    disposition = CREATE_NEW;  // fails on anything at the name, a link included
  } else if (options.create) {
    disposition = options.truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if (options.truncate) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (options.no_follow || options.create_new) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  if (options.any_kind) flags |= FILE_FLAG_BACKUP_SEMANTICS;  // folders open only so
  const bool check = !options.any_kind && !options.create_new;
  // A folder cannot be opened as a file at all; say what it is rather than "access denied".
  if (check) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return not_regular();
  }
  if (options.create || options.truncate || options.create_new) {
    if (auto refused = announce_change(ChangeCall::create)) return std::unexpected(refused);
  }
  HANDLE handle = CreateFileW(path.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail();
  File file(reinterpret_cast<std::intptr_t>(handle));
  // A file made by this open is regular by birth; any other is checked once it is open, since
  // something else may take the name in between.
  if (check && !is_regular(handle)) return not_regular();
  return file;
}

Result<std::size_t> File::read(std::span<std::byte> out) {
  DWORD got = 0;
  if (!ReadFile(handle_of(handle_), out.data(), chunk(out.size()), &got, nullptr)) return fail();
  return got;
}

Result<std::size_t> File::write(std::span<const std::byte> data) {
  if (auto refused = announce_change(ChangeCall::write)) return std::unexpected(refused);
  DWORD put = 0;
  if (!WriteFile(handle_of(handle_), data.data(), chunk(data.size()), &put, nullptr)) return fail();
  return put;
}

Result<std::uint64_t> File::seek(std::int64_t offset, Whence from) {
  const DWORD method = from == Whence::start ? FILE_BEGIN : from == Whence::current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER at;
  if (!SetFilePointerEx(handle_of(handle_), distance, &at, method)) return fail();
  return static_cast<std::uint64_t>(at.QuadPart);
}

Result<void> File::set_length(std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return fail_with(ERROR_FILE_TOO_LARGE);
  if (auto refused = announce_change(ChangeCall::set_length)) return std::unexpected(refused);
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(handle_of(handle_), FileEndOfFileInfo, &end, sizeof end)) return fail();
  return {};
}

Result<void> File::sync() {
  if (auto refused = announce_change(ChangeCall::sync)) return std::unexpected(refused);
  if (!FlushFileBuffers(handle_of(handle_))) return fail();
  return {};
}

Result<Metadata> File::metadata() const { return metadata_of(handle_of(handle_)); }

Result<Metadata> metadata(const std::filesystem::path& path) {
  HANDLE handle = open_for_query(path);
  if (handle == INVALID_HANDLE_VALUE) return fail();
  auto info = metadata_of(handle);
  CloseHandle(handle);
  return info;
}

Result<void> remove_file(const std::filesystem::path& path) {
  if (auto refused = announce_change(ChangeCall::remove)) return std::unexpected(refused);
  if (!DeleteFileW(path.c_str())) return fail();
  return {};
}

Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto refused = announce_change(ChangeCall::rename)) return std::unexpected(refused);
  // Write-through: the call returns once the rename is on the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return fail();
  return {};
}

Result<void> sync_directory(const std::filesystem::path& folder) {
  if (auto refused = announce_change(ChangeCall::sync)) return std::unexpected(refused);
  // Renames are made durable by rename_replace itself; what is left is to check the folder.
  auto info = metadata(folder.empty() ? std::filesystem::path(L".") : folder);
  if (!info) return std::unexpected(info.error());
  if (!info->is_directory) return fail_with(ERROR_DIRECTORY);
  return {};
}

DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), folder_(std::move(other.folder_)) {}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept {
  if (this != &other) {
    delete static_cast<Listing*>(dir_);
    dir_ = std::exchange(other.dir_, nullptr);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

DirectoryReader::~DirectoryReader() { delete static_cast<Listing*>(dir_); }

Result<DirectoryReader> DirectoryReader::open(const std::filesystem::path& folder) {
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(L".") : folder;
  // The search below cannot tell a missing folder from a file; the folder's own attributes can.
  const DWORD attributes = GetFileAttributesW(where.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail_with(ERROR_DIRECTORY);

  auto listing = std::make_unique<Listing>();
  listing->find = FindFirstFileExW((where / L"*").c_str(), FindExInfoBasic, &listing->entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing->find == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return fail();  // an empty drive root lists nothing
  } else {
    listing->entry_pending = true;
  }
  DirectoryReader reader;
  reader.dir_ = listing.release();
  reader.folder_ = folder;
  return reader;
}

Result<std::optional<DirectoryEntry>> DirectoryReader::next() {
  auto* listing = static_cast<Listing*>(dir_);
  for (;;) {
    if (listing->find == INVALID_HANDLE_VALUE) return std::nullopt;
    if (!listing->entry_pending && !FindNextFileW(listing->find, &listing->entry)) {
      if (GetLastError() == ERROR_NO_MORE_FILES) return std::nullopt;
      return fail();
    }
    listing->entry_pending = false;
    const std::wstring_view name = listing->entry.cFileName;
    if (name == L"." || name == L"..") continue;
    return DirectoryEntry{folder_ / name};
  }
}

}  // namespace tarvo::fs
