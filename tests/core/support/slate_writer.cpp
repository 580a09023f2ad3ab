/*
 * Writes Slate streams. ChunkParser turns a parse into literal, packet, offset, escape and excess
 * streams while random_slate appends the raw output beside it, and chunk assembles them through
 * slate_chunk. random_slate draws parses half by half inside 0x20000-byte chunks and 0x40000-byte
 * blocks, storing any chunk or block whose coded form isn't smaller.
 */
#include "slate_writer.hpp"

#include <algorithm>
#include <random>
#include <string_view>

#include "array_encode_support.hpp"

namespace tarvo::test {

namespace {

constexpr size_t kBlock = 0x40000;
constexpr size_t kChunk = 0x20000;
constexpr size_t kHalf = 0x10000;
// Packets stay this far from a half's end, so every room test passes; literals fill the rest.
constexpr size_t kTailRoom = 40;

// Raw, or whatever form the Granite array encoder picks for it.
Bytes array_of(const Bytes& bytes, bool coded) {
  // Falls back to raw when the array is empty or the encoder returns a negative size.
  if (coded && !bytes.empty()) {
    const EncodeResult r = encode_array(bytes);
    if (r.size >= 0) return r.out;
  }
  return raw_array(bytes);
}

// The packets of one chunk and the output they stand for, written into raw as they go.
class ChunkParser {
 public:
  ChunkParser(Bytes& raw, uint32_t type) : raw_(raw), type_(type) {}

  void literals(size_t p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      // Type 0 stores each literal minus the byte last_ back, mod 256, so 0x41 over 0x40 gives
      // 0x01; p + i must be at least last_.
      const uint8_t ref = type_ == 0 ? raw_[p + i - last_] : 0;
      lits_.push_back(static_cast<uint8_t>(raw_[p + i] - ref));
    }
  }

  // A literal run at p, then a match at distance d; raw already holds the bytes.
  void token(size_t p, size_t lrl, uint32_t d, size_t ml) {
    // Runs of 64 or more take packet 0 with an excess of run minus 64 and no match, so a run of
    // 100 gives excess byte 36.
    if (lrl >= 64) {
      packets_.push_back(0);
      put_slate_excess(excess_, static_cast<uint32_t>(lrl - 64));
      literals(p, lrl);
      p += lrl;
      lrl = 0;
    }
    // 0x87 is the last-offset bit with match length 0 and seven literals.
    while (lrl > 7) {
      packets_.push_back(0x87);
      literals(p, 7);
      p += 7;
      lrl -= 7;
    }
    // A long match at a new distance puts any literals in a 0x80 packet, then takes packet 1 with
    // excess ml minus 91 and the offset; at the last distance it takes the short route instead.
    if (ml >= 91 && d != last_) {
      if (lrl > 0) {
        packets_.push_back(static_cast<uint8_t>(0x80 | lrl));
        literals(p, lrl);
      }
      packets_.push_back(1);
      put_slate_excess(excess_, static_cast<uint32_t>(ml - 91));
      offsets_.push_back(d);
      last_ = d;
      return;
    }
    // In a packet, bit 7 reuses the last offset, bits 3 to 6 hold up to 15 of the match and bits 0
    // to 2 hold the literals. With ml at least 3, new-offset packets stay at 24 or above, clear of
    // 0 to 23.
    const size_t first = std::min<size_t>(ml, 15);
    literals(p, lrl);
    if (d == last_) {
      packets_.push_back(static_cast<uint8_t>(0x80 | first << 3 | lrl));
    } else {
      packets_.push_back(static_cast<uint8_t>(first << 3 | lrl));
      offsets_.push_back(d);
      last_ = d;
    }
    // A run of 3 and ml of 40 at a new distance give 0x7B, then 0xF8 and 0xD0.
    for (size_t left = ml - first; left > 0;) {
      const size_t k = std::min<size_t>(left, 15);
      packets_.push_back(static_cast<uint8_t>(0x80 | k << 3));
      left -= k;
    }
  }

  // A literal run at p, then a match of ml bytes (8 to 28, or 29 and more) from the byte
  // `back` bytes before the start of half `half`, which lies `d` bytes before the match.
  void escape(size_t p, size_t lrl, int half, uint32_t back, uint32_t d, size_t ml) {
    while (lrl > 7) {
      packets_.push_back(0x87);
      literals(p, 7);
      p += 7;
      lrl -= 7;
    }
    if (lrl > 0) {
      packets_.push_back(static_cast<uint8_t>(0x80 | lrl));
      literals(p, lrl);
    }
    // Lengths 8 to 28 become packets 3 to 23; longer ones become packet 2 with excess ml minus 29.
    if (ml <= 28) {
      packets_.push_back(static_cast<uint8_t>(ml - 5));
    } else {
      packets_.push_back(2);
      put_slate_excess(excess_, static_cast<uint32_t>(ml - 29));
    }
    // Only the reach back from the half's start is stored, yet d becomes the last offset for later
    // packets and for type 0 deltas.
    escapes_[half].push_back(back);
    last_ = d;
  }

