/*
 * Makes a FIFO with mkfifo, readable and writable by its owner only.
 */
#include <sys/stat.h>

#include "special_files.hpp"

namespace tarvo::test {

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace tarvo::test
