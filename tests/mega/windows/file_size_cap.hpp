// Windows has no per-process limit on the size of the files it writes, so the tests that need
// writes to fail part-way skip themselves here.
#pragma once

#include <cstdint>

namespace tarvo::testing {

class FileSizeCap {
 public:
  static constexpr bool available = false;

  explicit FileSizeCap(std::uint64_t) {}
};

}  // namespace tarvo::testing
