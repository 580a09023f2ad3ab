// Huffman code lengths limited to a maximum length, canonical codes, the two code-length header
// forms and the three-stream packing of the array format.
#pragma once

#include <cstdint>

#include "compress/slz_bitwriter.h"

struct ptArenaAllocator;

struct ptHuffmanEntry {
  uint16_t symbol;
  uint16_t value;  // the count while sorting, then the code length
};

struct ptHuffman {
  int num_symbols;
  int num_present;  // symbols with a code
  int max_symbol;   // largest present symbol
  int top_symbol;   // most frequent symbol, the only one when num_present is 1
  int min_code_len;
  int max_code_len;
  uint8_t code_len[256];   // 0 for an absent symbol
  uint32_t code[256];      // canonical, most significant bit first
  uint32_t len_count[32];  // symbols per code length
  ptHuffmanEntry sorted[256];
};

// The code-length headers' writer; `overflow` is set when a write would have passed the end.
using ptHuffmanBitWriter = slz_msb_writer;

void ptHuffman_InitRecord(ptHuffman* record, int num_symbols);

// Fills the code lengths (at most `limit` bits) from the counts of `total` symbols.
void ptHuffman_BuildCodeLens(ptHuffman* record, const uint32_t* counts, uint32_t total, int limit);

void ptHuffman_ScaleCounts(uint32_t* dest, const uint32_t* counts, int num_symbols);
void ptHuffman_SortByCount(ptHuffmanEntry* entries, int count);
void ptHuffman_BuildTree(ptHuffman* record, int limit, ptHuffmanEntry* sorted);
void ptHuffman_LimitCodeLens(ptHuffman* record, const uint32_t* counts, int limit, ptHuffmanEntry* sorted);
void ptHuffman_AssignCodes(ptHuffman* record);
uint32_t ptHuffman_CountBits(const uint32_t* counts, const uint8_t* lengths, int num_symbols);

// First present symbol, then the lengths of each run of present symbols and of the absent run
// after it; answers the number of values.
int ptHuffman_FindRuns(const ptHuffman* record, int* runs, int num_symbols);

void ptHuffman_BitWriterInit(ptHuffmanBitWriter* writer, uint8_t* out, uint8_t* end);
void ptHuffman_PutBits(ptHuffmanBitWriter* writer, uint32_t value, int nbits);
// Pads to a whole byte with 0 bits; answers the bytes written.
int64_t ptHuffman_BitWriterFlush(ptHuffmanBitWriter* writer, uint8_t* start);

void ptHuffman_PutCodeLens(const ptHuffman* record, ptHuffmanBitWriter* writer);
void ptHuffman_PutCodeLens2(const ptHuffman* record, ptHuffmanBitWriter* writer, const int* runs, int num_runs);

// Packs n symbols into one stream section at `section`; answers the section's bytes. The caller
// guarantees room for the section plus 8 bytes.
int64_t ptHuffman_EncodeArray3Streams(uint8_t* section, const uint8_t* src, int64_t n, const uint8_t* lengths,
                                      const uint64_t* stream_codes, ptArenaAllocator* arena);
