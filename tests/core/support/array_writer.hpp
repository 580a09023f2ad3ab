// A small writer of entropy-coded arrays for tests and benchmarks: every header form and every
// array type, built straight from the layout so that the decoders can be checked against arrays
// that no encoder of ours writes (tANS, the second code-length form, interval multi-arrays).
#pragma once

#include <cstdint>
#include <vector>

namespace tarvo::test {

using bytes = std::vector<uint8_t>;

// Header bits, most significant bit first.
class MsbWriter {
 public:
  void put(uint32_t value, int nbits);
  void put_unary(int zeros);  // zeros 0 bits, then a 1
  bytes finish() const { return out_; }
  int64_t bit_count() const { return nbits_; }

 private:
  bytes out_;
  int64_t nbits_ = 0;
};

// Stream bits, least significant bit first.
class LsbWriter {
 public:
  void put(uint32_t value, int nbits);
  bytes finish() const { return out_; }

 private:
  bytes out_;
  int64_t nbits_ = 0;
};

enum class HeaderForm { normal, compact };

// A coded array's header (type 1 to 5) followed by its payload, which must be shorter than raw_len.
bytes coded_array(int type, int64_t raw_len, const bytes& payload, HeaderForm form = HeaderForm::normal);
// A raw array: 3-byte header, or the 2-byte compact header (at most 4,095 bytes).
bytes raw_array(const bytes& data, HeaderForm form = HeaderForm::normal);

bytes concat(std::initializer_list<bytes> parts);

// ---- Huffman ------------------------------------------------------------------------------

enum class CodeLenForm { sparse, runs, ranges };

// Code lengths (0: absent) with at most 11 bits that fill the code space, from the byte counts
// of data.
std::vector<int> huff_code_lengths(const bytes& data);

// A type 2 (or, with split, type 4) array of data with the given code lengths. rice_bits picks
// the parameter of the run-list and range forms.
bytes huff_array(const bytes& data, const std::vector<int>& lens, CodeLenForm form, bool split,
                 HeaderForm hf = HeaderForm::normal, int rice_bits = 1);
// A spare 0 byte where no stream may leave one, for the tests of the exact stream ends.
enum class HuffSpare { none, in_stream1, between_streams };

// The payload only (code-length header and stream sections).
bytes huff_payload(const bytes& data, const std::vector<int>& lens, CodeLenForm form, bool split, int rice_bits = 1,
                   HuffSpare spare = HuffSpare::none);
// The code-length header alone (whole bytes).
bytes huff_codelen_header(const std::vector<int>& lens, CodeLenForm form, int rice_bits = 1);

// ---- tANS ---------------------------------------------------------------------------------

enum class CountForm { counts, sparse };

// Counts summing to 2^l_bits from the byte counts of data; every byte of data keeps a count.
std::vector<int> tans_counts(const bytes& data, int l_bits);

// A type 1 array of data (at least 5 bytes, its last five below 256 as states), with the given
// counts; the sparse form needs at most 9 symbols, its listed counts non-decreasing.
bytes tans_array(const bytes& data, int l_bits, const std::vector<int>& counts, CountForm form,
                 HeaderForm hf = HeaderForm::normal);
bytes tans_payload(const bytes& data, int l_bits, const std::vector<int>& counts, CountForm form);
// The table header alone (the flag, L_bits and the counts, in whole bytes); the counts are written
// as given, even when they do not sum to 2^l_bits.
bytes tans_table_header(const std::vector<int>& counts, int l_bits, CountForm form);

// ---- RLE ----------------------------------------------------------------------------------

// An RLE payload: the literals (raw after the 0 marker, or as the given embedded array when it is
// not empty), then the command bytes in the order they are read.
bytes rle_payload(const bytes& literals, const bytes& commands_in_read_order, const bytes& embedded = {});
// RLE commands for data, greedy, with every literal kept raw.
void rle_commands(const bytes& data, bytes* literals, bytes* commands_in_read_order);

// ---- multi-arrays -------------------------------------------------------------------------

// Concatenation form: the members follow each other.
bytes multi_concat_payload(const std::vector<bytes>& members);

// Interval form: entropy arrays, then the index and length-exponent arrays (raw), then the
// interval-length region. lens holds one length per index in the packed form, one per nonzero
// index otherwise.
bytes multi_interval_payload(const std::vector<bytes>& entropy_arrays, const bytes& indices,
                             const std::vector<uint32_t>& lens, bool packed);

}  // namespace tarvo::test
