// Huffman arrays: code lengths limited to the decoder's 11-bit table, the cheaper of one section
// or two halves by the decode-time model, and the size estimated before anything is packed.
#include "compress/slz_arrays_huff_encode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "compress/pthuffman.h"

namespace {

// The header, section length fields and stream padding never exceed this many bytes beyond
// the code bits and the code-length header.
constexpr int kFramingAllowance = 13;
// The packer stores whole 8-byte words; this much room beyond the estimate keeps them inside.
constexpr int kPackSlack = 8;
constexpr int kCodeLenHeaderMax = 1536;
// Whole sections above this many symbols could overflow stream 1's 16-bit length.
constexpr int64_t kSection16BitSafeLen = 0x20000;
constexpr float kSplitBonus = 6.3125f;

// The low `len` bits of code (at most 16) in reverse order, a byte at a time from a table.
uint64_t reverse_bits(uint32_t code, int len) {
  static constexpr auto kReversedBytes = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) t[b] |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
    return t;
  }();
  const uint32_t reversed16 = uint32_t{kReversedBytes[code & 0xFF]} << 8 | kReversedBytes[(code >> 8) & 0xFF];
  return reversed16 >> (16 - len);
}

uint64_t stream1_bytes(const uint8_t* src, int64_t n, const uint8_t* lengths) {
  uint64_t bits = 0;
  for (int64_t i = 0; i < n; i += 3) bits += lengths[src[i]];
  return (bits + 7) / 8;
}

}  // namespace

int64_t slz_encode_huff(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, const ptHistogram& histogram,
                        float lambda, const slz_decode_cost_model* model, float* cost, float time_limit, int* type_out,
                        uint32_t entropy_flags, ptArenaAllocator* arena) {
  int k = 0;
  for (const uint32_t c : histogram.count) k += c != 0;
  // The section form and decode time follow from the length and the symbols alone.
  int type = SLZ_ARRAY_HUFF;
  float time = model->time_huffman(len, k);
  if (entropy_flags & SLZ_ENTROPY_SPLIT_HUFFMAN) {
    const float t4 = model->time_huffman_split(len, k);
    if ((t4 - time) * lambda + kSplitBonus < 0.0f) {
      type = SLZ_ARRAY_HUFF_SPLIT;
      time = t4;
    }
  }
  const float q = lambda * time + static_cast<float>(kSlzCodedHeaderBytes);
  auto beats_the_bar = [&](int64_t code_bytes) {
    return static_cast<float>(code_bytes + kFramingAllowance + (2 * k + 15) / 8) + q < *cost;
  };
  if (k >= 2) {
    if (time > time_limit) return -1;
    // No prefix code of these counts takes fewer bits than their order-0 entropy: when even that
    // cannot beat the bar, the code the check below would refuse is not built (a byte less
    // covers the entropy's rounding).
    const double entropy_bytes = slz_counts_cost_floor(histogram.count);
    const int64_t fewest_code_bytes = std::max<int64_t>(0, static_cast<int64_t>(entropy_bytes) - 1);
    if (!beats_the_bar(fewest_code_bytes)) return -1;
  }

  ptHuffman huff;
  ptHuffman_InitRecord(&huff, 256);
  ptHuffman_BuildCodeLens(&huff, histogram.count, static_cast<uint32_t>(len), kSlzHuffMaxCodeLen);

  if (k < 2) {
    const float c =
        lambda * model->time_raw(len) + static_cast<float>(kSlzCodedHeaderBytes + kSlzSingleSymbolHuffPayload);
    if (out_end - out < kSlzSingleSymbolHuffPayload || !(c < *cost)) return -1;
    slz_write_single_symbol_huff(out, static_cast<uint8_t>(huff.top_symbol));
    *type_out = SLZ_ARRAY_HUFF;
    *cost = c;
    return kSlzSingleSymbolHuffPayload;
  }

  const uint32_t code_bits = ptHuffman_CountBits(histogram.count, huff.code_len, 256);
  const int64_t code_bytes = (int64_t{code_bits} + 7) / 8;
  if (!beats_the_bar(code_bytes)) return -1;

  int runs[520];
  const int num_runs = ptHuffman_FindRuns(&huff, runs, 256);
  uint8_t header[kCodeLenHeaderMax];
  ptHuffmanBitWriter writer;
  ptHuffman_BitWriterInit(&writer, header, header + sizeof header);
  if (k > 4 && (entropy_flags & SLZ_ENTROPY_HUFFMAN_LENS2)) {
    ptHuffman_PutBits(&writer, 2, 2);  // the bits 1, 0
    ptHuffman_PutCodeLens2(&huff, &writer, runs, num_runs);
  } else {
    ptHuffman_PutBits(&writer, 0, 1);
    ptHuffman_PutCodeLens(&huff, &writer);
  }
  const int64_t header_bytes = ptHuffman_BitWriterFlush(&writer, header);
  if (writer.overflow) return -1;
  const int64_t needed = code_bytes + kFramingAllowance + header_bytes;
  if (!(static_cast<float>(needed) + q < *cost)) return -1;
  if (out_end - out <= needed + kPackSlack) return -1;

  ptHuffman_AssignCodes(&huff);
  uint64_t stream_codes[256];
  for (int s = 0; s < 256; ++s) stream_codes[s] = reverse_bits(huff.code[s], huff.code_len[s]);

  const int64_t first_half = type == SLZ_ARRAY_HUFF_SPLIT ? (len + 1) / 2 : len;
  if (first_half > kSection16BitSafeLen && stream1_bytes(src, first_half, huff.code_len) > 0xFFFF) return -1;
  if (len - first_half > kSection16BitSafeLen &&
      stream1_bytes(src + first_half, len - first_half, huff.code_len) > 0xFFFF)
    return -1;

  std::memcpy(out, header, static_cast<size_t>(header_bytes));
  uint8_t* p = out + header_bytes;
  if (type == SLZ_ARRAY_HUFF) {
    p += ptHuffman_EncodeArray3Streams(p, src, len, huff.code_len, stream_codes, arena);
  } else {
    const int64_t first = ptHuffman_EncodeArray3Streams(p + 3, src, first_half, huff.code_len, stream_codes, arena);
    p[0] = static_cast<uint8_t>(first);
    p[1] = static_cast<uint8_t>(first >> 8);
    p[2] = static_cast<uint8_t>(first >> 16);
    p += 3 + first;
    p += ptHuffman_EncodeArray3Streams(p, src + first_half, len - first_half, huff.code_len, stream_codes, arena);
  }
  const int64_t written = p - out;
  *type_out = type;
  *cost = static_cast<float>(written) + q;
  return written;
}
