// The tile decode exactly as the project store calls it, on any byte string of up to the
// store's limit. A success must not depend on what the output buffer held before.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pithlz.h"

namespace {

constexpr size_t kMaxStoredTile = 16640;
constexpr int64_t kTileBytes = 16384;

void quiet_log(int32_t, const char*, int32_t, const char*, ...) {}

int64_t decode(const uint8_t* data, size_t size, uint8_t fill, std::vector<uint8_t>& out) {
  out.assign(kTileBytes, fill);
  return PithLZ_Decompress(data, static_cast<int64_t>(size), out.data(), kTileBytes, 0, 0, 0, nullptr, 0, nullptr,
                           nullptr, nullptr, 0, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxStoredTile) return 0;
  PithCore_Plugins_SetLogging(quiet_log);
  // Exact-size copy, so that a read past the end of the input is caught.
  std::vector<uint8_t> input(data, data + size);
  std::vector<uint8_t> first, second;
  const int64_t a = decode(input.data(), input.size(), 0x00, first);
  const int64_t b = decode(input.data(), input.size(), 0xFF, second);
  if (a != b) std::abort();
  if (a != 0 && first != second) std::abort();
  return 0;
}
