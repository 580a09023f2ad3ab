/*
 * Builds encoded arrays bit by bit, giving tests exact, chosen encodings to feed a decoder.
 * MsbWriter and LsbWriter write single bit fields. coded_array and raw_array put headers in front
 * of payloads. The Huffman path turns byte counts into code lengths, a code-length header and
 * three-stream sections. The tANS path turns counts into a table header and two interleaved bit
 * streams. The RLE and multi-array functions assemble the remaining layouts. Fields checked with
 * require throw std::invalid_argument when out of range.
 */
#include "array_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <queue>
#include <stdexcept>

namespace tarvo::test {

namespace {

// Number of significant bits: 0 for 0, 1 for 1, 3 for 5.
int bit_length(uint32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

// Maps a signed delta to an unsigned code with alternating signs: 0, -1, 1, -2 become 0, 1, 2, 3.
uint32_t unzigzag(int d) { return d >= 0 ? uint32_t(2 * d) : uint32_t(-2 * d - 1); }

void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

}  // namespace

void MsbWriter::put(uint32_t value, int nbits) {
  // Bits go out from bit nbits - 1 down and fill each byte from its top bit. A fresh zero byte is
  // appended each time the running bit count reaches a multiple of 8.
  for (int i = nbits - 1; i >= 0; --i) {
    if (nbits_ % 8 == 0) out_.push_back(0);
    if ((value >> i) & 1) out_.back() |= uint8_t(0x80 >> (nbits_ % 8));
    ++nbits_;
  }
}

void MsbWriter::put_unary(int zeros) {
  for (int i = 0; i < zeros; ++i) put(0, 1);
  put(1, 1);
}

// Mirror of MsbWriter::put: bits go out from bit 0 up and fill each byte from its lowest bit.
void LsbWriter::put(uint32_t value, int nbits) {
  for (int i = 0; i < nbits; ++i) {
    if (nbits_ % 8 == 0) out_.push_back(0);
    if ((value >> i) & 1) out_.back() |= uint8_t(1u << (nbits_ % 8));
    ++nbits_;
  }
}

bytes coded_array(int type, int64_t raw_len, const bytes& payload, HeaderForm form) {
  int64_t comp_len = int64_t(payload.size());
  bytes out;
  if (form == HeaderForm::compact) {
    // Compact header, 3 bytes: top bit set, type from bit 20, raw_len - comp_len - 1 in bits 10 to
    // 19 and comp_len in bits 0 to 9. So the payload must be shorter than raw_len, and both stored
    // fields must be at most 1023. Type 2, raw_len 100 and 40 payload bytes give a gap of 59 and
    // the bytes A0 EC 28.
    int64_t gap = raw_len - comp_len - 1;
    require(comp_len <= 0x3FF && gap >= 0 && gap <= 0x3FF, "compact coded header out of range");
    uint32_t v = 0x800000u | uint32_t(type) << 20 | uint32_t(gap) << 10 | uint32_t(comp_len);
    out = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  } else {
    // Full header, 5 bytes, in the same layout as with_coded_header but bounds-checked: raw_len
    // from 1 to 0x40000 and a payload shorter than raw_len.
    require(raw_len >= 1 && raw_len <= 0x40000 && comp_len < raw_len, "coded header out of range");
    uint64_t v = uint64_t(type) << 36 | uint64_t(raw_len - 1) << 18 | uint64_t(comp_len);
    for (int i = 4; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bytes raw_array(const bytes& data, HeaderForm form) {
  uint32_t n = uint32_t(data.size());
  bytes out;
  if (form == HeaderForm::compact) {
    // Compact raw header, 2 bytes: the top bit set and a 12-bit length.
    require(n <= 0xFFF, "compact raw header out of range");
    out = {uint8_t(0x80 | (n >> 8)), uint8_t(n)};
  } else {
    // Full raw header, 3 big-endian bytes. Below 0x40000 the first byte is at most 3, so its top
    // bit stays clear.
    require(n < 0x40000, "raw header out of range");
    out = {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- shared range description (Huffman second form, tANS count list) ----------------------

namespace {

struct RangeFields {
  std::vector<int> widths;                     // the F unary values after the symbol slots
  std::vector<std::pair<uint32_t, int>> bits;  // the range fields: value, width
};

// The present symbols (increasing) as a first symbol and (count, gap) pairs; the last range is
// implied.
RangeFields describe_ranges(const std::vector<int>& present) {
  std::vector<std::pair<int, int>> ranges;  // first, count
  // Consecutive symbols merge into one range. present must be increasing and non-empty, because
  // ranges[0] is read below.
  for (int s : present) {
    if (!ranges.empty() && ranges.back().first + ranges.back().second == s)
      ++ranges.back().second;
    else
      ranges.push_back({s, 1});
  }
  RangeFields f;
  // A list that does not start at symbol 0 first stores first + 1 as a width w0 and a value of w0
  // + 1 bits without its leading 1. First symbol 5 gives 6, bit length 3, w0 1 and the value 2 in
  // 2 bits.
  if (ranges[0].first != 0) {
    uint32_t first1 = uint32_t(ranges[0].first + 1);
    int w0 = bit_length(first1) - 2;
    f.widths.push_back(w0);
    f.bits.push_back({first1 - (1u << (w0 + 1)), w0 + 1});
  }
  // Every range except the last stores its count and the gap to the next range; the last count is
  // left out. For {0,1,2,10,11}, count 3 is stored as width 1 with value 1, and the 7 unused
  // symbols are stored as gap1 8, width 2 with value 0 in 3 bits.
  for (size_t i = 0; i + 1 < ranges.size(); ++i) {
    uint32_t count = uint32_t(ranges[i].second);
    int a = bit_length(count) - 1;
    uint32_t gap1 = uint32_t(ranges[i + 1].first - ranges[i].first - ranges[i].second + 1);
    // Adjacent ranges were merged, so gap1 is at least 2 and b is never negative.
    int b = bit_length(gap1) - 2;
    f.widths.push_back(a);
    f.widths.push_back(b);
    f.bits.push_back({count - (1u << a), a});
    f.bits.push_back({gap1 - (2u << b), b + 1});
  }
  return f;
}

void put_range_count(MsbWriter& w, int num, int F) {
  // All 256 symbols form a single range from 0, so no field is written.
  if (num == 256) {
    require(F == 0, "range count with 256 symbols");
    return;
  }
  // With r ranges, F is at most 2r - 1, and r can exceed neither num nor 257 - num, so F < n. F is
  // stored in truncated binary: values below t take B - 1 bits, the rest take B bits. For num 5: n
  // 10, B 4, t 6, so F 2 is 010 and F 7 is 110 followed by 1.
  int n = 2 * std::min(num, 257 - num);
  require(F < n, "too many ranges");
  int B = bit_length(uint32_t(n - 1));
  int t = (1 << B) - n;
  if (F < t) {
    w.put(uint32_t(F), B - 1);
  } else {
    w.put(uint32_t(F + t) >> 1, B - 1);
    w.put(uint32_t(F + t) & 1, 1);
  }
}

}  // namespace

// ---- Huffman ------------------------------------------------------------------------------

std::vector<int> huff_code_lengths(const bytes& data) {
  std::vector<uint64_t> count(256, 0);
  for (uint8_t b : data) ++count[b];
  std::vector<int> present;
  for (int s = 0; s < 256; ++s)
    if (count[s]) present.push_back(s);
  std::vector<int> lens(256, 0);
  // With one symbol or none, two length-1 codes are made: the present symbol (or 0), plus symbol
  // 0, or symbol 1 when the first is 0.
  if (present.size() < 2) {
    // A code needs two symbols; give the missing one a length as well.
    int s = present.empty() ? 0 : present[0];
    lens[s] = 1;
    lens[s == 0 ? 1 : 0] = 1;
    return lens;
  }
  for (;;) {
    // Plain Huffman over the counts; scale them down until no length passes 11.
    using node = std::pair<uint64_t, int>;
    // Heap ties fall to the lower node number, and internal nodes are numbered from 256, so equal
    // counts always build the same tree.
    std::priority_queue<node, std::vector<node>, std::greater<>> q;
    std::vector<int> parent(512, -1);
    int next = 256;
    for (int s : present) q.push({count[s], s});
    while (q.size() > 1) {
      node a = q.top();
      q.pop();
      node b = q.top();
      q.pop();
      parent[a.second] = next;
      parent[b.second] = next;
      q.push({a.first + b.first, next++});
    }
    int max_len = 0;
    for (int s : present) {
      int len = 0;
      // A symbol's length is its depth, found by walking parent links up to the root.
      for (int n = s; parent[n] != -1; n = parent[n]) ++len;
      lens[s] = len;
      max_len = std::max(max_len, len);
    }
    if (max_len <= 11) return lens;
    // Halving with round-up keeps every count at least 1 and flattens the tree until the longest
    // code fits in 11 bits.
    for (int s : present) count[s] = (count[s] + 1) / 2;
  }
}

namespace {

struct Code {
  uint32_t bits;  // already reversed for an LSB-first stream
  int len;
};

std::vector<Code> canonical_codes(const std::vector<int>& lens) {
  std::vector<int> order;
  for (int s = 0; s < 256; ++s)
    if (lens[s]) order.push_back(s);
  // Canonical order sorts by length, then by symbol, because the stable sort keeps the increasing
  // symbol order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lens[a] < lens[b]; });
  std::vector<Code> codes(256, {0, 0});
  uint32_t code = 0;
  int prev = lens[order[0]];
  uint32_t space = 0;
  for (int s : order) {
    code <<= (lens[s] - prev);
    prev = lens[s];
    uint32_t rev = 0;
    // Codes are assigned MSB-first and then bit-reversed for the LSB-first writers. Lengths 1, 2,
    // 2 give the codes 0, 10, 11, stored as 0, 01, 11.
    for (int i = 0; i < lens[s]; ++i) rev |= ((code >> i) & 1) << (lens[s] - 1 - i);
    codes[s] = {rev, lens[s]};
    space += 1u << (11 - lens[s]);
    ++code;
  }
  // A code of length l covers 2^(11 - l) of the 2048 slots of an 11-bit space. The lengths must
  // fill that space exactly.
  require(space == 2048, "code lengths must fill the code space");
  return codes;
}

bytes stream_section(const uint8_t* data, size_t n, const std::vector<Code>& codes, HuffSpare spare) {
  LsbWriter s[3];
  // Symbols go round robin to three streams: byte i goes to stream i % 3.
  for (size_t i = 0; i < n; ++i) {
    const Code& c = codes[data[i]];
    require(c.len > 0, "symbol without a code");
    s[i % 3].put(c.bits, c.len);
  }
  bytes s1 = s[0].finish();
  bytes s2 = s[1].finish();
  bytes s3 = s[2].finish();
  // The spare zero byte goes either at the end of stream 1, where it is counted in that stream's
  // size, or between stream 3 and the reversed stream 2.
  if (spare == HuffSpare::in_stream1) s1.push_back(0);
  if (spare == HuffSpare::between_streams) s3.push_back(0);
  // Layout: a 2-byte little-endian size of stream 1, then stream 1, stream 3, and stream 2 with
  // its bytes reversed.
  bytes out = {uint8_t(s1.size()), uint8_t(s1.size() >> 8)};
  out.insert(out.end(), s1.begin(), s1.end());
  out.insert(out.end(), s3.begin(), s3.end());
  out.insert(out.end(), s2.rbegin(), s2.rend());
  return out;
}

}  // namespace

bytes huff_codelen_header(const std::vector<int>& lens, CodeLenForm form, int rice_bits) {
  std::vector<int> present;
  for (int s = 0; s < 256; ++s)
    if (lens[s]) present.push_back(s);
  MsbWriter w;
  if (form == CodeLenForm::sparse) {
    int max_len = 0;
    for (int s : present) max_len = std::max(max_len, lens[s]);
    // Sparse form, selector 00: the symbol count in 8 bits, a 3-bit width cb, then each symbol and
    // its length - 1 in cb bits. A longest length of 5 gives cb 3.
    int cb = bit_length(uint32_t(max_len - 1));
    w.put(0, 1);
    w.put(0, 1);
    w.put(uint32_t(present.size()), 8);
    w.put(uint32_t(cb), 3);
    for (int s : present) {
      w.put(uint32_t(s), 8);
      w.put(uint32_t(lens[s] - 1), cb);
    }
  } else if (form == CodeLenForm::runs) {
    // For g of at least 2: bit_length(g) - 2 zeros, then every bit of g. So 2 is 10, 3 is 11 and 5
    // is 0101. Every call below passes g of at least 2.
    auto gamma = [&](uint32_t g) {
      int z = bit_length(g) - 2;
      w.put(0, z);
      w.put(g, z + 2);
    };
    w.put(0, 1);
    w.put(1, 1);
    w.put(uint32_t(rice_bits), 2);
    // Runs form, selector 01. a is four times a running average of the code lengths and starts at
    // 32, so the first prediction, (a + 2) >> 2, is 8.
    int a = 32;
    int s = 0;
    // A flag bit says whether symbol 0 has a code. If it does not, the leading gap + 1 follows.
    if (lens[0]) {
      w.put(1, 1);
    } else {
      w.put(0, 1);
      while (!lens[s]) ++s;
      gamma(uint32_t(s + 1));
    }
    // Runs of coded symbols alternate with gaps, each stored as its length + 1.
    while (s < 256) {
      int run = 0;
      while (s + run < 256 && lens[s + run]) ++run;
      gamma(uint32_t(run + 1));
      for (int i = 0; i < run; ++i, ++s) {
        // Each length is Rice coded as the zigzagged difference from its prediction: quotient in
        // unary, then rice_bits low bits. With a at 32, length 9 and rice_bits 0: difference 1,
        // code 2, unary 001, and a becomes 33.
        uint32_t u = unzigzag(lens[s] - ((a + 2) >> 2));
        require(int(u >> rice_bits) <= (20 >> rice_bits), "length delta too large for the run list");
        w.put_unary(int(u >> rice_bits));
        w.put(u & ((1u << rice_bits) - 1), rice_bits);
        a = ((3 * a + 2) >> 2) + lens[s];
      }
      if (s < 256) {
        int gap = 0;
        while (s + gap < 256 && !lens[s + gap]) ++gap;
        gamma(uint32_t(gap + 1));
        s += gap;
      }
    }
  } else {
    // Range form, selector 10: rice_bits, num - 1 and the range count come first. Then all unary
    // quotients, the range widths, all Rice remainders and the range values follow, in that order.
    int num = int(present.size());
    RangeFields f = describe_ranges(present);
    int F = int(f.widths.size());
    w.put(1, 1);
    w.put(0, 1);
    w.put(uint32_t(rice_bits), 2);
    w.put(uint32_t(num - 1), 8);
    put_range_count(w, num, F);
    std::vector<uint32_t> v;
    // S is four times the predicted length - 1 and starts at 30, which predicts a length of 8.
    // Each difference is taken as a signed byte and added back into S. A first length of 9 gives
    // difference 1, code 2 and S 31.
    uint8_t S = 30;
    for (int s : present) {
      int d = int(int8_t(uint8_t(lens[s] - 1 - (S >> 2))));
      v.push_back(unzigzag(d));
      S = uint8_t(S + d);
    }
    for (uint32_t x : v) w.put_unary(int(x >> rice_bits));
    for (int width : f.widths) w.put_unary(width);
    for (uint32_t x : v) w.put(x & ((1u << rice_bits) - 1), rice_bits);
    for (auto [value, width] : f.bits) w.put(value, width);
  }
  return w.finish();
}

bytes huff_payload(const bytes& data, const std::vector<int>& lens, CodeLenForm form, bool split, int rice_bits,
                   HuffSpare spare) {
  std::vector<Code> codes = canonical_codes(lens);
  bytes out = huff_codelen_header(lens, form, rice_bits);
  if (!split) {
    bytes sec = stream_section(data.data(), data.size(), codes, spare);
    out.insert(out.end(), sec.begin(), sec.end());
    return out;
  }
  // Split payload: the first section holds the first (n + 1) / 2 bytes and alone gets the spare
  // byte. A 3-byte little-endian size of that section precedes both sections.
  size_t half = (data.size() + 1) / 2;
  bytes a = stream_section(data.data(), half, codes, spare);
  bytes b = stream_section(data.data() + half, data.size() - half, codes, HuffSpare::none);
  out.push_back(uint8_t(a.size()));
  out.push_back(uint8_t(a.size() >> 8));
  out.push_back(uint8_t(a.size() >> 16));
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

bytes huff_array(const bytes& data, const std::vector<int>& lens, CodeLenForm form, bool split, HeaderForm hf,
                 int rice_bits) {
  // Type 4 for the split Huffman payload, type 2 for the single one.
  return coded_array(split ? 4 : 2, int64_t(data.size()), huff_payload(data, lens, form, split, rice_bits), hf);
}

// ---- tANS ---------------------------------------------------------------------------------

std::vector<int> tans_counts(const bytes& data, int l_bits) {
  int L = 1 << l_bits;
  std::vector<int64_t> raw(256, 0);
  for (uint8_t b : data) ++raw[b];
  std::vector<int> counts(256, 0);
  int sum = 0;
  int biggest = -1;
  for (int s = 0; s < 256; ++s) {
    if (!raw[s]) continue;
    // Each present symbol gets its share of L rounded down, but at least 1.
    counts[s] = std::max<int>(1, int(raw[s] * L / int64_t(data.size())));
    sum += counts[s];
    if (biggest < 0 || counts[s] > counts[biggest]) biggest = s;
  }
  // Settle the rounding on the most frequent symbol, and take any excess from the others.
  counts[biggest] += L - sum;
  // If lifting rare symbols to 1 left the leader below 1, single units move to it from the others,
  // lowest symbol first, without taking any of them below 1. L 256 with three a and one b gives
  // 192 and 64, which needs no correction.
  for (int s = 0; counts[biggest] < 1 && s < 256; ++s) {
    while (s != biggest && counts[s] > 1 && counts[biggest] < 1) {
      --counts[s];
      ++counts[biggest];
    }
  }
  require(counts[biggest] >= 1, "too many symbols for the table");
  return counts;
}

namespace {

// The decoding table's slot of every (symbol, x), as the decoder spreads the counts.
std::map<std::pair<int, int>, int> tans_slots(const std::vector<int>& counts, int L) {
  std::vector<int> singles;
  std::vector<int> pairs;
  for (int s = 0; s < 256; ++s) {
    if (counts[s] == 1)
      singles.push_back(s);
    else if (counts[s] > 1)
      pairs.push_back(s);
  }
  // Symbols with a count of 1 take the last slots, N to L - 1, in symbol order. The first N slots
  // are split into four quarters, and the first N % 4 quarters get one extra slot.
  int N = L - int(singles.size());
  int quarter_next[4];
  int start = 0;
  for (int k = 0; k < 4; ++k) {
    quarter_next[k] = start;
    start += N / 4 + (k < N % 4 ? 1 : 0);
  }
  std::map<std::pair<int, int>, int> slot;
  int S = 0;
  // Each symbol owns positions S to S + c - 1 of a running index. Those positions are dealt,
  // quarter by quarter, into quarter position % 4, with x numbered from c upward. With N 10
  // (quarters of 3, 3, 2, 2 from slots 0, 3, 6, 8), a count-3 symbol at S 0 gets slots 0, 3, 6 for
  // x 3, 4, 5.
  for (int s : pairs) {
    int c = counts[s];
    int x = c;
    for (int k = 0; k < 4; ++k)
      for (int j = S; j < S + c; ++j)
        if (j % 4 == k) slot[{s, x++}] = quarter_next[k]++;
    S += c;
  }
  for (size_t i = 0; i < singles.size(); ++i) slot[{singles[i], 1}] = N + int(i);
  return slot;
}

}  // namespace

bytes tans_table_header(const std::vector<int>& counts, int l_bits, CountForm form) {
  std::vector<int> present;
  for (int s = 0; s < 256; ++s)
    if (counts[s]) present.push_back(s);
  MsbWriter w;
  // A 0 bit, then l_bits - 8 in two bits, so l_bits runs from 8 to 11.
  w.put(0, 1);
  w.put(uint32_t(l_bits - 8), 2);
  if (form == CountForm::counts) {
    // Counts form: each count - 1 is coded against p = c >> 2. Values up to 2p are zigzagged
    // around p, and larger ones are kept as they are, so the two ranges of U never overlap.
    const int Q = 1;
    w.put(1, 1);
    w.put(Q, 3);
    int num = int(present.size());
    w.put(uint32_t(num - 1), 8);
    RangeFields f = describe_ranges(present);
    put_range_count(w, num, int(f.widths.size()));
    std::vector<std::pair<uint32_t, int>> extra;
    int c = 6;
    for (int s : present) {
      int v = counts[s] - 1;
      int p = c >> 2;
      uint32_t U = v <= 2 * p ? unzigzag(v - p) : uint32_t(v);
      // U + 2 is written as nextra - Q in unary now, and its low nextra bits later. With c 6, a
      // count of 4 gives v 3 (above 2p 2), U 3, U + 2 5 and nextra 2: the unary is 01, the later
      // bits are 01, and c becomes 7.
      int nextra = bit_length(U + (1u << Q)) - 1;
      w.put_unary(nextra - Q);
      extra.push_back({U + (1u << Q) - (1u << nextra), nextra});
      c = c - (c >> 2) + std::min(v, 2 * p);
    }
    // After all the prefixes come the range widths, the range values and the deferred count bits.
    for (int width : f.widths) w.put_unary(width);
    for (auto [value, width] : f.bits) w.put(value, width);
    for (auto [value, width] : extra) w.put(value, width);
  } else {
    // The most frequent symbol takes the rest; the others are listed by increasing count.
    int mps = present[0];
    for (int s : present)
      if (counts[s] > counts[mps]) mps = s;
    std::vector<int> listed;
    for (int s : present)
      if (s != mps) listed.push_back(s);
    std::stable_sort(listed.begin(), listed.end(), [&](int a, int b) { return counts[a] < counts[b]; });
    // Listed counts rise from 0 in steps that must fit mdb bits, and mdb is at least 1. Counts 3,
    // 5, 12 give steps 3, 2, 7 and an mdb of 3.
    require(!listed.empty() && listed.size() <= 8, "sparse count list holds 1 to 8 symbols");
    int max_delta = 0;
    int prev = 0;
    for (int s : listed) {
      max_delta = std::max(max_delta, counts[s] - prev);
      prev = counts[s];
    }
    int mdb = std::max(1, bit_length(uint32_t(max_delta)));
    w.put(0, 1);
    w.put(uint32_t(listed.size() - 1), 3);
    w.put(uint32_t(mdb), 4);
    prev = 0;
    for (int s : listed) {
      w.put(uint32_t(s), 8);
      w.put(uint32_t(counts[s] - prev), mdb);
      prev = counts[s];
    }
    // The most frequent symbol closes the list, with no count of its own.
    w.put(uint32_t(mps), 8);
  }
  return w.finish();
}

bytes tans_payload(const bytes& data, int l_bits, const std::vector<int>& counts, CountForm form) {
  int L = 1 << l_bits;
  require(data.size() >= 5, "tANS needs at least 5 bytes");
  auto slot = tans_slots(counts, L);
  int n = int(data.size());
  uint32_t st[5];
  // The last five bytes are not coded: they seed the five interleaved states directly.
  for (int j = 0; j < 5; ++j) st[j] = data[size_t(n - 5 + j)];
  std::vector<std::pair<uint32_t, int>> bits(size_t(n > 5 ? n - 5 : 0));
  // Symbols are encoded from the end back to the start, symbol i on state i % 5.
  for (int i = n - 6; i >= 0; --i) {
    int sym = data[size_t(i)];
    int c = counts[size_t(sym)];
    require(c > 0, "symbol without a count");
    uint32_t X = st[i % 5] + uint32_t(L);
    int k = 0;
    while ((X >> k) >= uint32_t(2 * c)) ++k;
    bits[size_t(i)] = {X & ((1u << k) - 1), k};
    st[i % 5] = uint32_t(slot.at({sym, int(X >> k)}));
  }
  LsbWriter fwd;
  LsbWriter bwd;
  // The final states go first: states 0, 2 and 4 in the forward stream, states 1 and 3 in the
  // backward one.
  fwd.put(st[0], l_bits);
  fwd.put(st[2], l_bits);
  fwd.put(st[4], l_bits);
  bwd.put(st[1], l_bits);
  bwd.put(st[3], l_bits);
  // Symbol bits follow in ascending order, five symbols to the forward stream and the next five to
  // the backward one, alternately.
  for (int i = 0; i + 5 < n; ++i) (i % 10 < 5 ? fwd : bwd).put(bits[size_t(i)].first, bits[size_t(i)].second);
  bytes out = tans_table_header(counts, l_bits, form);
  bytes f = fwd.finish();
  bytes b = bwd.finish();
  out.insert(out.end(), f.begin(), f.end());
  // The backward stream is stored with its bytes reversed, after the forward one.
  out.insert(out.end(), b.rbegin(), b.rend());
  return out;
}

bytes tans_array(const bytes& data, int l_bits, const std::vector<int>& counts, CountForm form, HeaderForm hf) {
  // tANS arrays use type 1.
  return coded_array(1, int64_t(data.size()), tans_payload(data, l_bits, counts, form), hf);
}

// ---- RLE ----------------------------------------------------------------------------------

bytes rle_payload(const bytes& literals, const bytes& commands, const bytes& embedded) {
  bytes out;
  // Without an embedded literal array, a 0 byte and the raw literals lead. The commands follow
  // with their bytes reversed.
  if (embedded.empty()) {
    out.push_back(0);
    out.insert(out.end(), literals.begin(), literals.end());
  } else {
    out = embedded;
  }
  out.insert(out.end(), commands.rbegin(), commands.rend());
  return out;
}

void rle_commands(const bytes& data, bytes* literals, bytes* commands) {
  literals->clear();
  commands->clear();
  // Commands by first byte: 1 sets a new run byte taken from the literals; 0x02 to 0x08 copy k *
  // 64 literals (k + 511); 0x09 to 0x0F give k * 128 run bytes (k + 2303); 0x10 to 0x2F mix up to
  // 63 literals with up to 127 run bytes; 0x30 and above are one byte holding the run length high
  // and 15 - literals low.
  auto two = [&](uint32_t v) {
    commands->push_back(uint8_t(v >> 8));
    commands->push_back(uint8_t(v));
  };
  // Literals waiting to be copied, then a run of the current run byte.
  auto flush = [&](size_t nlit, size_t nrun) {
    while (nlit >= 64) {
      size_t k = std::min<size_t>(nlit / 64, 1792);
      two(uint32_t(k + 511));
      nlit -= 64 * k;
    }
    while (nrun >= 128) {
      size_t k = std::min<size_t>(nrun / 128, 1792);
      if (nlit) {
        two(uint32_t(4096 + nlit));
        nlit = 0;
      }
      two(uint32_t(k + 2303));
      nrun -= 128 * k;
    }
    // Example: AB followed by ten zeros becomes the single byte 0xAD, with run 10 in the high
    // nibble and 15 - 2 in the low.
    if (nlit <= 15 && nrun >= 3 && nrun <= 15)
      commands->push_back(uint8_t(nrun << 4 | (15 - nlit)));
    else if (nlit || nrun)
      two(uint32_t(4096 + nlit + 64 * nrun));
  };
  // The run byte starts at 0, so runs of 3 or more zeros need no command 1 to set it.
  uint8_t run = 0;
  size_t pending = 0;
  size_t i = 0;
  while (i < data.size()) {
    size_t n = 1;
    while (i + n < data.size() && data[i + n] == data[i]) ++n;
    // A run of the current byte becomes a command from 3 bytes, but switching to a new run byte
    // takes a run of 8. Shorter repeats stay literals.
    if (data[i] == run && n >= 3) {
      flush(pending, n);
      pending = 0;
    } else if (n >= 8) {
      flush(pending, 0);
      pending = 0;
      commands->push_back(1);
      literals->push_back(data[i]);
      run = data[i];
      flush(0, n);
    } else {
      literals->insert(literals->end(), data.begin() + long(i), data.begin() + long(i + n));
      pending += n;
    }
    i += n;
  }
  flush(pending, 0);
}

// ---- multi-arrays -------------------------------------------------------------------------

bytes multi_concat_payload(const std::vector<bytes>& members) {
  // One count byte, then the member arrays back to back.
  bytes out = {uint8_t(members.size())};
  for (const bytes& m : members) out.insert(out.end(), m.begin(), m.end());
  return out;
}

bytes multi_interval_payload(const std::vector<bytes>& entropy_arrays, const bytes& indices,
                             const std::vector<uint32_t>& lens, bool packed) {
  // The first byte is 0x80 plus the number of entropy arrays, which follow it.
  bytes out = {uint8_t(0x80 | entropy_arrays.size())};
  for (const bytes& a : entropy_arrays) out.insert(out.end(), a.begin(), a.end());
  MsbWriter fwd;
  MsbWriter bwd;
  bytes lenlog2;
  for (size_t k = 0; k < lens.size(); ++k) {
    // Each interval length is split into n, its floor log2, kept as a byte, and its n bits below
    // the leading 1, written to a bit stream: forward for even k, backward for odd k. Length 13
    // gives n 3 and the value 5; a length of 0 is refused.
    int n = bit_length(lens[k]) - 1;
    require(n >= 0 && n <= (packed ? 15 : 16), "interval length out of range");
    lenlog2.push_back(uint8_t(n));
    (k % 2 == 0 ? fwd : bwd).put(lens[k] - (1u << n), n);
  }
  bytes f = fwd.finish();
  bytes b = bwd.finish();
  uint32_t region = uint32_t(f.size() + b.size());
  // A 2-byte little-endian size of the two bit streams, with bit 15 marking the packed form.
  uint32_t field = region | (packed ? 0x8000u : 0u);
  out.push_back(uint8_t(field));
  out.push_back(uint8_t(field >> 8));
  if (packed) {
    require(lenlog2.size() == indices.size(), "packed form: one length per index");
    bytes packed_bytes;
    // Packed form: one raw array of bytes, each holding log2 in the high nibble and the index in
    // the low nibble.
    for (size_t i = 0; i < indices.size(); ++i) packed_bytes.push_back(uint8_t(lenlog2[i] << 4 | indices[i]));
    bytes a = raw_array(packed_bytes);
    out.insert(out.end(), a.begin(), a.end());
  } else {
    bytes a = raw_array(indices);
    bytes b2 = raw_array(lenlog2);
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b2.begin(), b2.end());
  }
  // The forward stream, then the backward stream reversed, close the payload.
  out.insert(out.end(), f.begin(), f.end());
  out.insert(out.end(), b.rbegin(), b.rend());
  return out;
}

}  // namespace tarvo::test
