// What the decoder suites share: the store's decompress call with what it logs, the entry point's
// failure texts, and recognisable byte runs to build tiles from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::test {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kTileBytes = 0x4000;
inline const std::string kQuantumFail = "PITH ERROR : LZ corruption : DecodeOneQuantum fail!\n";

// The entry point's last text for a refused stream.
std::string failed(int64_t raw_len = kTileBytes);

struct Decoded {
  int64_t result;
  Bytes out;
  std::vector<std::string> texts;
};

// The store's call (no fuzz safety, both phases), the output pre-filled; the input is an
// exact-size copy, so an over-read shows under the sanitizers.
Decoded decompress(const Bytes& stream, int64_t raw_len = kTileBytes, uint8_t fill = 0xEE);

// n bytes of the alphabet from `first`, and "ABCDEFGH" repeated.
Bytes letters(size_t n, uint8_t first = 'a');
Bytes abc_repeat(size_t n);

}  // namespace tarvo::test