  size_t packet_count() const { return packets_.size(); }

  Bytes chunk(const Bytes& first8, int32_t count1, bool split, bool coded) {
    SlateChunk c;
    c.type = type_;
    c.first8 = first8;
    c.literals = array_of(lits_, coded);
    c.packets = array_of(packets_, coded);
    c.packets_count1 = count1;
    c.offsets = split ? slate_split_offsets(offsets_, coded) : slate_plain_offsets(offsets_);
    c.excess = excess_;
    const uint32_t n1 = static_cast<uint32_t>(escapes_[0].size());
    const uint32_t n2 = static_cast<uint32_t>(escapes_[1].size());
    if (n1 + n2 > 0) {
      c.escapes.clear();
      // The counts sit in three little-endian bytes with n1 in the high 12 bits, so 2 and 5 give
      // 05 20 00; a count of 0xFFF or more saturates there and follows as 16 bits.
      const uint32_t v = std::min<uint32_t>(n1, 0xFFF) << 12 | std::min<uint32_t>(n2, 0xFFF);
      c.escapes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
      if (n1 >= 0xFFF) put_le16(c.escapes, n1);
      if (n2 >= 0xFFF) put_le16(c.escapes, n2);
      for (const auto& half : escapes_)
        for (uint32_t e : half)
          c.escapes.insert(c.escapes.end(),
                           {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16)});
    }
    return slate_chunk(c);
  }

 private:
  Bytes& raw_;
  uint32_t type_;
  // The last offset starts at 8.
  uint32_t last_ = 8;
  Bytes lits_, packets_, excess_;
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> escapes_[2];
};

}  // namespace

void put_slate_excess(Bytes& out, uint32_t value) {
  if (value < 252) {
    out.push_back(static_cast<uint8_t>(value));
    return;
  }
  // From 252 on, a byte of 252 to 255 carries the remainder mod 4, then a word w follows with
  // value = byte + 4w, so 300 gives FC 0C 00 and 301 gives FD 0C 00.
  const uint32_t b = 252 + (value - 252) % 4;
  out.push_back(static_cast<uint8_t>(b));
  put_le16(out, (value - b) / 4);
}

Bytes slate_plain_offsets(const std::vector<uint32_t>& offsets) {
  Bytes out;
  put_le16(out, static_cast<uint32_t>(offsets.size()));
  for (uint32_t o : offsets) put_le16(out, o);
  return out;
}

Bytes slate_split_offsets(const std::vector<uint32_t>& offsets, bool coded) {
  Bytes hi, lo, out;
  for (uint32_t o : offsets) {
    hi.push_back(static_cast<uint8_t>(o >> 8));
    lo.push_back(static_cast<uint8_t>(o));
  }
  // 0xFFFF in the count's place marks split offsets: the high bytes, then the low bytes, as two
  // arrays.
  put_le16(out, 0xFFFF);
  append(out, array_of(hi, coded));
  append(out, array_of(lo, coded));
  return out;
}

// The body runs first8, literals, packets, the first half's packet count when set, offsets,
// escapes, then excess.
Bytes slate_chunk(const SlateChunk& c) {
  Bytes body = c.first8;
  append(body, c.literals);
  append(body, c.packets);
  if (c.packets_count1 >= 0) put_le16(body, static_cast<uint32_t>(c.packets_count1));
  append(body, c.offsets);
  append(body, c.escapes);
  append(body, c.excess);
  return lz_chunk_frame(c.type, body);
}

Bytes slate_block(const Bytes& chunks, bool reset) { return lz_block(0x0A, chunks, reset); }

