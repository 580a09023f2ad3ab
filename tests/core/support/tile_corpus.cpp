/*
 * Builds repeatable synthetic inputs of six kinds for the round-trip tests. make_tile seeds one
 * std::mt19937 from the seed and draws every choice from it in a fixed order, so a given kind,
 * length and seed give the same bytes on every run. tile_kind_name gives each kind the short label
 * that tests put into failure messages and recorded properties.
 */
#include "tile_corpus.hpp"

#include <algorithm>
#include <cstddef>

namespace tarvo::test {

// Any value outside the enumerators, such as one cast from an integer, falls through to "?".
std::string tile_kind_name(TileKind kind) {
  switch (kind) {
    case TileKind::Random:
      return "random";
    case TileKind::Period:
      return "period";
    case TileKind::Sparse:
      return "sparse";
    case TileKind::Bc3Like:
      return "bc3like";
    case TileKind::Bc7Like:
      return "bc7like";
    case TileKind::Text:
      return "text";
  }
  return "?";
}

std::vector<uint8_t> make_tile(TileKind kind, size_t len, uint32_t seed) {
  std::mt19937 rng(seed);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  std::vector<uint8_t> out(len);
  switch (kind) {
    case TileKind::Random:
      for (auto& b : out) b = byte();
      break;
    case TileKind::Period: {
      // The period is from 1 to 40 bytes.
      size_t period = 1 + rng() % 40;
      std::vector<uint8_t> pattern(period);
      for (auto& b : pattern) b = byte();
      uint32_t noise = rng() % 64;  // in 1/1024: from none to a byte in 16
      // Each byte is either noise or the pattern byte for its position. Phase i % period restarts
      // at 0, so with period 3 positions 0, 3 and 6 share a byte.
      for (size_t i = 0; i < len; ++i) out[i] = (rng() % 1024 < noise) ? byte() : pattern[i % period];
      break;
    }
    case TileKind::Sparse: {
      // density is from 1 to 100, so at most about one byte in ten is drawn. A drawn byte may
      // itself be 0.
      uint32_t density = 1 + rng() % 100;  // in 1/1024
      for (auto& b : out) b = (rng() % 1024 < density) ? byte() : 0;
      break;
    }
    case TileKind::Bc3Like: {
      // An opaque texture: constant alpha half, colour endpoints that drift slowly and
      // index words that repeat over flat areas.
      uint8_t alpha[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
      uint16_t c0 = static_cast<uint16_t>(rng()), c1 = static_cast<uint16_t>(rng());
      uint32_t indices = rng();
      for (size_t i = 0; i < len; i += 16) {
        // Each endpoint moves by -32..+32 in about one block in four. The uint16_t cast wraps it
        // modulo 2^16, so 5 - 32 becomes 65509.
        if (rng() % 4 == 0) c0 = static_cast<uint16_t>(c0 + (rng() % 65) - 32);
        if (rng() % 4 == 0) c1 = static_cast<uint16_t>(c1 + (rng() % 65) - 32);
        // The index word is redrawn in about one block in three and otherwise repeats from the
        // block before.
        if (rng() % 3 == 0) indices = rng();
        uint8_t block[16];
        std::copy(alpha, alpha + 8, block);
        block[8] = static_cast<uint8_t>(c0), block[9] = static_cast<uint8_t>(c0 >> 8);
        block[10] = static_cast<uint8_t>(c1), block[11] = static_cast<uint8_t>(c1 >> 8);
        for (int k = 0; k < 4; ++k) block[12 + k] = static_cast<uint8_t>(indices >> (8 * k));
        // When len is not a multiple of 16 the last block is cut. For example, len 20 writes one
        // whole block and then the first 4 bytes of the next.
        std::copy(block, block + std::min<size_t>(16, len - i), out.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    }
    case TileKind::Bc7Like: {
      std::vector<uint8_t> previous(16);
      for (size_t i = 0; i < len; i += 16) {
        uint8_t block[16];
        // Block 0 can never repeat, because previous still holds zeros there; later blocks repeat
        // the one before in about one case in eight.
        if (i > 0 && rng() % 8 == 0) {
          std::copy(previous.begin(), previous.end(), block);
        } else {
          // The top two bits are always 01 and the low six bits are random.
          block[0] = static_cast<uint8_t>(0x40 | (rng() & 0x3F));  // a fixed mode prefix
          for (int k = 1; k < 16; ++k) block[k] = byte();
        }
        // previous is updated on both paths, so a repeated block can be repeated again.
        std::copy(block, block + 16, previous.begin());
        std::copy(block, block + std::min<size_t>(16, len - i), out.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    }
    case TileKind::Text: {
      std::vector<std::string> words;
      // The 200 words are 2 to 9 letters drawn from 'a' to 'l', each followed by a space.
      for (int w = 0; w < 200; ++w) {
        std::string s;
        for (int c = 0, n = 2 + static_cast<int>(rng() % 8); c < n; ++c) s += static_cast<char>('a' + rng() % 12);
        words.push_back(s + ' ');
      }
      size_t i = 0;
      while (i < len) {
        const std::string& w = words[rng() % words.size()];
        for (char c : w) {
          // The last word is cut off wherever len ends.
          if (i == len) break;
          out[i++] = static_cast<uint8_t>(c);
        }
      }
      break;
    }
  }
  return out;
}

}  // namespace tarvo::test
