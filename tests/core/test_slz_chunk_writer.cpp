// Chunk writer: the bit region must read back through the decoder's offset reader, and the
// chunk body must keep the layout the decoder walks (first bytes, four arrays, the tail).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/slz_format.h"
#include "common/slz_offset_codes.h"
#include "compress/slz_chunk_writer.h"
#include "compress/slz_cost_model.h"
#include "compress/slz_lazy_parse.h"
#include "decompress/slz_offsets.h"
#include "encoder_context.hpp"
#include "tile_corpus.hpp"

namespace {

using tarvo::test::EncoderContext;

// 1073741824 is 2^30, the cost the chunk writer reports for a body it refuses.
constexpr float kUnavailable = 1073741824.0f;

struct Tail {
  // Large excesses are the values whose excess byte is 255 and which therefore live in the bit
  // region.
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> large_excesses;
};

// Writes the tail and reads it back with the decoder.
void expect_tail_reads_back(const Tail& t) {
  std::vector<uint8_t> codes;
  for (uint32_t d : t.offsets) codes.push_back(slz_offset_code(d));
  // The region allows 64 bytes plus 8 per value, ample for any tail these cases write.
  std::vector<uint8_t> region(64 + 8 * (t.offsets.size() + t.large_excesses.size()));
  int64_t len = slz_encode_excesses(region.data(), region.data() + region.size(), codes.data(), t.offsets.data(),
                                    static_cast<int64_t>(t.offsets.size()), t.large_excesses.data(),
                                    static_cast<int64_t>(t.large_excesses.size()));
  ASSERT_GT(len, 0);
  // Setting every excess byte to 255 makes the decoder fetch each excess from the region, returned
  // as 258 plus the stored value; offsets come back negated.
  std::vector<uint8_t> excess_bytes(t.large_excesses.size(), 255);
  std::vector<int32_t> offsets_out(t.offsets.size() + 16);
  std::vector<uint32_t> excess_out(t.large_excesses.size() + 16);
  // A return of 1 means the decoder read both streams without error.
  ASSERT_EQ(slz_get_offsets_excesses(region.data(), region.data() + len, codes.data(), nullptr,
                                     static_cast<int64_t>(codes.size()), 0, excess_bytes.data(),
                                     static_cast<int64_t>(excess_bytes.size()), offsets_out.data(), excess_out.data(),
                                     int64_t{1} << 30, 0, 0),
            1);
  for (size_t i = 0; i < t.offsets.size(); ++i) EXPECT_EQ(-offsets_out[i], static_cast<int32_t>(t.offsets[i])) << i;
  for (size_t j = 0; j < t.large_excesses.size(); ++j) EXPECT_EQ(excess_out[j], 258 + t.large_excesses[j]) << j;
}

TEST(ChunkTail, WithoutMatchesIsTheCountCodeAlone) {
  uint8_t region[32];
  int64_t len = slz_encode_excesses(region, region + sizeof region, nullptr, nullptr, 0, nullptr, 0);
  // A tail with no offsets and no excesses is the single byte 0x80.
  ASSERT_EQ(len, 1);
  EXPECT_EQ(region[0], 0x80);
}

TEST(ChunkTail, OffsetsAndLargeExcessesReadBackThroughTheDecoder) {
  std::mt19937 rng(11);
  std::vector<Tail> cases = {
      {{8}, {}},
      {{8, 23, 248, 264}, {}},
      {{0x7FFF07, 0x7FFF08, 0x80FF00, (1u << 30) - 1}, {}},
      {{}, {0}},
      {{}, {0, 63, 64, 191, 192, 100000}},
      {{4096, 9}, {5, 0x1FFFF}},
  };
  Tail many;
  // Each offset is 8 plus a random value below 2^(4 .. 25), so many offset codes are exercised in
  // one tail.
  for (int i = 0; i < 3000; ++i) many.offsets.push_back(8 + rng() % (1u << (4 + rng() % 22)));
  for (int j = 0; j < 300; ++j) many.large_excesses.push_back(rng() % (1u << (rng() % 18)));
  cases.push_back(many);
  for (const Tail& t : cases) expect_tail_reads_back(t);
}

TEST(ChunkTail, RefusesARegionTooSmallForBothStreams) {
  std::vector<uint32_t> offsets(40, 0x123456);
  std::vector<uint8_t> codes(40, slz_offset_code(0x123456));
  uint8_t region[64];
  // A 16-byte region is refused even for an empty tail, and 64 bytes cannot hold forty offsets of
  // 0x123456.
  EXPECT_EQ(slz_encode_excesses(region, region + 16, nullptr, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(slz_encode_excesses(region, region + sizeof region, codes.data(), offsets.data(), 40, nullptr, 0), -1);
}

// A chunk's parse streams built by hand: literals only, or with given packets.
struct Streams {
  // view only points into these vectors, so a Streams must outlive the slz_chunk_streams built
  // from it and must not be resized meanwhile.
  std::vector<uint8_t> literals, sub_literals, packets, codes, excess_bytes;
  std::vector<uint32_t> offsets, large;
  slz_chunk_streams view(const uint8_t* chunk, int32_t len) {
    auto span = [](auto& v, auto*& begin, auto*& end) {
      begin = v.data();
      end = v.data() + v.size();
    };
    slz_chunk_streams s{};
    span(literals, s.literals, s.literals_end);
    span(sub_literals, s.sub_literals, s.sub_literals_end);
    span(packets, s.packets, s.packets_end);
    span(codes, s.offset_codes, s.offset_codes_end);
    span(offsets, s.offsets, s.offsets_end);
    span(excess_bytes, s.excesses, s.excesses_end);
    span(large, s.excesses_u32, s.excesses_u32_end);
    s.chunk_len = len;
    s.chunk_start = chunk;
    // A sub_offset of 8 matches the sub literals built here, each a byte minus the one 8 before
    // it.
    s.sub_offset = 8;
    return s;
  }
};

struct Written {
  int64_t len;
  int32_t type;
  float cost;
  std::vector<uint8_t> body;
};

Written write_literal_chunk(const std::vector<uint8_t>& input) {
  EncoderContext enc(input);
  Streams st;
  // After the first eight bytes, every byte is a literal and no packet is written.
  st.literals.assign(input.begin() + 8, input.end());
  for (size_t i = 8; i < input.size(); ++i) st.sub_literals.push_back(static_cast<uint8_t>(input[i] - input[i - 8]));
  slz_chunk_streams s = st.view(input.data(), static_cast<int32_t>(input.size()));
  std::vector<uint8_t> out(2 * input.size() + 64);
  chunk_time_limits limits;
  enc.vt->cost_model->fill_time_limits(&limits);
  Written w{0, -1, 0.0f, {}};
  // The writer reports the body length, sets cost and type, and writes into out within the given
  // end.
  w.len = slz_encode_chunk(&w.cost, &w.type, out.data(), out.data() + out.size(), enc.vt.get(), enc.state.get(), &s, 0,
                           limits.limit);
  // The body is kept only on success and is clipped to the buffer in case the reported length
  // exceeds it.
  if (w.len > 0) w.body.assign(out.begin(), out.begin() + std::min<int64_t>(w.len, static_cast<int64_t>(out.size())));
  return w;
}

TEST(ChunkBody, WithoutMatchesEndsInEmptyArraysAndTheOneByteTail) {
  // Two symbols: cheap to entropy-code, so the LZ body pays although it holds no match.
  std::mt19937 rng(3);
  std::vector<uint8_t> input(4000);
  for (auto& b : input) b = (rng() & 1) ? 'a' : 'b';
  Written w = write_literal_chunk(input);
  ASSERT_LT(w.len, static_cast<int64_t>(input.size()));
  ASSERT_LT(w.cost, kUnavailable);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 8, w.body.begin()));  // the stream's first bytes
  const std::vector<uint8_t> end = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};         // packets, offset codes, excesses, tail
  EXPECT_TRUE(std::equal(end.begin(), end.end(), w.body.end() - 10));
}