RandomSlate random_slate(uint32_t seed, size_t raw_len, const SlateOptions& options) {
  std::mt19937 rng(seed);
  auto pick = [&rng](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  RandomSlate r;
  Bytes& raw = r.raw;
  const size_t alphabet = pick(2, 255);
  auto add_random = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) raw.push_back(static_cast<uint8_t>(pick(0, alphabet)));
  };
  for (size_t block = 0; block < raw_len; block += kBlock) {
    const size_t block_end = std::min(block + kBlock, raw_len);
    Bytes chunks;
    for (size_t chunk = block; chunk < block_end; chunk += kChunk) {
      const size_t n = std::min(kChunk, block_end - chunk);
      if (n < 128) {  // too short for an LZ chunk: stored
        put_be24(chunks, 0x800000 | static_cast<uint32_t>(n));
        const size_t from = raw.size();
        add_random(n);
        chunks.insert(chunks.end(), raw.begin() + static_cast<long>(from), raw.end());
        continue;
      }
      ChunkParser parser(raw, options.type);
      Bytes first8;
      // The stream opens with 8 unparsed bytes, so parsing starts at 8 with last_ fully behind it.
      if (chunk == 0) {
        add_random(8);
        first8.assign(raw.begin(), raw.end());
      }
      int32_t count1 = -1;
      for (size_t half = chunk; half < chunk + n; half += kHalf) {
        const size_t half_end = std::min(half + kHalf, chunk + n);
        size_t p = raw.size();
        while (true) {
          // One run in six is 64 or more and one match in eight is 91 or more, so packets 0 and 1
          // both occur.
          size_t lrl = pick(0, 5) == 0 ? pick(64, 300) : pick(0, 12);
          if (p == 0 && lrl == 0) lrl = 1;
          size_t ml = pick(0, 7) == 0 ? pick(91, 600) : pick(3, 40);
          if (p + lrl + ml + kTailRoom > half_end) break;
          // Escape offsets reach back from the half's start, so only halves far into the window use them.
          if (half >= kHalf && pick(0, 9) == 0) {
            const size_t eml = pick(0, 2) == 0 ? pick(29, 300) : pick(8, 28);
            if (p + lrl + eml + kTailRoom > half_end) break;
            const size_t ahead = p + lrl - half;  // the match lies this far into its half
            // back spans max(0, 8 - ahead) to half - 8, so d = ahead + back is at least 8 and the
            // source lies at least 8 bytes in; an ahead of 3 forces a back of 5 or more.
            const uint32_t back = static_cast<uint32_t>(pick(ahead >= 8 ? 0 : 8 - ahead, half - 8));
            const size_t src = half - back;
            add_random(lrl);
            const uint32_t d = static_cast<uint32_t>(p + lrl - src);
            for (size_t i = 0; i < eml; ++i) raw.push_back(raw[src + i]);
            parser.escape(p, lrl, half == chunk ? 0 : 1, back, d, eml);
            p += lrl + eml;
            continue;
          }
          const size_t reach = std::min<size_t>(p + lrl, 0xFFFF);
          if (reach < 8) break;
          // All distances are at least 8; a quarter stay within 40, so long matches overlap their
          // source.
          uint32_t d = static_cast<uint32_t>(pick(0, 3) == 0 ? pick(8, std::min<size_t>(reach, 40)) : pick(8, reach));
          add_random(lrl);
          for (size_t i = 0; i < ml; ++i) raw.push_back(raw[raw.size() - d]);
          parser.token(p, lrl, d, ml);
          p += lrl + ml;
        }
        const size_t rest = half_end - p;
        add_random(rest);
        parser.literals(p, rest);
        // For chunks longer than a half, the packet count after the first half goes into the body.
        if (half == chunk && n > kHalf) count1 = static_cast<int32_t>(parser.packet_count());
      }
      Bytes c = parser.chunk(first8, count1, options.split_offsets, options.coded_arrays);
      // When the framed chunk less 3 isn't under n, it becomes a stored chunk holding 0x800000 | n
      // and its last n raw bytes.
      if (c.size() - 3 >= n) {
        c.clear();
        put_be24(c, 0x800000 | static_cast<uint32_t>(n));
        c.insert(c.end(), raw.end() - static_cast<long>(n), raw.end());
      }
      append(chunks, c);
    }
    // Otherwise the block becomes one stored quantum; raw ends at block_end, so the copy covers
    // the whole block.
    if (chunks.size() < block_end - block) {
      append(r.stream, slate_block(chunks, block == 0));
    } else {  // a stored quantum
      append(r.stream, {static_cast<uint8_t>(block == 0 ? 0x8C : 0x0C), 0x0A, 0x0B, 0xFF, 0xFF});
      r.stream.insert(r.stream.end(), raw.begin() + static_cast<long>(block), raw.end());
    }
  }
  return r;
}

Bytes slate_seed_tile() {
  Bytes t = {0x8C, 0x0A, 0x00, 0x00, 0x29, 0x88, 0x00, 0x27, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x80, 0x10};
  for (char ch : std::string_view("0123456789abcdef")) t.push_back(static_cast<uint8_t>(ch));
  append(t, {0x80, 0x01, 0x01, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0xFD, 0xA4, 0x0F});
  return t;
}

Bytes slate_seed_pattern() {
  Bytes raw;
  // The 2,046 groups of 8 plus 16 more bytes make 16,384.
  for (int i = 0; i < 2046; ++i) raw.insert(raw.end(), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
  for (char ch : std::string_view("0123456789abcdef")) raw.push_back(static_cast<uint8_t>(ch));
  return raw;
}

}  // namespace tarvo::test
