// The Granite chunk format, as both directions see it: the chunk header, the lengths and margins
// that every LZ chunk obeys, the packet byte and the excess values, and the decoder scratch that
// one chunk may ask for. The encoder writes by these facts and the decoder checks them, so each
// stands here once.
#pragma once

#include <cstdint>

#include "common/ptbits.h"
#include "common/slz_array_format.h"
#include "pithlz.h"

// ---- chunks --------------------------------------------------------------------------------

// A quantum is cut into chunks of this many raw bytes; only its last chunk is shorter.
constexpr int64_t kSlzChunkLen = 0x20000;

// A chunk starts with a 24-bit big-endian header. With bit 23 set it is an LZ chunk (or, when its
// size equals the chunk's raw length, a stored one) of the type in bits 19-22 and the size in bits
// 0-18; with bit 23 clear the three bytes already belong to an entropy-coded array, the whole chunk.
constexpr int kSlzChunkHeaderBytes = 3;
constexpr uint32_t kSlzChunkHeaderLzBit = 0x800000;

enum : int32_t { kSlzChunkSub = 0, kSlzChunkRaw = 1 };

struct slz_chunk_header {
  bool entropy_only;
  int32_t type;  // bits 19-22
  int64_t size;  // bytes after the header
};

inline slz_chunk_header slz_read_chunk_header(const uint8_t* p) {
  const uint32_t v = pt_load_be24(p);
  return {(v & kSlzChunkHeaderLzBit) == 0, static_cast<int32_t>((v >> 19) & 15), static_cast<int64_t>(v & 0x7FFFF)};
}
inline void slz_write_lz_chunk_header(uint8_t* p, int32_t type, int64_t size) {
  pt_store_be24(p, kSlzChunkHeaderLzBit | (static_cast<uint32_t>(type) << 19) | static_cast<uint32_t>(size));
}
inline void slz_write_stored_chunk_header(uint8_t* p, int64_t n) {
  pt_store_be24(p, kSlzChunkHeaderLzBit | static_cast<uint32_t>(n));
}

// The decoder refuses LZ chunks of fewer raw bytes.
constexpr int64_t kSlzMinLzChunkLen = 128;

// A chunk with no window before it starts with its first raw bytes as they are.
constexpr int64_t kSlzFirstBytes = 8;

// ---- the LZ chunk body ---------------------------------------------------------------------

// After the first bytes, an optional excess flag byte, and after the packets an optional offset
// mode byte; either is present when its first byte carries the compact header's mark, since a
// compact array header may not stand first in those places.
constexpr uint8_t kSlzOptionalByteMark = kSlzCompactHeaderMark;
constexpr uint8_t kSlzExcessFlagReserved = 0x40;
constexpr uint8_t kSlzExcessFlagTwoBytes = 0x20;  // a second byte adds 32 x its value to the stream length
constexpr uint8_t kSlzExcessFlagLengthMask = 0x3F;
constexpr int32_t kSlzOffsetModeBias = 127;  // mode = byte - 127: 1 to 128

// ---- packets -------------------------------------------------------------------------------

// A packet byte: bits 0-1 the literal run, bits 2-5 the match length code, bits 6-7 the offset
// choice. A run field of 3 and a length code of 15 take their value from the next excess value.
constexpr int kSlzRunEscape = 3;
constexpr int kSlzLengthEscape = 15;
constexpr int64_t kSlzShortMatchBias = 2;  // length code c below 15: c + 2 bytes
constexpr int64_t kSlzLongMatchBias = 14;  // length code 15: the excess value + 14 bytes
// Choices 0 to 2 take a recent offset (and move it to the front); 3 takes the next new offset.
constexpr int kSlzNewOffsetChoice = 3;

constexpr uint8_t slz_packet(int run_field, int length_field, int choice) {
  return static_cast<uint8_t>(run_field | (length_field << 2) | (choice << 6));
}
constexpr int slz_packet_run(unsigned packet) { return packet & 3; }
constexpr int slz_packet_length_code(unsigned packet) { return (packet >> 2) & 15; }
constexpr int slz_packet_choice(unsigned packet) { return packet >> 6; }

// The three recent offsets start at this distance in every chunk; no offset is shorter, since
// the decoder copies in 8-byte pieces.
constexpr int64_t kSlzInitialOffset = 8;
constexpr int64_t kSlzMinOffset = 8;

// Literal runs end at least this far before the chunk end, so a short match (at most 16 bytes,
// written as two 8-byte pieces) always fits behind them.
constexpr int64_t kSlzLiteralRunMargin = 16;
// Matches end at least this far before the chunk end, room for the last 8-byte piece of a copy.
constexpr int64_t kSlzMatchEndMargin = 8;

// ---- excess values -------------------------------------------------------------------------

// An excess byte e below 255 stands for e + 3; 255 for 258 + the next large value, which the bit
// region holds as an Exp-Golomb number with 6 low bits. A chunk holds at most 512 large values.
constexpr uint32_t kSlzExcessEscapeByte = 255;
constexpr uint32_t kSlzSmallExcessBias = 3;
constexpr uint32_t kSlzLargeExcessBias = 258;
constexpr int kSlzLargeExcessLowBits = 6;
constexpr int64_t kSlzMaxLargeExcesses = 512;

// ---- decoder scratch -----------------------------------------------------------------------

// Fixed part of one LZ chunk's decoder scratch; the rest grows with the chunk's raw length.
constexpr int64_t kSlzScratchFixed = 0xD020;

// Scratch one LZ chunk of n raw bytes needs (n outside 1..0x1FFFF counts as 0x20000): Slate and
// Shale lay out two arrays per raw byte at most, the other kinds three.
inline int64_t slz_decoder_scratch_size(PithLZ_Compressor compressor, int64_t n) {
  if (n < 1 || n >= kSlzChunkLen) n = kSlzChunkLen;
  const bool two = compressor == PithLZ_Compressor_Slate || compressor == PithLZ_Compressor_Shale;
  return kSlzScratchFixed + (two ? 2 : 3) * n;
}
