// The codec's bytes pinned down: one digest of every stream the encoder writes over a fixed corpus
// (the art tiles under tests/fixtures/core and seeded synthetic inputs, every level and the
// settings that steer its choices), one of what the decoders make of the test streams of every
// block kind and array type, and one of which damaged streams they accept and what they then write.
// A rework of the codec's loops must leave all three unchanged; a change of output that is meant
// shows here first, and the constant moves with the reason in the commit that changes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "array_writer.hpp"
#include "granite_writer.hpp"
#include "log_capture.hpp"
#include "pebble_writer.hpp"
#include "pithlz.h"
#include "slate_writer.hpp"
#include "tile_corpus.hpp"

namespace {

using tarvo::test::Bytes;

// Length of one tile, 16 KiB; the art fixtures are expected to hold exactly two of these, and most
// inputs and test streams are built at this size.
constexpr size_t kTile = 0x4000;

// 64-bit FNV-1a over records of (tag, answer, bytes): a record that moves, appears or goes away
// changes the digest as surely as a changed byte.
class Digest {
 public:
  // Hashes the tag, then the answer as eight bytes, then the byte count, then the bytes, so equal
  // bytes under a different answer or count give a different digest. A negative answer such as -1
  // is hashed as its two's-complement pattern, eight 0xFF bytes.
  void add(const std::string& tag, int64_t answer, const Bytes& bytes) {
    add_bytes(tag.data(), tag.size());
    add_u64(static_cast<uint64_t>(answer));
    add_u64(bytes.size());
    add_bytes(bytes.data(), bytes.size());
  }
  uint64_t value() const { return h_; }

 private:
  // Feeds the low byte first, so the digest does not depend on the host's byte order.
  void add_u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) add_byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void add_bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) add_byte(b[i]);
  }
  // One FNV-1a step: xor in the byte, then multiply by the 64-bit FNV prime, wrapping modulo 2^64.
  void add_byte(uint8_t b) { h_ = (h_ ^ b) * 0x100000001B3ull; }

  // The 64-bit FNV offset basis, the start value of every digest.
  uint64_t h_ = 0xCBF29CE484222325ull;
};

// Formats as "0x" plus sixteen zero-padded uppercase digits, 18 characters and a terminator, which
// fits the 24-byte buffer.
std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
  return text;
}

// Compares hex strings rather than integers, so a failure prints the new digest in the same form
// as the constant it should replace.
void expect_digest(const Digest& d, uint64_t expected, const char* what) {
  EXPECT_EQ(hex(d.value()), hex(expected)) << "the " << what << " changed";
}