TEST(ChunkBody, FewLiteralsAreStoredRaw) {
  // 20 literals and one long repeat-0 match of the period.
  std::vector<uint8_t> input(300);
  // The first 28 bytes are distinct and every later byte repeats the one 8 before it, so from byte
  // 28 on the data has period 8.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i < 28 ? i * 37 : input[i - 8]);
  EncoderContext enc(input);
  Streams st;
  // Literals are bytes 8 .. 27 and the last eight, 292 .. 299, so the match covers bytes 28 ..
  // 291, which is 264 bytes.
  for (size_t i : {8,  9,  10, 11, 12, 13, 14,  15,  16,  17,  18,  19,  20,  21,
                   22, 23, 24, 25, 26, 27, 292, 293, 294, 295, 296, 297, 298, 299}) {
    st.literals.push_back(input[i]);
    st.sub_literals.push_back(static_cast<uint8_t>(input[i] - input[i - 8]));
  }
  // Run field 3 takes the run from excess 17, giving 17 + 3 = 20; length field 15 takes it from
  // excess 247, giving 247 + 3 + 14 = 264.
  st.packets = {3 | 15 << 2};  // 20 literals, a 264-byte match at rep 0, 8 trailing literals
  st.excess_bytes = {17, 247};
  slz_chunk_streams s = st.view(input.data(), static_cast<int32_t>(input.size()));
  std::vector<uint8_t> out(1024);
  chunk_time_limits limits;
  enc.vt->cost_model->fill_time_limits(&limits);
  float cost = 0;
  int32_t type = -1;
  int64_t len = slz_encode_chunk(&cost, &type, out.data(), out.data() + out.size(), enc.vt.get(), enc.state.get(), &s,
                                 0, limits.limit);
  ASSERT_GT(len, 0);
  ASSERT_LT(len, static_cast<int64_t>(input.size()));
  EXPECT_EQ(type, kSlzChunkRaw);
  // Past the first eight bytes, the raw chunk holds 0, 0 and the literal count 28, then the
  // literals as they are.
  EXPECT_EQ(out[8], 0);
  EXPECT_EQ(out[9], 0);
  EXPECT_EQ(out[10], 28);
  EXPECT_TRUE(std::equal(st.literals.begin(), st.literals.end(), out.begin() + 11));
}

TEST(ChunkBody, BodyThatDoesNotShrinkIsRefused) {
  // Random bytes cannot shrink, so the writer reports a length equal to the input and the
  // unavailable cost.
  std::vector<uint8_t> input = tarvo::test::make_tile(tarvo::test::TileKind::Random, 3000, 5);
  Written w = write_literal_chunk(input);
  EXPECT_EQ(w.len, static_cast<int64_t>(input.size()));
  EXPECT_EQ(w.cost, kUnavailable);
}

}  // namespace
