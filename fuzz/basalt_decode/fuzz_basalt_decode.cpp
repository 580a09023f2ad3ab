// Basalt streams through the decompress entry point. The first input byte picks the output length
// (mostly a tile; now and then two chunks of one block, or two blocks) and whether the two decode
// phases run in one call or in two; the rest follows a Basalt block header. The result may not
// depend on what the output and the decoder memory held before, and two calls give what one gives.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pithlz.h"

namespace {

constexpr int64_t kTile = 0x4000;
constexpr int64_t kLengths[8] = {kTile, kTile, kTile, kTile, kTile, kTile, 0x20000 + 0x4000, 0x40000 + 0x1000};
constexpr uint8_t kSplitPhases = 8;
constexpr size_t kMaxInput = 0x50000;

// A later block of a kind that cannot decode in split phases makes the entry point refuse the
// split decode of the whole stream; only then may the split decode fail where one call succeeds.
bool split_refused = false;
constexpr char kSplitRefusal[] = "PITH ERROR : PithLZ_Decompress: asked for threaded decode but";

// A plain loop, kept out of the coverage feedback: a compared library call would feed the log's
// texts to the mutator as if they were stream bytes.
__attribute__((no_sanitize("coverage"))) void quiet_log(int32_t, const char*, int32_t, const char* text, ...) {
  size_t i = 0;
  while (i + 1 < sizeof kSplitRefusal && text[i] == kSplitRefusal[i]) ++i;
  if (i + 1 == sizeof kSplitRefusal) split_refused = true;
}

// Kept from run to run: allocating these afresh would cost more than most decodes.
std::vector<uint8_t>& buffer(int which, size_t size) {
  static std::vector<uint8_t> buffers[4];
  buffers[which].resize(std::max(buffers[which].size(), size));
  return buffers[which];
}

// The decode into output buffer `which`, both filled with `fill` over the part a decode may touch.
int64_t decode(const std::vector<uint8_t>& in, int64_t raw_len, int which, uint8_t fill, bool split) {
  uint8_t* const out = buffer(which, static_cast<size_t>(raw_len)).data();
  std::memset(out, fill, static_cast<size_t>(raw_len));
  std::vector<uint8_t>& memory = buffer(3, PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded);
  const int64_t used = std::min<int64_t>(static_cast<int64_t>(memory.size()),
                                         2 * PithLZ_DecoderMemorySize(PithLZ_Compressor_Basalt, raw_len, nullptr));
  std::memset(memory.data(), fill ^ 0xA5, static_cast<size_t>(used));
  const int64_t len = static_cast<int64_t>(in.size());
  const auto call = [&](int32_t phase) {
    return PithLZ_Decompress(in.data(), len, out, raw_len, 0, 0, 0, nullptr, 0, nullptr, nullptr, memory.data(),
                             static_cast<int64_t>(memory.size()), phase);
  };
  if (!split) return call(PithLZ_Decode_ThreadPhaseAll);
  if (call(PithLZ_Decode_ThreadPhase1) != raw_len) return 0;
  return call(PithLZ_Decode_ThreadPhase2) == raw_len ? raw_len : 0;
}

bool same_output(int a, int b, int64_t raw_len) {
  return std::memcmp(buffer(a, 0).data(), buffer(b, 0).data(), static_cast<size_t>(raw_len)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  PithCore_Plugins_SetLogging(quiet_log);
  const int64_t raw_len = kLengths[data[0] & 7];
  const bool split = (data[0] & kSplitPhases) != 0;
  // Exact size, so that a read past the end of the input is caught.
  std::vector<uint8_t> input = {0x8C, 0x0C};
  input.insert(input.end(), data + 1, data + size);
  split_refused = false;
  const int64_t a = decode(input, raw_len, 0, 0x00, split);
  const int64_t b = decode(input, raw_len, 1, 0xFF, split);
  if (a != b) std::abort();
  if (a != 0 && !same_output(0, 1, raw_len)) std::abort();
  if (split && !split_refused) {
    if (decode(input, raw_len, 2, 0x5A, false) != a) std::abort();
    if (a != 0 && !same_output(0, 2, raw_len)) std::abort();
  }
  return 0;
}
