// Byte loads and stores in both byte orders and the integer helpers the stream formats lean on,
// each written once. Unaligned words go through memcpy, which compilers turn into single moves;
// the word loads assume the little-endian hosts the codec is built for.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the word loads below read little-endian words");

// ---- loads ---------------------------------------------------------------------------------

inline uint32_t pt_load_le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
inline uint32_t pt_load_le24(const uint8_t* p) { return pt_load_le16(p) | (uint32_t{p[2]} << 16); }

inline uint32_t pt_load_le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t pt_load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t pt_load_be32(const uint8_t* p) { return __builtin_bswap32(pt_load_le32(p)); }
inline uint64_t pt_load_be64(const uint8_t* p) { return __builtin_bswap64(pt_load_le64(p)); }

// The first `bytes` bytes (at most 8) as one big-endian number.
inline uint64_t pt_load_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}
inline uint32_t pt_load_be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline uint32_t pt_load_be24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | pt_load_be16(p + 1); }

// ---- stores --------------------------------------------------------------------------------

inline void pt_store_le64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
inline void pt_store_be64(uint8_t* p, uint64_t v) { pt_store_le64(p, __builtin_bswap64(v)); }

// The low `bytes` bytes of v, most significant first.
inline void pt_store_be(uint8_t* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
inline void pt_store_be24(uint8_t* p, uint32_t v) { pt_store_be(p, v, 3); }

// ---- integers ------------------------------------------------------------------------------

// Eight byte-wise additions modulo 256 in one word.
constexpr uint64_t pt_add_bytes8(uint64_t a, uint64_t b) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & kHigh);
}

// Position of the highest set bit; v must not be 0.
constexpr int pt_floor_log2(uint32_t v) { return 31 - std::countl_zero(v); }
constexpr int pt_floor_log2_64(uint64_t v) { return 63 - std::countl_zero(v); }

// p moved up to the next multiple of a power of two.
template <typename T>
T* pt_align_up(T* p, uintptr_t alignment) {
  return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~(alignment - 1));
}

constexpr bool pt_is_pow2(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Smallest power of two at least n; 1 for 0 and 1. 0 when no 32-bit power of two is that large.
inline uint32_t ptRoundUpToPow2(uint32_t n) {
  if (n <= 1) return 1;
  if (n > 0x80000000u) return 0;
  return 1u << (32 - std::countl_zero(n - 1));
}
