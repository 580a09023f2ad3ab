// slz_decode_array on any byte string. The first input byte picks the call's options; the rest is
// the array, in libFuzzer's exact-size buffer, so that any read past it is caught. Output and
// scratch are exact-size heap blocks for the same reason. Each input is decoded twice, over
// differently filled buffers, which must make no difference.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decompress/slz_arrays.h"
#include "pithlz.h"

namespace {

constexpr intptr_t kCapacities[4] = {0x4000, 0x1000, 0x100, 0x40000};
constexpr intptr_t kScratchBytes = 0x24000;

void quiet_log(int32_t, const char*, int32_t, const char*, ...) {}

// Allocated once and kept to the end (no destructor, so the leak check sees them reachable).
struct buffers {
  uint8_t* out[4];
  uint8_t* scratch;
  buffers() {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t*>(std::malloc(size_t(kCapacities[i])));
    scratch = static_cast<uint8_t*>(std::malloc(size_t(kScratchBytes)));
    PithCore_Plugins_SetLogging(quiet_log);
  }
};

struct result {
  intptr_t used;
  intptr_t len;
  const uint8_t* ptr;
};

result decode(const uint8_t* in, size_t n, uint8_t mode, buffers& b) {
  const bool copy_raw = mode & 1;
  const bool into_scratch = mode & 2;
  // The capacity bounds the destination, as the chunk decoders set it.
  const intptr_t cap =
      into_scratch ? std::min(kCapacities[(mode >> 2) & 3], kScratchBytes) : kCapacities[(mode >> 2) & 3];
  uint8_t* to = into_scratch ? b.scratch : b.out[(mode >> 2) & 3];
  intptr_t len = -1;
  intptr_t used = slz_decode_array(&to, in, in + n, &len, cap, copy_raw, b.scratch, b.scratch + kScratchBytes);
  if (used >= 0 && (used > intptr_t(n) || len < 0 || len > cap)) std::abort();
  return {used, len, to};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static buffers& b = *new buffers;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* in = data + 1;
  const size_t n = size - 1;
  // First over whatever the buffers hold from earlier inputs, then over freshly patterned
  // buffers: both must agree on the answer and on the bytes.
  result plain = decode(in, n, mode, b);
  std::vector<uint8_t> got;
  if (plain.used >= 0 && plain.len > 0) got.assign(plain.ptr, plain.ptr + plain.len);
  if (plain.used >= 0) {
    std::memset(b.scratch, 0xA5, size_t(kScratchBytes));
    std::memset(b.out[(mode >> 2) & 3], 0x5A, size_t(kCapacities[(mode >> 2) & 3]));
  }
  result again = decode(in, n, mode, b);
  if (again.used != plain.used || (plain.used >= 0 && again.len != plain.len)) std::abort();
  if (!got.empty() && std::memcmp(again.ptr, got.data(), got.size()) != 0) std::abort();
  return 0;
}
