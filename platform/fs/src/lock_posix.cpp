// The one-writer lock is flock's: it belongs to the open file description, so two handles of one
// process exclude each other as two processes do, and the system drops it when the holder dies.
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <tarvo/fs.hpp>

#include "descriptor_posix.hpp"

namespace tarvo::fs {

Result<bool> File::try_lock() {
  for (;;) {
    if (::flock(descriptor(handle_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    // A file system that keeps no locks (some network and user-space ones) cannot tell writers
    // apart; refusing would shut its projects out altogether, so it grants every request.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return true;
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
}

Result<bool> File::is_at(const std::filesystem::path& path) const {
  struct stat held {};
  if (::fstat(descriptor(handle_), &held) != 0) return std::unexpected(last_os_error());
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(last_os_error());
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace tarvo::fs
