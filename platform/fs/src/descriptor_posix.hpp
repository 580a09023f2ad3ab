// The file descriptor that a File's handle holds on POSIX systems.
#pragma once

#include <cstdint>

namespace tarvo::fs {

inline int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace tarvo::fs
