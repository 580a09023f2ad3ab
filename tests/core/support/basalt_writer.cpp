/*
 * Builds Basalt LZ streams for tests from parses that are checked against the bytes they stand
 * for. basalt_stream takes token lists from a parse callback, and random_basalt draws tokens while
 * it writes the raw bytes they describe. frame then cuts the raw bytes into 0x40000-byte blocks of
 * 0x20000-byte chunks and calls basalt_lz_chunk once per chunk, in the same order. basalt_lz_chunk
 * replays the tokens with a seven-entry recent-offset list and deals the literals, packets, excess
 * values and offset codes into arrays. The arrays are written through basalt_array or
 * basalt_multiarray, and a chunk or block that would not shrink is stored as it is.
 */
#include "basalt_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "array_encode_support.hpp"
#include "array_writer.hpp"
#include "lz_bit_region.hpp"

namespace tarvo::test {
namespace {

constexpr size_t kBlock = 0x40000;
constexpr size_t kChunk = 0x20000;
// Chunks shorter than this get no tokens: random_basalt fills them with random bytes and frame
// stores them.
constexpr size_t kMinLzChunk = 128;
// Runs end at least this far before the chunk's end; matches longer than 16 bytes at least
// kLongMatchMargin before it.
constexpr size_t kRunMargin = 16;
constexpr size_t kLongMatchMargin = 8;
// Matches up to this length need only kRunMargin; longer ones must also end kLongMatchMargin
// before the chunk's end.
constexpr size_t kShortMatch = 16;
// A packet holds the index in 3 bits: 0 to 6 pick a recent offset, 7 (kRecent itself) marks a new
// one.
constexpr int kRecent = 7;
// Cap on the large excess values per chunk; basalt_lz_chunk aborts above it and random_basalt
// stops its parse before it.
constexpr size_t kMaxLarge = 512;
// Pieces of a destination array in the interval form: below the longest interval the form holds.
constexpr size_t kIntervalPiece = 0x3000;

// Arrays per literal type, matching the dealing in basalt_lz_chunk: one for types 0 and 1, two for
// type 2, four for type 3, sixteen for types 4 and 5.
int literal_arrays(uint32_t type) {
  constexpr int kCounts[] = {1, 1, 2, 4, 16, 16};
  if (type > 5) std::abort();
  return kCounts[type];
}

// The interval form from two entropy arrays, each destination cut into pieces taken from them in
// turn; empty when the form cannot hold these destinations (it needs at least as many bytes as
// index entries).
Bytes interval_multiarray(const std::vector<Bytes>& arrays, const BasaltOptions& o) {
  // Cuts each destination into pieces and deals them alternately to two sources; indices 1 and 2
  // name the source and 0 closes a destination, with one length per nonzero index.
  Bytes sources[2];
  Bytes indices;
  std::vector<uint32_t> lens;
  size_t total = 0;
  for (size_t k = 0; k < arrays.size(); ++k) {
    const Bytes& a = arrays[k];
    for (size_t at = 0, piece = 0; at < a.size(); ++piece) {
      // Piece lengths vary with position and are clipped to what remains; for destination 0, piece
      // 0 is 1 byte, piece 1 (at 1) is 1 + 102 = 103 bytes, and piece 2 (at 104) is 1 + 306 = 307
      // bytes.
      const size_t len = std::min(a.size() - at, 1 + (k * 37 + piece * 101 + at) % kIntervalPiece);
      const int from = static_cast<int>((k + piece) % 2);
      sources[from].insert(sources[from].end(), a.begin() + static_cast<long>(at),
                           a.begin() + static_cast<long>(at + len));
      indices.push_back(static_cast<uint8_t>(from + 1));
      lens.push_back(static_cast<uint32_t>(len));
      at += len;
    }
    indices.push_back(0);
    total += a.size();
  }
  // Empty destinations add a 0 index but no bytes, so many of them can push the index count above
  // the byte total; the caller then uses the identity form.
  if (lens.empty() || indices.size() > total) return {};
  return multi_interval_payload({basalt_array(sources[0], o, true), basalt_array(sources[1], o, true)}, indices, lens,
                                false);
}

}  // namespace

// Coded output is taken only when coded arrays are asked for, the data is not empty and
// encode_array reports a size that is not negative; otherwise the array is raw.
Bytes basalt_array(const Bytes& data, const BasaltOptions& o, bool compact_allowed) {
  if (o.coded_arrays && !data.empty()) {
    const EncodeResult r = encode_array(data);
    if (r.size >= 0) return r.out;
  }
  const bool compact = compact_allowed && o.compact_headers && data.size() <= 0xFFF;
  return raw_array(data, compact ? HeaderForm::compact : HeaderForm::normal);
}

// Tries the interval form first when asked for it; otherwise, or when that form cannot hold these
// arrays, writes 0x80 and then each member as its own array.
Bytes basalt_multiarray(const std::vector<Bytes>& arrays, const BasaltOptions& options) {
  if (options.interval_multiarrays) {
    Bytes interval = interval_multiarray(arrays, options);
    if (!interval.empty()) return interval;
  }
  Bytes out = {0x80};
  for (const Bytes& a : arrays) append(out, basalt_array(a, options, true));
  return out;
}

// The parts go into the body in a fixed order, and lz_chunk_frame puts the type and body size in
// front of it.
Bytes basalt_chunk(const BasaltChunk& c) {
  Bytes body = c.first8;
  for (const Bytes* part : {&c.offsets, &c.excess, &c.literals, &c.packets, &c.region}) append(body, *part);
  return lz_chunk_frame(c.type, body);
}

Bytes basalt_block(const Bytes& chunks, bool reset) { return lz_block(0x0C, chunks, reset); }

Bytes basalt_lz_chunk(const uint8_t* chunk, size_t n, size_t window, const std::vector<LzToken>& tokens,
                      const BasaltOptions& o) {
  std::vector<Bytes> lits(static_cast<size_t>(literal_arrays(o.type)));
  std::vector<Bytes> packets(o.eight_packet_arrays ? 8 : 1);
  std::vector<uint32_t> run_excesses, match_excesses, new_offsets;
  uint32_t recent[kRecent];
  // Every entry starts at 8, the smallest offset a token may have (see the check below).
  std::fill_n(recent, kRecent, 8u);
  // The index may go below zero when window is not 0, because the earlier bytes of the stream lie
  // in memory in front of chunk.
  const auto at = [&](size_t q, uint32_t back) { return chunk[static_cast<ptrdiff_t>(q) - back]; };

  auto literals = [&](size_t from, size_t count) {
    for (size_t q = from; q < from + count; ++q) {
      // recent[0] is still the previous token's offset, because a run's literals are taken before
      // its match updates the list.
      const uint8_t delta = static_cast<uint8_t>(chunk[q] - at(q, recent[0]));
      switch (o.type) {
        case 0:
          lits[0].push_back(delta);
          break;
        case 1:
          lits[0].push_back(chunk[q]);
          break;
        case 2:
          // Type 2 sends the first literal of each call (each run, and the final run) to array 1
          // and the rest to array 0.
          lits[q == from ? 1 : 0].push_back(delta);
          break;
        case 3:
          lits[q & 3].push_back(delta);
          break;
        case 4:
          // Type 4 keeps the raw byte and picks one of 16 arrays by the high nibble of the byte
          // before it.
          lits[at(q, 1) >> 4].push_back(chunk[q]);
          break;
        default:
          lits[q & 15].push_back(delta);
          break;
      }
    }
  };

  // The first chunk of a stream starts parsing after its 8 leading bytes, which go into first8.
  size_t pos = window == 0 ? 8 : 0;
  for (const LzToken& t : tokens) {
    const size_t run_start = pos;
    // A run must end at least kRunMargin bytes before the chunk's end, and every match is at least
    // 2 bytes long.
    if (pos + t.literal_run + kRunMargin > n || t.match_len < 2) std::abort();
    uint32_t run_code = t.literal_run;
    // Runs of 0 to 2 fit in the packet; longer runs set code 3 and store the whole length as an
    // excess value.
    if (t.literal_run >= 3) {
      run_code = 3;
      run_excesses.push_back(t.literal_run);
    }
    literals(pos, t.literal_run);
    pos += t.literal_run;

    uint32_t k = kRecent;
    for (uint32_t j = 0; j < kRecent; ++j)
      if (recent[j] == t.offset) {
        k = j;
        break;
      }
    if (k == kRecent) new_offsets.push_back(t.offset);
    // Moves entries 0 to k-1 down by one; a new offset (k == 7) is clipped to 6, so the last entry
    // drops. With {8,16,24,...} and offset 24 (k = 2), the list becomes {24,8,16,...}.
    for (uint32_t j = std::min<uint32_t>(k, kRecent - 1); j > 0; --j) recent[j] = recent[j - 1];
    recent[0] = t.offset;

    // The tokens must describe the bytes: a match repeats what lies offset bytes back.
    if (t.offset < 8 || t.offset > pos + window) std::abort();
    for (uint32_t i = 0; i < t.match_len; ++i)
      if (chunk[pos + i] != at(pos + i, t.offset)) std::abort();
    // Lengths 2 to 8 give codes 0 to 6; longer ones give code 7 with excess length − 6, so length
    // 9 stores 3.
    uint32_t match_code = t.match_len - 2;
    if (t.match_len > 8) {
      match_code = 7;
      match_excesses.push_back(t.match_len - 6);
      if (t.match_len > kShortMatch && pos + t.match_len + kLongMatchMargin > n) std::abort();
    }
    // With eight packet arrays, each packet goes to the array picked by its run's start position
    // modulo 8.
    packets[o.eight_packet_arrays ? run_start % 8 : 0].push_back(
        static_cast<uint8_t>(match_code | run_code << 3 | k << 5));
    pos += t.match_len;
  }
  if (pos > n) std::abort();
  // The bytes after the last match form the final run.
  literals(pos, n - pos);

  // Literal runs take their values from the front, matches from the back.
  std::vector<uint32_t> values = run_excesses;
  values.insert(values.end(), match_excesses.rbegin(), match_excesses.rend());
  Bytes excess_bytes;
  std::vector<uint32_t> large;
  for (uint32_t v : values) put_excess(v, excess_bytes, large);

  std::vector<OffsetCode> codes;
  Bytes code_bytes, lows;
  // Only new offsets get codes. Above mode 1, the quotient is coded and the remainder kept as a
  // low byte; with mode 4 and offset 37, the code is for 9 and the low byte is 1.
  for (uint32_t d : new_offsets) {
    if (o.offset_mode == 0) {
      codes.push_back(mode0_code(d));
    } else if (o.offset_mode == 1) {
      codes.push_back(mode1_code(d));
    } else {
      codes.push_back(mode1_code(d / static_cast<uint32_t>(o.offset_mode)));
      lows.push_back(static_cast<uint8_t>(d % static_cast<uint32_t>(o.offset_mode)));
    }
    code_bytes.push_back(codes.back().code);
  }
  size_t total_packets = 0;
  for (const Bytes& p : packets) total_packets += p.size();
  // These limits follow n: new offsets at most n/3, excess values at most n/5, packets at most
  // n/2.
  if (new_offsets.size() > n / 3 || values.size() > n / 5 || total_packets > n / 2 || large.size() > kMaxLarge)
    std::abort();

  BasaltChunk c;
  c.type = o.type;
  if (window == 0) c.first8.assign(chunk, chunk + 8);
  // The mode byte is offset_mode + 127, so modes 1 to 128 give 128 to 255; the codes array may be
  // compact only when this byte comes before it.
  if (o.offset_mode > 0) c.offsets.push_back(static_cast<uint8_t>(o.offset_mode + 127));
  append(c.offsets, basalt_array(code_bytes, o, o.offset_mode > 0));
  if (o.offset_mode > 1) append(c.offsets, basalt_array(lows, o, true));
  c.excess = basalt_array(excess_bytes, o, true);
  // Types 0 and 1 have one literal array, written whole; the other types write a bare multi-array.
  c.literals = lits.size() == 1 ? basalt_array(lits[0], o, true) : basalt_multiarray(lits, o);
  if (o.eight_packet_arrays) {
    c.packets = {0x83};
    append(c.packets, basalt_multiarray(packets, o));
  } else {
    c.packets = basalt_array(packets[0], o, false);  // a first byte of 0x80 or more would open the eight arrays
  }
  c.region = counted_region(codes, large);
  return basalt_chunk(c);
}

namespace {

// The stream of raw with the tokens of each of its chunks, in order.
Bytes frame(const Bytes& raw, const BasaltOptions& o, const std::vector<std::vector<LzToken>>& chunk_tokens) {
  Bytes stream;
  size_t index = 0;
  for (size_t block = 0; block < raw.size(); block += kBlock) {
    const size_t block_end = std::min(block + kBlock, raw.size());
    Bytes chunks;
    for (size_t chunk = block; chunk < block_end; chunk += kChunk, ++index) {
      const size_t n = std::min(kChunk, block_end - chunk);
      Bytes c;
      // The chunk's start in the stream is passed as window, so matches may reach back into
      // earlier chunks and blocks.
      if (n >= kMinLzChunk) c = basalt_lz_chunk(raw.data() + chunk, n, chunk, chunk_tokens[index], o);
      // A chunk is stored when it has no LZ form or when its body (its size less the 3-byte
      // header) is not shorter than n; with n = 200 and a 203-byte chunk, 200 >= 200, so it is
      // stored.
      if (c.empty() || c.size() - 3 >= n) c = stored_chunk(raw.data() + chunk, n);
      append(chunks, c);
    }
    // The block is kept only if its chunks together are shorter than its raw bytes; otherwise a
    // fixed stored-quantum header comes first and the raw block follows.
    if (chunks.size() < block_end - block) {
      append(stream, basalt_block(chunks, block == 0));
    } else {  // a stored quantum
      append(stream, {static_cast<uint8_t>(block == 0 ? 0x8C : 0x0C), 0x0C, 0x0B, 0xFF, 0xFF});
      stream.insert(stream.end(), raw.begin() + static_cast<long>(block), raw.begin() + static_cast<long>(block_end));
    }
  }
  return stream;
}

}  // namespace

Bytes basalt_stream(const Bytes& raw, const BasaltOptions& options, ChunkParse parse) {
  std::vector<std::vector<LzToken>> tokens;
  for (size_t chunk = 0; chunk < raw.size(); chunk += kChunk) {
    // Chunks never cross a block boundary: with 0x50000 bytes, the chunks are 0x20000 at 0,
    // 0x20000 at 0x20000, and 0x10000 at 0x40000.
    const size_t n = std::min(kChunk, std::min(raw.size(), (chunk / kBlock + 1) * kBlock) - chunk);
    tokens.push_back(n >= kMinLzChunk ? parse(raw.data() + chunk, n, chunk) : std::vector<LzToken>{});
  }
  return frame(raw, options, tokens);
}

RandomBasalt random_basalt(uint32_t seed, size_t raw_len, const BasaltOptions& options) {
  std::mt19937 rng(seed);
  auto pick = [&rng](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  RandomBasalt r;
  Bytes& raw = r.raw;
  // A skewed alphabet over all high nibbles gives coded arrays and the o1 arrays something to do.
  const size_t alphabet = pick(2, 255);
  const uint8_t shift = static_cast<uint8_t>(pick(0, 255));
  auto add_random = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      // Taking the smaller of two draws makes small values more frequent; each value v becomes v *
      // 37 + shift, wrapped to a byte.
      const size_t v = std::min(pick(0, alphabet), pick(0, alphabet));
      raw.push_back(static_cast<uint8_t>(v * 37 + shift));
    }
  };
  std::vector<std::vector<LzToken>> chunk_tokens;
  for (size_t chunk = 0; chunk < raw_len; chunk += kChunk) {
    const size_t block_end = std::min(raw_len, (chunk / kBlock + 1) * kBlock);
    const size_t n = std::min(kChunk, block_end - chunk);
    // Every chunk gets a list, even one with no tokens, so the lists line up with frame's chunk
    // index.
    std::vector<LzToken>& tokens = chunk_tokens.emplace_back();
    if (n < kMinLzChunk) {
      add_random(n);
      continue;
    }
    // Only the stream's first chunk has window 0, so only it carries the 8 leading bytes.
    if (chunk == 0) add_random(8);
    uint32_t recent[kRecent];
    // The list is reset per chunk, as basalt_lz_chunk resets it, so the recent indices agree.
    std::fill_n(recent, kRecent, 8u);
    size_t new_offsets = 0, excesses = 0, large = 0;
    while (true) {
      const size_t q = raw.size() - chunk;
      // Runs: 50% are 0 to 2, 30% are 3 to 24, 15% are 25 to 300, and 5% are 258 to 3000; matches
      // are split 50%, 25%, 20% and 5% in the same way.
      const size_t run_kind = pick(0, 19);
      size_t lrl = run_kind < 10   ? pick(0, 2)
                   : run_kind < 16 ? pick(3, 24)
                   : run_kind < 19 ? pick(25, 300)
                                   : pick(258, 3000);
      const size_t match_kind = pick(0, 19);
      size_t ml = match_kind < 10   ? pick(2, 8)
                  : match_kind < 15 ? pick(9, 16)
                  : match_kind < 19 ? pick(17, 300)
                                    : pick(264, 5000);
      // Ends the parse when the run would break kRunMargin; the bytes that are left become the
      // final run.
      if (q + lrl + kRunMargin > n) break;
      if (ml > kShortMatch && q + lrl + ml + kLongMatchMargin > n) ml = pick(2, kShortMatch);
      // A match's excess is ml − 6, so ml >= 264 tests the same 258 threshold on the excess as lrl
      // >= 258 does for a run.
      const size_t more_large = (lrl >= 258) + (ml >= 264);
      const size_t more_excesses = (lrl >= 3) + (ml > 8);
      // Keeps the counts within the limits that basalt_lz_chunk aborts on.
      if (excesses + more_excesses > n / 5 || large + more_large > kMaxLarge) break;
      // reach counts the bytes in front of the match across the whole stream, since the window
      // covers all earlier chunks.
      const size_t reach = raw.size() + lrl;
      uint32_t d;
      const size_t offset_kind = pick(0, 9);
      if (offset_kind < 4 || new_offsets + 1 > n / 3) {
        d = recent[pick(0, kRecent - 1)];
        // A recent offset that reaches beyond the stream's start is replaced by 8.
        if (d > reach) d = 8;
      } else {
        // New offsets: 30% are drawn from 8 to 64 and 30% from anywhere within reach.
        d = static_cast<uint32_t>(offset_kind < 7 ? pick(8, std::min<size_t>(reach, 64)) : pick(8, reach));
      }
      const bool is_new = std::find(recent, recent + kRecent, d) == recent + kRecent;
      // A new offset beyond the n/3 budget ends the parse.
      if (is_new && new_offsets + 1 > n / 3) break;
      new_offsets += is_new;
      excesses += more_excesses;
      large += more_large;
      add_random(lrl);
      // Copying one byte at a time repeats the pattern when d < ml, as the decoder does.
      for (size_t i = 0; i < ml; ++i) raw.push_back(raw[raw.size() - d]);
      uint32_t k = static_cast<uint32_t>(std::find(recent, recent + kRecent, d) - recent);
      for (uint32_t j = std::min<uint32_t>(k, kRecent - 1); j > 0; --j) recent[j] = recent[j - 1];
      recent[0] = d;
      tokens.push_back({static_cast<uint32_t>(lrl), d, static_cast<uint32_t>(ml)});
    }
    // Fills the rest of the chunk with random bytes, which become its final run.
    add_random(chunk + n - raw.size());
  }
  r.stream = frame(raw, options, chunk_tokens);
  return r;
}

Bytes basalt_seed_tile() {
  Bytes t = {0x8C, 0x0C, 0x00, 0x00, 0x2A, 0x88, 0x00, 0x28, 'A',  'B',  'C',  'D',
             'E',  'F',  'G',  'H',  0x00, 0x00, 0x00, 0x80, 0x01, 0xFF, 0x80, 0x10};
  // The sixteen literals are the characters of "0123456789abcdef".
  for (char ch : std::string_view("0123456789abcdef")) t.push_back(static_cast<uint8_t>(ch));
  append(t, {0x00, 0x00, 0x01, 0x07, 0x01, 0xF9, 0x00, 0x40});
  return t;
}

}  // namespace tarvo::test
