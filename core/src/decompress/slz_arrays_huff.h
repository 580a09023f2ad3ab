// Readers of the value lists that the Huffman code-length headers and the tANS count lists
// share: unary values, Rice remainders, and symbol ranges with their truncated-binary count.
#pragma once

#include <cstdint>

#include "common/slz_bitreader.h"

// Room the unary readers need: num + F is at most 384 values, and 16 spare bytes after them.
constexpr int SLZ_MAX_UNARY_VALUES = 512;

// F, the number of range values after the num symbol slots, in truncated binary.
int slz_read_range_count(slz_header_bits& r, int num);

// count values, each the number of 0 bits before the next 1 bit. Answers count, or -1 when a 1
// bit would lie past the reader's bytes or a value passes 255.
int slz_decode_unary_values(uint8_t* values, int count, slz_header_bits& r);

// Appends k bits to each of count values (kept in 8 bits). Answers count, or -1 when the fields
// pass the reader's bytes.
int slz_decode_rice_remainders(uint8_t* values, int count, int k, slz_header_bits& r);

struct slz_symbol_range {
  uint16_t first;
  uint16_t count;
};
constexpr int SLZ_MAX_SYMBOL_RANGES = 128;

// The present symbols as ranges: F widths describe a first symbol and F / 2 (count, gap) pairs,
// the last range takes the symbols not yet placed. Answers the number of ranges or -1.
int slz_decode_symbol_ranges(slz_symbol_range* ranges, int num, int F, const uint8_t* widths, slz_header_bits& r);
