// Array encoders: turn one byte sequence into an entropy-coded array (raw, RLE, Huffman, Huffman in
// two halves or a multi-array), whichever costs least by J = bytes + lambda x decode time.
//
// Cost contract of every encoder here: *cost is both the bar and the result. On entry it holds
// the cost to beat (kSlzCostUnavailable when any result will do); an encoder that writes an
// array sets it to that array's cost, which is then strictly below the bar, and answers the bytes
// written. Otherwise it answers -1, writes nothing and leaves *cost alone. Nothing outside
// [out, out_end) is ever written.
#pragma once

#include <cstdint>

#include "common/slz_array_format.h"
#include "compress/slz_cost_model.h"
#include "x86/ptcpufeatures.h"

struct ptArenaAllocator;

// Which array forms the encoders may try (one byte from the encoder set-up).
enum : uint32_t {
  SLZ_ENTROPY_SPLIT_HUFFMAN = 0x01,         // Huffman arrays in two halves
  SLZ_ENTROPY_TANS = 0x02,                  // never set: there is no tANS encoder
  SLZ_ENTROPY_RLE = 0x04,                   // RLE arrays
  SLZ_ENTROPY_RLE_CODED_LITERALS = 0x08,    // the RLE encoder may entropy-code its literals
  SLZ_ENTROPY_MULTIARRAY = 0x10,            // multi-arrays
  SLZ_ENTROPY_MULTIARRAY_OPTIMISER = 0x20,  // never set
  SLZ_ENTROPY_HUFFMAN_LENS2 = 0x40,         // the second code-length form
  SLZ_ENTROPY_UNIFORM_AS_RLE = 0x80,        // one-value arrays as the 6-byte RLE form, not the 8-byte Huffman one
};
inline constexpr uint32_t kSlzEntropyFlagsLevel4 = 0xDD;

// Arrays of at most this many bytes are stored raw without counting their bytes.
inline constexpr int64_t kSlzShortArrayMaxLen = 32;

// A byte histogram: one count per byte value.
struct ptHistogram {
  uint32_t count[256];
};

int64_t slz_encode_array(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, uint32_t entropy_flags,
                         float lambda, const slz_decode_cost_model* model, float* cost, float time_limit,
                         ptArenaAllocator* arena, int level, ptHistogram* histogram_out);

// As slz_encode_array, then rewritten with the 2- or 3-byte header where it fits.
int64_t slz_encode_array_compact(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                                 uint32_t entropy_flags, float lambda, const slz_decode_cost_model* model, float* cost,
                                 float time_limit, ptArenaAllocator* arena, int level, ptHistogram* histogram_out);

// The type choice for an array whose histogram is already counted. `segment_histograms`, when
// given, holds the segments that slz_multiarray_count_by_segments counted the histogram from,
// and is used up.
int64_t slz_encode_array_histo(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                               const ptHistogram& histogram, uint32_t entropy_flags, float lambda,
                               const slz_decode_cost_model* model, float* cost, float time_limit,
                               ptArenaAllocator* arena, int level, uint32_t (*segment_histograms)[256] = nullptr);

// For an array whose bytes are all equal.
int64_t slz_encode_array_uniform(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                                 uint32_t entropy_flags, float lambda, const slz_decode_cost_model* model, float* cost);

// The 3-byte raw header and the bytes: len + 3, or -1 when it does not fit or len is too long.
// Costs are the caller's business (a raw array costs len + 3).
int64_t slz_write_raw_array(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len);

// Rewrites an array that an encoder here has just written with the 2- or 3-byte header where it
// fits, lowering *cost by the bytes saved; answers the new size.
int64_t slz_compact_array_header(uint8_t* array, int64_t size, float* cost);

// Counts the bytes of src into counts[0 .. num_counts); with accumulate the counts are added to
// the ones already there.
void slz_histogram(const uint8_t* src, int64_t len, uint32_t* counts, int num_counts, bool accumulate);
void ptHistogram_CountBytes(const uint8_t* src, int64_t len, uint32_t* counts, uint32_t accumulate_and_num_counts);
// The histograms of the parts of src[0, len): parts - 1 of part_len bytes, the last the rest; and
// in counts the histogram of all of src.
void slz_histogram_parts(const uint8_t* src, int64_t len, int64_t part_len, int parts, uint32_t (*histograms)[256],
                         uint32_t* counts);
uint32_t ptHistogram_MaxCount(const uint32_t* counts);
void ptHistogram_Add(uint32_t* out, const uint32_t* a, const uint32_t* b);
void ptHistogram_Sub(uint32_t* out, const uint32_t* a, const uint32_t* b);
void ptHistogram_MoveBytes(const uint8_t* src, int64_t n, uint32_t* from, uint32_t* to);

// A cost in bytes below which no array the encoders here write for src[0, len) can go, other
// than a multi-array; each cut of a multi-array may take kSlzFloorCutBytes off it. Once the
// floor is above `enough` it is answered without counting the rest of the bytes. kept_counts,
// when given, receives the counts of the bytes it counts (as slz_remove_run_bytes leaves them),
// whole only when the floor answered is not above `enough`.
// max_block_kept, when given, receives the most bytes that one of its blocks counted.
double slz_array_cost_floor(const uint8_t* src, int64_t len, double enough, uint32_t* kept_counts = nullptr,
                            int64_t* max_block_kept = nullptr);
