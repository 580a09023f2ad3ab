// The entropy-coded array: the unit in which every chunk kind stores its byte sequences. Its
// header names the coding, the decoded length and the stored length in one of four forms, told
// apart by the first byte; the payload follows. The packing of each form, the type numbers and
// the Huffman code-length limit stand here once for the encoders and the decoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ptbits.h"

enum slz_array_type : int {
  SLZ_ARRAY_RAW = 0,
  SLZ_ARRAY_TANS = 1,
  SLZ_ARRAY_HUFF = 2,
  SLZ_ARRAY_RLE = 3,
  SLZ_ARRAY_HUFF_SPLIT = 4,
  SLZ_ARRAY_MULTI = 5,
};

// A 3-byte raw header holds lengths below this; a 5-byte coded header holds rawLen up to it.
constexpr intptr_t SLZ_ARRAY_MAX_LEN = 0x40000;

// First byte below 0x80: the raw form (3 bytes, the length, type 0) or the coded form (5 bytes:
// type in 4 bits, rawLen - 1 and compLen in 18 bits each, compLen below rawLen). First byte 0x80
// or more: the compact raw form (2 bytes, the length in 12 bits) or the compact coded form (3
// bytes: type in 3 bits, rawLen - compLen - 1 and compLen in 10 bits each).
constexpr int kSlzRawHeaderBytes = 3;
constexpr int kSlzCodedHeaderBytes = 5;
constexpr int kSlzCompactRawHeaderBytes = 2;
constexpr int kSlzCompactCodedHeaderBytes = 3;
constexpr uint8_t kSlzCompactHeaderMark = 0x80;
constexpr int64_t kSlzCompactRawMaxLen = 0xFFF;
constexpr int64_t kSlzCompactFieldMax = 0x3FF;

struct slz_coded_fields {
  int type;
  int64_t raw_len;
  int64_t comp_len;
};

constexpr uint64_t slz_coded_header(int type, int64_t raw_len, int64_t comp_len) {
  return (uint64_t(type) << 36) | (uint64_t(raw_len - 1) << 18) | uint64_t(comp_len);
}
constexpr slz_coded_fields slz_coded_header_fields(uint64_t v) {
  return {int(v >> 36), int64_t((v >> 18) & 0x3FFFF) + 1, int64_t(v & 0x3FFFF)};
}
inline void slz_store_coded_header(uint8_t* out, int type, int64_t raw_len, int64_t comp_len) {
  pt_store_be(out, slz_coded_header(type, raw_len, comp_len), kSlzCodedHeaderBytes);
}

constexpr uint32_t slz_compact_raw_header(int64_t len) { return 0x8000u | uint32_t(len); }
constexpr uint32_t slz_compact_coded_header(int type, int64_t raw_len, int64_t comp_len) {
  return 0x800000u | (uint32_t(type) << 20) | (uint32_t(raw_len - comp_len - 1) << 10) | uint32_t(comp_len);
}
constexpr slz_coded_fields slz_compact_coded_header_fields(uint32_t v) {
  const int64_t comp_len = v & 0x3FF;
  return {int((v >> 20) & 7), comp_len + 1 + ((v >> 10) & 0x3FF), comp_len};
}

// ---- Huffman code lengths ------------------------------------------------------------------

// Codes are at most 11 bits long; the decoder's table has one entry per 11-bit pattern.
constexpr int kSlzHuffMaxCodeLen = 11;

// Length differences are coded as 0, -1, 1, -2, ... -> 0, 1, 2, 3, ...
constexpr int slz_zigzag_decode(int u) { return (u & 1) ? -((u + 1) >> 1) : u >> 1; }
// Without a branch: the signs of an array's differences follow no pattern.
constexpr uint32_t slz_zigzag_encode(int d) { return (uint32_t(d) << 1) ^ uint32_t(d >> 31); }

// The run-list form codes each length against a running prediction a (32 at the start).
constexpr int kSlzCodeLenPredictionStart = 32;
constexpr int slz_codelen_prediction(int a) { return (a + 2) >> 2; }
constexpr int slz_codelen_next_prediction(int a, int len) { return ((3 * a + 2) >> 2) + len; }