// Reads a whole fixture into memory; an unset TARVO_SOURCE_DIR or a missing file gives an empty
// result instead of an abort, which the size check in tile_inputs then reports.
Bytes fixture(const std::string& name) {
  const char* root = std::getenv("TARVO_SOURCE_DIR");
  if (root == nullptr) return {};
  std::FILE* f = std::fopen((std::string(root) + "/tests/fixtures/core/" + name).c_str(), "rb");
  if (f == nullptr) return {};
  Bytes out;
  uint8_t buffer[4096];
  // Appends 4096-byte pieces until fread returns 0 at end of file or on error.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

struct Input {
  std::string name;
  Bytes raw;
};

// Every 16 KiB tile of the corpus: the art fixtures and three seeds of each synthetic kind.
std::vector<Input> tile_inputs() {
  // The order of this list is part of the digest: EncoderOutputs picks tiles by index and
  // DamagedStreams takes the first eight.
  std::vector<Input> tiles;
  for (const char* name : {"art_bc3_tiles.bin", "art_bc7_tiles.bin"}) {
    const Bytes art = fixture(name);
    EXPECT_EQ(art.size(), 2 * kTile) << name << " (is TARVO_SOURCE_DIR set?)";
    // Only whole tiles are taken; with the expected size of 2 * kTile each art file gives tiles 0
    // and 1, and a shorter file gives fewer.
    for (size_t at = 0; at + kTile <= art.size(); at += kTile)
      tiles.push_back({name + std::string(" tile ") + std::to_string(at / kTile),
                       Bytes(art.begin() + static_cast<std::ptrdiff_t>(at),
                             art.begin() + static_cast<std::ptrdiff_t>(at + kTile))});
  }
  // Three seeds for each synthetic kind, in the order of kAllTileKinds.
  for (tarvo::test::TileKind kind : tarvo::test::kAllTileKinds)
    for (uint32_t seed = 1; seed <= 3; ++seed)
      tiles.push_back({tarvo::test::tile_kind_name(kind) + " seed " + std::to_string(seed),
                       tarvo::test::make_tile(kind, kTile, seed)});
  Bytes flat(kTile, 0x5A);
  tiles.push_back({"one value", flat});
  // The same constant tile with only its final byte changed, 0x5B after 16383 bytes of 0x5A.
  flat.back() = 0x5B;
  tiles.push_back({"one value but the last", flat});
  return tiles;
}

// Inputs at the edges of the store path, the chunk and the block.
std::vector<Input> edge_inputs() {
  std::vector<Input> inputs;
  // The kind cycles through kAllTileKinds by index and the seed is 100 + i, so each length gets
  // its own fixed content.
  const size_t lens[] = {1, 24, 25, 256, 257, 300, 4095, kTile + 1, 0x20000 + 77, 0x40000 + 1000};
  for (size_t i = 0; i < std::size(lens); ++i) {
    const tarvo::test::TileKind kind = tarvo::test::kAllTileKinds[i % std::size(tarvo::test::kAllTileKinds)];
    inputs.push_back({tarvo::test::tile_kind_name(kind) + " of " + std::to_string(lens[i]),
                      tarvo::test::make_tile(kind, lens[i], 100 + static_cast<uint32_t>(i))});
  }
  return inputs;
}

// The output buffer gets the library's bound plus 64 bytes of slack. With a nonzero dictionary,
// the first `dictionary` bytes of raw are passed as the dictionary and only the rest is
// compressed. A result of zero or less leaves out empty but is still returned.
int64_t compress(PithLZ_Compressor compressor, const Bytes& raw, int level, const PithLZ_CompressSettings* settings,
                 Bytes& out, size_t dictionary = 0) {
  out.assign(static_cast<size_t>(PithLZ_CompressedSizeBound(compressor, static_cast<int64_t>(raw.size()))) + 64, 0);
  const int64_t n =
      PithLZ_Compress(compressor, raw.data() + dictionary, static_cast<int64_t>(raw.size() - dictionary), out.data(),
                      level, settings, dictionary > 0 ? raw.data() : nullptr, nullptr, nullptr, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return n;
}

// The system's decode call, with caller memory when phased; the output buffer starts filled with
// `fill`, so bytes the decoder leaves alone show up as such.
int64_t decompress(const Bytes& stream, size_t raw_len, Bytes& out, int32_t phase = PithLZ_Decode_ThreadPhaseAll,
                   uint8_t fill = 0xCC) {
  auto input = std::make_unique<uint8_t[]>(stream.size() + 1);  // exact size for the sanitizers
  std::memcpy(input.get(), stream.data(), stream.size());
  out.assign(raw_len, fill);
  std::vector<uint8_t> memory;
  // Caller memory is given only for a phased decode; a full decode gets a null pointer and size 0.
  if (phase != PithLZ_Decode_ThreadPhaseAll) memory.assign(PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded, 0);
  return PithLZ_Decompress(input.get(), static_cast<int64_t>(stream.size()), out.data(), static_cast<int64_t>(raw_len),
                           0, 0, 0, nullptr, 0, nullptr, nullptr, memory.empty() ? nullptr : memory.data(),
                           static_cast<int64_t>(memory.size()), phase);
}

// Records a compress call and checks that its stream decodes back.
void add_encoded(Digest& d, const std::string& tag, PithLZ_Compressor compressor, const Bytes& raw, int level,
                 const PithLZ_CompressSettings* settings = nullptr) {
  Bytes comp;
  // The answer and stream are recorded even when compression fails, so a failure also moves the
  // digest.
  const int64_t n = compress(compressor, raw, level, settings, comp);
  d.add(tag, n, comp);
  Bytes back;
  // Decoding back is checked apart from the digest, so a failure names the tag that broke.
  EXPECT_EQ(decompress(comp, raw.size(), back), static_cast<int64_t>(raw.size())) << tag;
  EXPECT_TRUE(back == raw) << tag << " does not decode back";
}

TEST(StreamDigest, EncoderOutputs) {
  Digest d;
  // Each tile runs through levels 0 to 9 and the stored path; edge inputs use only the normal
  // level.
  for (const Input& in : tile_inputs()) {
    for (int level = 0; level <= 9; ++level)
      add_encoded(d, in.name + " level " + std::to_string(level), PithLZ_Compressor_Granite, in.raw, level);
    add_encoded(d, in.name + " stored", PithLZ_Compressor_None, in.raw, PithLZ_CompressionLevel_Normal);
  }
  for (const Input& in : edge_inputs())
    add_encoded(d, in.name, PithLZ_Compressor_Granite, in.raw, PithLZ_CompressionLevel_Normal);

  // Settings that steer the encoder's choices, on a few tiles of each character.
  const std::vector<Input> tiles = tile_inputs();
  // Each variant's lambda overrides fields of the shared base built below, so a variant differs
  // from the base only in what it sets.
  const struct {
    const char* name;
    std::function<void(PithLZ_CompressSettings&)> set;
  } variants[] = {{"trade-off 64", [](PithLZ_CompressSettings& s) { s.spaceSpeedTradeoffBytes = 64; }},
                  {"trade-off 2048", [](PithLZ_CompressSettings& s) { s.spaceSpeedTradeoffBytes = 2048; }},
                  {"no trade-off", [](PithLZ_CompressSettings& s) { s.spaceSpeedTradeoffBytes = -5; }},
                  {"min match 7", [](PithLZ_CompressSettings& s) { s.minMatchLen = 7; }},
                  {"dictionary 4096", [](PithLZ_CompressSettings& s) { s.dictionarySize = 4096; }},
                  {"table 2^12", [](PithLZ_CompressSettings& s) { s.matchTableSizeLog2 = 12; }},
                  {"table 2^9 exactly", [](PithLZ_CompressSettings& s) { s.matchTableSizeLog2 = 109; }},
                  {"far matches from 2^10 need 9", [](PithLZ_CompressSettings& s) {
                     s.farMatchOffsetLog2 = 10;
                     s.farMatchMinLen = 9;
                   }}};
  for (const auto& v : variants) {
    // Zero-initialised before the base fields are set, so every field no line names is zero.
    PithLZ_CompressSettings s{};
    s.seekChunkLen = PITHLZ_BLOCK_LEN;
    s.spaceSpeedTradeoffBytes = 256;
    s.maxLocalDictionarySize = 0x1000000;
    s.makeLongRangeMatcher = 1;
    v.set(s);
    // With two tiles per art file, indexes 0 and 2 are the first tile of each art file; the others
    // land on synthetic tiles, which ones depending on kAllTileKinds.
    for (size_t i : {size_t{0}, size_t{2}, size_t{7}, size_t{13}, size_t{21}})
      add_encoded(d, tiles[i].name + " " + v.name, PithLZ_Compressor_Granite, tiles[i].raw,
                  PithLZ_CompressionLevel_Normal, &s);
  }
  // Seek-chunk reset runs on the last edge input, 0x40000 + 1000 bytes long, so the stream spans
  // several chunks.
  PithLZ_CompressSettings seek{};
  seek.seekChunkReset = 1;
  seek.seekChunkLen = PITHLZ_BLOCK_LEN;
  add_encoded(d, "seek chunks", PithLZ_Compressor_Granite, edge_inputs().back().raw, PithLZ_CompressionLevel_Normal,
              &seek);

  // Matches into a dictionary a block before the input.
  Bytes with_dictionary = tarvo::test::make_tile(tarvo::test::TileKind::Text, PITHLZ_BLOCK_LEN + kTile, 7);
  // The first PITHLZ_BLOCK_LEN bytes act as the dictionary and only the last kTile bytes are
  // encoded.
  Bytes comp;
  const int64_t n = compress(PithLZ_Compressor_Granite, with_dictionary, PithLZ_CompressionLevel_Normal, nullptr, comp,
                             PITHLZ_BLOCK_LEN);
  d.add("after a dictionary", n, comp);
  // The dictionary is copied into the front of the output first, because the decoder is given
  // back.data() as its base and writes the new bytes after it.
  Bytes back(with_dictionary.size());
  std::memcpy(back.data(), with_dictionary.data(), PITHLZ_BLOCK_LEN);
  // The expected answer counts from that base, PITHLZ_BLOCK_LEN + kTile, not only the kTile bytes
  // written.
  EXPECT_EQ(PithLZ_Decompress(comp.data(), static_cast<int64_t>(comp.size()), back.data() + PITHLZ_BLOCK_LEN,
                              static_cast<int64_t>(kTile), 0, 0, 0, back.data(), 0, nullptr, nullptr, nullptr, 0,
                              PithLZ_Decode_ThreadPhaseAll),
            static_cast<int64_t>(PITHLZ_BLOCK_LEN + kTile));
  EXPECT_TRUE(back == with_dictionary) << "the stream after a dictionary does not decode back";

  // Digest of every record above in order; a change in any input, level, setting or tag moves it.
  expect_digest(d, 0x4E76578EF03D0CE2, "encoder's output");
}

// A stream of each block kind and array type from the test writers, with its expected bytes.
struct TestStream {
  // Label hashed as the record's tag.
  std::string name;
  // The encoded bytes given to the decoder.
  Bytes stream;
  // The bytes the stream must decode to; its size is also the output length passed to the decoder.
  Bytes raw;
};

// One entropy-coded array as the only chunk of a quantum of its own length.
Bytes entropy_only_stream(const tarvo::test::bytes& array, size_t raw_len) {
  // The two fixed leading bytes, then a three-byte field holding the array size minus one ORed
  // with 3 << 18; a 300-byte array writes 299 | (3 << 18).
  Bytes out = {0x8C, 0x06};
  tarvo::test::put_be24(out, static_cast<uint32_t>(array.size() - 1) | (3u << 18));
  // The coded array must be shorter than the bytes it stands for.
  EXPECT_LT(array.size(), raw_len);
  tarvo::test::append(out, array);
  return out;
}

// Streams are returned in a fixed order, and that order is part of the decoded-bytes digest.
std::vector<TestStream> test_streams() {
  using namespace tarvo::test;
  std::vector<TestStream> s;
  const Bytes pattern = make_tile(TileKind::Bc3Like, kTile, 3);
  s.push_back({"stored", stored_tile(pattern), pattern});
  s.push_back({"memset", memset_tile(0x5A), Bytes(kTile, 0x5A)});
  s.push_back({"rle fill", rle_fill_tile(0xAB), Bytes(kTile, 0xAB)});
  s.push_back({"huffman fill", huffman_fill_tile(0xC3), Bytes(kTile, 0xC3)});
  s.push_back({"long match by hand", long_match_tile_raw(), long_match_pattern()});
  for (int form = 0; form < 8; ++form) {
    // Bits 0, 1 and 2 of form switch the three options, so forms 0 to 7 cover every combination;
    // form 5 sets the first and third.
    const LzChunkOptions options{(form & 1) != 0, (form & 2) != 0, (form & 4) != 0};
    s.push_back({"long match form " + std::to_string(form), long_match_tile(options), long_match_pattern()});
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      for (size_t n : {kTile, size_t{0x20000}}) {
        // seed * 8 + form gives each (form, seed) pair its own seed, 8 through 31.
        RandomLzTile t = random_lz_tile(seed * 8 + static_cast<uint32_t>(form), n, options);
        s.push_back(
            {"granite form " + std::to_string(form) + " seed " + std::to_string(seed) + " of " + std::to_string(n),
             t.stream, t.raw});
      }
    }
  }

  s.push_back({"slate seed", slate_seed_tile(), slate_seed_pattern()});
  for (uint32_t form = 0; form < 8; ++form) {
    // The first option takes the bit as a number, the other two as booleans.
    const SlateOptions options{form & 1, (form & 2) != 0, (form & 4) != 0};
    for (size_t n : {kTile, size_t{0x10001}, size_t{0x40000 + 0x20000}}) {
      // The seed mixes form and length, so each of the 24 slate streams differs.
      RandomSlate r = random_slate(form * 13 + static_cast<uint32_t>(n), n, options);
      s.push_back({"slate form " + std::to_string(form) + " of " + std::to_string(n), r.stream, r.raw});
    }
  }

  s.push_back({"pebble seed", pebble_seed_tile(), pebble_seed_pattern()});
  for (size_t n : {kTile, kTile + 1, size_t{0x10000 + 123}, size_t{0x40000 + 0x4000 + 7}}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      // seed * 977 + n keeps seeds apart across the four lengths.
      RandomPebble r = random_pebble(seed * 977 + static_cast<uint32_t>(n), n);
      s.push_back({"pebble seed " + std::to_string(seed) + " of " + std::to_string(n), r.stream, r.raw});
    }
  }

  // Arrays of every coded type, each the whole of a quantum.
  std::mt19937 rng(11);
  // Letters drawn from a geometric distribution with p = 0.3, capped at 30, give bytes 97 to 127,
  // mostly the first few. The lambda shares rng, so every stream after it depends on how many
  // bytes earlier calls drew.
  auto text = [&](size_t n) {
    bytes out(n);
    for (uint8_t& b : out)
      b = static_cast<uint8_t>('a' + std::min<int>(std::geometric_distribution<int>(0.3)(rng), 30));
    return out;
  };
  for (size_t n : {size_t{300}, size_t{5000}, kTile}) {
    const bytes data = text(n);
    const std::vector<int> lens = huff_code_lengths(data);
    // Three code-length forms, each split and unsplit: six Huffman streams per length.
    for (CodeLenForm form : {CodeLenForm::sparse, CodeLenForm::runs, CodeLenForm::ranges})
      for (bool split : {false, true})
        s.push_back(
            {"huffman of " + std::to_string(n), entropy_only_stream(huff_array(data, lens, form, split), n), data});
    // Four table sizes, 8 to 11 bits: four tANS streams per length.
    for (int l_bits = 8; l_bits <= 11; ++l_bits) {
      s.push_back({"tans of " + std::to_string(n),
                   entropy_only_stream(tans_array(data, l_bits, tans_counts(data, l_bits), CountForm::counts), n),
                   data});
    }
    bytes runs(n);
    // Blocks of 37 positions cycle in threes: the first block holds i * 7 truncated to a byte, the
    // next two hold 'r'; for n = 300, positions 0-36 vary and 37-110 are 'r'.
    for (size_t i = 0; i < n; ++i) runs[i] = static_cast<uint8_t>((i / 37) % 3 == 0 ? i * 7 : 'r');
    bytes literals, commands;
    rle_commands(runs, &literals, &commands);
    s.push_back({"rle of " + std::to_string(n),
                 entropy_only_stream(coded_array(3, static_cast<int64_t>(n), rle_payload(literals, commands)), n),
                 runs});
    // The multi-array joins the first half of the text with the second half of the runs; for n =
    // 300 that is 150 bytes of each.
    const size_t half = n / 2;
    const bytes first(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half));
    const bytes second(runs.begin() + static_cast<std::ptrdiff_t>(half), runs.end());
    bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    s.push_back(
        {"multi-array of " + std::to_string(n),
         entropy_only_stream(
             coded_array(5, static_cast<int64_t>(n),
                         multi_concat_payload({huff_array(first, huff_code_lengths(first), CodeLenForm::runs, false),
                                               raw_array(second, HeaderForm::normal)})),
             n),
         joined});
  }
  // dealt is 200 bytes of a, all 700 of b, then the last 400 of a: 1300 bytes, matching the
  // interval lengths {200, 700, 400} passed below.
  const bytes a = text(600), b = text(700);
  bytes dealt;
  dealt.insert(dealt.end(), a.begin(), a.begin() + 200);
  dealt.insert(dealt.end(), b.begin(), b.begin() + 700);
  dealt.insert(dealt.end(), a.begin() + 200, a.end());
  s.push_back({"interval multi-array",
               entropy_only_stream(
                   coded_array(5, static_cast<int64_t>(dealt.size()),
                               multi_interval_payload({huff_array(a, huff_code_lengths(a), CodeLenForm::runs, false),
                                                       huff_array(b, huff_code_lengths(b), CodeLenForm::ranges, false)},
                                                      {1, 2, 1, 0}, {200, 700, 400}, false)),
                   dealt.size()),
               dealt});
  return s;
}