inline constexpr double kSlzFloorCutBytes = 64.0;
// The cost floor of an array in at most `parts` parts, each cut taking what it may from it: a bit
// for each byte the block it falls in counts, at most kSlzFloorCutBytes. A floor that stopped
// early holds as well: a cut in a block it did not count takes nothing from it. Flat art keeps
// few bytes outside runs in any block, so that its cuts take little.
double slz_cut_cost_floor(double cost_floor, int64_t max_block_kept, int parts);
// The RLE encoder codes a run shorter than this of a byte other than its run byte as literals,
// and every other run with commands: the floors that count runs rely on it.
inline constexpr int64_t kSlzRleNewByteMinRun = 8;
// The runs of three or more equal bytes in some bytes: how many, how many of them are long ones
// (of kSlzRleNewByteMinRun bytes or more), and how many are short runs of 0.
struct slz_runs {
  int64_t count = 0;
  int64_t long_count = 0;
  int64_t short_zero_count = 0;
};
// Takes from counts (the histogram of src[0, len)) the bytes that lie in a run of three or more
// equal bytes, which leaves the bytes that slz_array_cost_floor counts; answers the runs.
slz_runs slz_remove_run_bytes(const uint8_t* src, int64_t len, uint32_t* counts);
// The floor of slz_array_cost_floor for bytes with these counts (from slz_remove_run_bytes) taken
// as one block: no array but a multi-array goes below it, since each codes those bytes with one
// order-0 code at the most.
double slz_counts_cost_floor(const uint32_t* counts);
// A tighter floor of the same counts for the array's coded forms (RLE, Huffman in one section or
// two) at this lambda: each pays its header and the decode time of a Huffman array of those bytes
// when it entropy-codes them, or at least a byte for each of them when it does not.
double slz_one_part_cost_floor(const uint32_t* counts, float lambda, const slz_decode_cost_model* model);
// The floor when it is not known.
inline constexpr double kSlzNoFloor = -1.0;
// True when a floor proves that no array with at most `parts` parts (1: not a multi-array) can
// cost less than bar.
bool slz_floor_exceeds(double floor, int parts, float bar);
// A floor above this proves it for every count of parts up to `parts`.
double slz_floor_needed(int parts, float bar);
// False when the counts of src (its histogram) show cheaply that its floor would not exceed bar,
// so that computing the floor would be wasted.
bool slz_floor_may_exceed(const uint32_t* counts, int64_t len, float bar);
// A floor in bytes of the arrays the encoders here write for src[0, len) in at most `parts`
// parts, from counting where the cost floor has only entropy: flat art is mostly runs, which
// that one leaves out. Each of two counts holds for every form, and the floor is the larger:
// - A bit for each byte outside runs of three (a Huffman code of two or more values, a stored
//   byte, an RLE literal) and three for each run (its RLE command byte, or a code or literal for
//   each of its bytes), less a byte for each part (one-value parts, cuts through runs). Where an
//   RLE array's literals are all one value, the commands between them pay for as much.
// - A byte for each long run and three bits for each short run of 0, less four bytes for each
//   part: the RLE encoder codes a long run with commands, other codes take a bit for each of its
//   bytes, and an RLE array whose literals are all one value has no run byte but its first, 0,
//   before its last long run.
// It is never above len / 8.
double slz_array_count_floor(const uint8_t* src, int64_t len, int parts);
// The larger of the count floor and outside_floor (slz_cut_cost_floor for these parts) with
// what the runs add to it in each part (slz_part_runs_floor, less what a cut through a run
// takes): the bytes outside runs and the runs are paid for apart.
double slz_array_runs_floor(const uint8_t* src, int64_t len, int parts, double outside_floor);
// True when the first count of the count floor of src proves that no array with at most `parts`
// parts can cost less than bar; the bytes are counted only when the bar is low enough for that.
bool slz_count_floor_exceeds(const uint8_t* src, int64_t len, int parts, float bar);
// The same for slz_array_runs_floor, which counts the long runs too and costs more.
bool slz_runs_floor_exceeds(const uint8_t* src, int64_t len, int parts, float bar, double outside_floor);
// What a part's runs add to the floor of its counts outside them (slz_counts_cost_floor), which
// one order-0 code at the most codes: the larger count of them above, for one part.
double slz_part_runs_floor(slz_runs runs);

// The estimated size in bits of an entropy-coded array with these counts (at most 256, summing to
// total), header included.
uint32_t slz_estimate_array_bits(const uint32_t* counts, int num_counts, uint32_t total);
// The same on one processor path, which must be supported; every path answers alike.
uint32_t slz_estimate_array_bits_on(ptCpuPath path, const uint32_t* counts, int num_counts, uint32_t total);

// Cost in 1/8,192 bit of a symbol of probability i / 8,192 (entry 0: a rare symbol's cost), for i
// up to 8,192.
inline constexpr int kSlzEntropyTableEntries = 8193;
const uint32_t* slz_entropy_estimate_table();
