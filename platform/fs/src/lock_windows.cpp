// The one-writer lock is a byte-range lock far beyond any data a file holds: Windows locks keep
// other handles from the bytes they cover, so the range must be one that nobody reads or writes.
// It belongs to the handle, so two handles of one process exclude each other as two processes do,
// and the system drops it when the holder dies.
#include <windows.h>

#include <tarvo/fs.hpp>

namespace tarvo::fs {
namespace {

constexpr DWORD lock_offset_high = 0x7FFFFFFF;
constexpr DWORD lock_offset_low = 0xFFFFFFFE;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The volume and the file's number on it name a file whatever path reaches it.
struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

Result<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::unexpected(last_os_error());
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

Result<bool> File::try_lock() {
  OVERLAPPED at{};
  at.Offset = lock_offset_low;
  at.OffsetHigh = lock_offset_high;
  if (LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  // A file system that keeps no locks cannot tell writers apart; refusing would shut its
  // projects out altogether, so it grants every request.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return true;
  return std::unexpected(os_error(static_cast<int>(error)));
}

Result<bool> File::is_at(const std::filesystem::path& path) const {
  auto held = identity_of(handle_of(handle_));
  if (!held) return std::unexpected(held.error());
  HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const std::error_code error = last_os_error();
    if (is_not_found(error)) return false;
    return std::unexpected(error);
  }
  auto there = identity_of(named);
  CloseHandle(named);
  if (!there) return std::unexpected(there.error());
  return *held == *there;
}

}  // namespace tarvo::fs