// Each test stream must decode to its bytes. Streams whose compressor allows phased decoding and
// that fit in one block are also decoded in two separate phase calls.
TEST(StreamDigest, DecodedTestStreams) {
  Digest d;
  for (const TestStream& t : test_streams()) {
    Bytes out;
    // Full decode into a buffer prefilled with 0xCC; the answer and bytes are then hashed.
    const int64_t n = decompress(t.stream, t.raw.size(), out);
    EXPECT_EQ(n, static_cast<int64_t>(t.raw.size())) << t.name;
    EXPECT_TRUE(out == t.raw) << t.name << " does not decode to its bytes";
    d.add(t.name, n, out);
    Bytes phase1, phased;
    // The compressor is read from the stream's first two bytes.
    if (PithLZ_Compressor_CanDecodeThreadPhased(PithLZ_ReadBlockCompressor(t.stream.data(), 2, nullptr)) &&
        t.raw.size() <= PITHLZ_BLOCK_LEN) {
      // Both phases in separate calls over one output and one caller memory.
      std::vector<uint8_t> memory(PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded, 0);
      // Prefilled so a byte neither phase writes stays 0xCC and fails the comparison.
      phased.assign(t.raw.size(), 0xCC);
      // Phase 1 then phase 2 share one output and one memory block, and each is expected to report
      // the full length.
      for (int32_t phase : {PithLZ_Decode_ThreadPhase1, PithLZ_Decode_ThreadPhase2})
        EXPECT_EQ(PithLZ_Decompress(t.stream.data(), static_cast<int64_t>(t.stream.size()), phased.data(),
                                    static_cast<int64_t>(t.raw.size()), 0, 0, 0, nullptr, 0, nullptr, nullptr,
                                    memory.data(), static_cast<int64_t>(memory.size()), phase),
                  static_cast<int64_t>(t.raw.size()))
            << t.name << " phase " << phase;
      EXPECT_TRUE(phased == t.raw) << t.name << " decodes differently in two phases";
    }
  }
  expect_digest(d, 0x85953F68B0634C30, "decoded bytes of the test streams");
}

