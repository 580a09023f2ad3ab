// Any input compresses within the size bound to a stream that decodes back to it, and the same
// input gives the same stream whatever the scratch memory held. The first byte may stretch the
// rest by repetition, so that short inputs also reach the chunk and block edges.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pithlz.h"

namespace {

// Lengths the first byte can ask for: mostly as given (0), else a tile, or past a chunk and a
// block, which cost far more per run.
constexpr size_t kStretchedLengths[] = {0, 0, 0, 0, 0, 16384, 0x20000 + 300, 0x40000 + 0x20000 + 17};

void quiet_log(int32_t, const char*, int32_t, const char*, ...) {}

std::vector<uint8_t> shape_input(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const size_t want = kStretchedLengths[data[0] % std::size(kStretchedLengths)];
  std::vector<uint8_t> input(data + 1, data + size);
  if (want == 0 || input.empty()) return input;
  std::vector<uint8_t> stretched(want);
  for (size_t i = 0; i < want; ++i) stretched[i] = input[i % input.size()];
  // Bytes of the first byte's high bits perturb the repetition, so the matches are not all exact.
  for (size_t i = data[0] >> 3; i < want && data[0] >= 8; i += 97 + (data[0] >> 3)) stretched[i] ^= 0x5A;
  return stretched;
}

int64_t compress(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out, void* scratch, int64_t scratch_bytes) {
  out.assign(static_cast<size_t>(PithLZ_CompressedSizeBound(PithLZ_Compressor_Granite, raw.size())), 0);
  return PithLZ_Compress(PithLZ_Compressor_Granite, raw.data(), static_cast<int64_t>(raw.size()), out.data(),
                         PithLZ_CompressionLevel_Normal, nullptr, nullptr, nullptr, scratch, scratch_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  PithCore_Plugins_SetLogging(quiet_log);
  const std::vector<uint8_t> raw = shape_input(data, size);
  std::vector<uint8_t> comp, again;
  const int64_t n = compress(raw, comp, nullptr, 0);
  if (raw.empty()) {
    if (n != 0) std::abort();
    return 0;
  }
  if (n <= 0 || n > static_cast<int64_t>(comp.size())) std::abort();

  // Scratch full of what earlier runs left must not change a single output byte.
  static std::vector<uint8_t> scratch(1 << 20, 0xA5);
  if (compress(raw, again, scratch.data(), static_cast<int64_t>(scratch.size())) != n ||
      std::memcmp(comp.data(), again.data(), static_cast<size_t>(n)) != 0)
    std::abort();

  std::vector<uint8_t> back(raw.size(), static_cast<uint8_t>(~data[0]));
  if (PithLZ_Decompress(comp.data(), n, back.data(), static_cast<int64_t>(back.size()), 0, 0, 0, nullptr, 0, nullptr,
                        nullptr, nullptr, 0, PithLZ_Decode_ThreadPhaseAll) != static_cast<int64_t>(raw.size()) ||
      back != raw)
    std::abort();
  return 0;
}