// Damage drawn from a fixed generator: flipped bits, bytes set to 0 or 255, cut ends.
Bytes damaged(const Bytes& stream, uint32_t& state) {
  // Xorshift32 with shifts 13, 17 and 5. state is passed by reference, so each call continues the
  // sequence and the damage depends on the order of calls.
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  Bytes out = stream;
  // The position is drawn before the kind; a cut at position 0 leaves an empty stream.
  const size_t at = next() % out.size();
  switch (next() % 4) {
    case 0:
      out[at] ^= static_cast<uint8_t>(1u << (next() % 8));
      break;
    case 1:
      out[at] = 0;
      break;
    case 2:
      out[at] = 0xFF;
      break;
    default:
      out.resize(at);
      break;
  }
  return out;
}

TEST(StreamDigest, DamagedStreams) {
  tarvo::test::LogCapture quiet;
  std::vector<TestStream> bases;
  // Up to eight tiles, in tile_inputs order, compressed at the normal level.
  for (const Input& in : tile_inputs()) {
    if (bases.size() == 8) break;
    Bytes comp;
    compress(PithLZ_Compressor_Granite, in.raw, PithLZ_CompressionLevel_Normal, nullptr, comp);
    bases.push_back({in.name, comp, in.raw});
  }
  for (const TestStream& t : test_streams())
    if (t.raw.size() == kTile && t.stream.size() > 16) bases.push_back(t);
  Digest d;
  // Fixed seed, so every run applies the same damage.
  uint32_t state = 0x9E3779B9u;
  size_t accepted = 0;
  for (const TestStream& t : bases) {
    for (int k = 0; k < 12; ++k) {
      const Bytes bad = damaged(t.stream, state);
      Bytes out;
      const int64_t n = decompress(bad, t.raw.size(), out);
      // Any positive answer counts as accepted; zero and negative answers are recorded as
      // rejections.
      if (n > 0) {
        ++accepted;
        Bytes again;
        // Decoding again over a buffer filled with 0x33 rather than 0xCC: any byte the decoder
        // left alone would differ between the two outputs.
        EXPECT_EQ(decompress(bad, t.raw.size(), again, PithLZ_Decode_ThreadPhaseAll, 0x33), n) << t.name;
        EXPECT_TRUE(again == out) << t.name << ": an accepted stream decodes to what the buffer held";
      }
      // A rejected stream hashes its answer with empty bytes, so the digest pins which damage is
      // rejected and with what code.
      d.add(t.name + " damage " + std::to_string(k), n, n > 0 ? out : Bytes{});
    }
  }
  // Guards against a corpus where every damaged stream is rejected, which would leave the accepted
  // path untested.
  EXPECT_GT(accepted, 0u) << "no damaged stream decodes at all: the corpus tests too little";
  // Digest of every answer and accepted output; it moves if the decoders accept or reject
  // different damage or write different bytes.
  expect_digest(d, 0x1C9859A56FF33F86, "decoders' answers on damaged streams");
}

}  // namespace
