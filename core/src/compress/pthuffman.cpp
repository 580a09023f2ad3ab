// Length-limited Huffman codes for the array encoders. The tree is built in place over the
// sorted counts (no allocation); an over-long code is cut to the limit and repaired by moving
// single symbols between length classes until the code space is filled exactly.
#include "compress/pthuffman.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_array_format.h"

namespace {

constexpr int kMaxLimit = 15;
constexpr int kMaxSymbols = 256;
constexpr uint32_t kScaleMaxTotal = 0xFFFF;
constexpr int kInsertionSortMax = 32;
constexpr uint64_t kKraftFull = uint64_t{1} << 32;  // the code space, in units of 2^-32

uint32_t sort_key(const ptHuffmanEntry& e) { return (uint32_t{e.value} << 16) | e.symbol; }

// Length classes over the sorted list (longest first): class j holds entries
// [start[j], start[j] + size[j]).
struct LengthClasses {
  int start[kMaxLimit + 2];
  int size[kMaxLimit + 2];
};

// Lengthens the least frequent symbol of class j.
void lengthen(LengthClasses& c, int j) {
  --c.size[j];
  ++c.size[j + 1];
  ++c.start[j];
}

// Shortens the most frequent symbol of class j.
void shorten(LengthClasses& c, int j) {
  --c.size[j];
  ++c.size[j - 1];
  --c.start[j - 1];
}

uint64_t first_weight(const LengthClasses& c, const ptHuffmanEntry* sorted, const uint32_t* counts, int j) {
  return uint64_t{counts[sorted[c.start[j]].symbol]} << j;
}

uint64_t last_weight(const LengthClasses& c, const ptHuffmanEntry* sorted, const uint32_t* counts, int j) {
  return uint64_t{counts[sorted[c.start[j] + c.size[j] - 1].symbol]} << j;
}

// The class in [from, to] whose first symbol has the smallest count x 2^j, or 0.
int cheapest_to_lengthen(const LengthClasses& c, const ptHuffmanEntry* sorted, const uint32_t* counts, int from,
                         int to) {
  int best = 0;
  uint64_t best_weight = 0;
  for (int j = std::max(from, 1); j <= to; ++j) {
    if (c.size[j] == 0) continue;
    const uint64_t w = first_weight(c, sorted, counts, j);
    if (best == 0 || w < best_weight) best = j, best_weight = w;
  }
  return best;
}

// The class in [from, to] whose last symbol has the largest count x 2^j and whose shortening
// adds at most `room` to the code space, or 0.
int best_to_shorten(const LengthClasses& c, const ptHuffmanEntry* sorted, const uint32_t* counts, int from, int to,
                    uint64_t room) {
  int best = 0;
  uint64_t best_weight = 0;
  for (int j = std::max(from, 2); j <= to; ++j) {
    if (c.size[j] == 0 || (uint64_t{1} << (32 - j)) > room) continue;
    const uint64_t w = last_weight(c, sorted, counts, j);
    if (best == 0 || w > best_weight) best = j, best_weight = w;
  }
  return best;
}

}  // namespace

void ptHuffman_InitRecord(ptHuffman* record, int num_symbols) {
  std::memset(record, 0, sizeof *record);
  record->num_symbols = num_symbols;
}

void ptHuffman_ScaleCounts(uint32_t* dest, const uint32_t* counts, int num_symbols) {
  uint32_t max_count = 0;
  int max_symbol = 0;
  uint64_t sum = 0;
  for (int s = 0; s < num_symbols; ++s) {
    if (counts[s] > max_count) max_count = counts[s], max_symbol = s;
    sum += counts[s];
  }
  std::copy(counts, counts + num_symbols, dest);
  if (max_count <= kScaleMaxTotal && sum <= kScaleMaxTotal) return;
  const float scale = std::min(65535.0f / static_cast<float>(max_count), 65535.0f / static_cast<float>(sum));
  uint64_t new_sum = 0;
  for (int s = 0; s < num_symbols; ++s) {
    if (counts[s] == 0) continue;
    const float scaled = static_cast<float>(counts[s]) * scale + 0.5f;
    dest[s] = std::min<uint32_t>(std::max<uint32_t>(static_cast<uint32_t>(scaled), 1), kScaleMaxTotal);
    new_sum += dest[s];
  }
  if (new_sum > kScaleMaxTotal) dest[max_symbol] -= static_cast<uint32_t>(new_sum - kScaleMaxTotal);
}

void ptHuffman_SortByCount(ptHuffmanEntry* entries, int count) {
  // The entries arrive in symbol order; both sorts keep it among equal counts.
  if (count <= kInsertionSortMax) {
    for (int i = 1; i < count; ++i) {
      const ptHuffmanEntry e = entries[i];
      int j = i;
      for (; j > 0 && sort_key(entries[j - 1]) > sort_key(e); --j) entries[j] = entries[j - 1];
      entries[j] = e;
    }
    return;
  }
  // Counts of short arrays are small: only the buckets up to the largest count are cleared and
  // summed, and the high byte takes a pass only when some count has one.
  uint32_t any_bits = 0;
  for (int i = 0; i < count; ++i) any_bits |= entries[i].value;
  const bool two_passes = any_bits > 0xFF;
  const int low_buckets = two_passes ? 256 : static_cast<int>(any_bits) + 1;
  const int high_buckets = static_cast<int>(any_bits >> 8) + 1;
  int low[257];
  int high[257];
  std::fill(low, low + low_buckets + 1, 0);
  std::fill(high, high + high_buckets + 1, 0);
  for (int i = 0; i < count; ++i) {
    ++low[(entries[i].value & 0xFF) + 1];
    ++high[(entries[i].value >> 8) + 1];
  }
  for (int b = 0; b < low_buckets; ++b) low[b + 1] += low[b];
  ptHuffmanEntry tmp[256];
  for (int i = 0; i < count; ++i) tmp[low[entries[i].value & 0xFF]++] = entries[i];
  if (!two_passes) {
    std::copy(tmp, tmp + count, entries);
    return;
  }
  for (int b = 0; b < high_buckets; ++b) high[b + 1] += high[b];
  for (int i = 0; i < count; ++i) entries[high[tmp[i].value >> 8]++] = tmp[i];
}

void ptHuffman_BuildTree(ptHuffman* record, int limit, ptHuffmanEntry* sorted) {
  const int n = record->num_present;
  if (n < 2) return;
  // Weights, then parent links, then depths, all in one array over the ascending counts.
  uint32_t a[256];
  for (int i = 0; i < n; ++i) a[i] = sorted[i].value;
  a[0] += a[1];
  int root = 0;
  int leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    // An internal node is taken only when strictly lighter than the next leaf.
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  // Leaves get their depths level by level, the most frequent first; each level's leaves are
  // counted there, not one by one.
  std::fill(std::begin(record->len_count), std::end(record->len_count), 0u);
  int available = 1;
  int used = 0;
  int depth = 0;
  root = n - 2;
  int next = n - 1;
  int longest = 0;
  while (available > 0) {
    while (root >= 0 && static_cast<int>(a[root]) == depth) ++used, --root;
    if (const int leaves = available - used; leaves > 0) {
      const uint32_t len = static_cast<uint32_t>(std::min(depth, limit));
      std::fill(a + next + 1 - leaves, a + next + 1, len);
      next -= leaves;
      record->len_count[len] += static_cast<uint32_t>(leaves);
      longest = depth;
    }
    available = 2 * used;
    ++depth;
    used = 0;
  }
  for (int i = 0; i < n; ++i) {
    sorted[i].value = static_cast<uint16_t>(a[i]);
    record->code_len[sorted[i].symbol] = static_cast<uint8_t>(a[i]);
  }
  record->min_code_len = static_cast<int>(a[n - 1]);
  record->max_code_len = longest;
}

void ptHuffman_LimitCodeLens(ptHuffman* record, const uint32_t* counts, int limit, ptHuffmanEntry* sorted) {
  const int n = record->num_present;
  LengthClasses c{};
  uint64_t kraft = 0;
  for (int i = 0; i < n; ++i) {
    ++c.size[sorted[i].value];
    kraft += uint64_t{1} << (32 - sorted[i].value);
  }
  c.start[limit] = 0;
  for (int j = limit; j > 1; --j) c.start[j - 1] = c.start[j] + c.size[j];

  bool repaired = false;
  while (!repaired) {
    bool stuck = false;
    while (kraft > kKraftFull) {
      const uint64_t x = kraft - kKraftFull;
      int j0 = 31 - pt_floor_log2_64(x);
      if (!pt_is_pow2(static_cast<int64_t>(x)) && j0 > 1) --j0;
      const int j = cheapest_to_lengthen(c, sorted, counts, j0, limit - 1);
      if (j == 0) {
        stuck = true;
        break;
      }
      lengthen(c, j);
      kraft -= uint64_t{1} << (31 - j);
    }
    if (stuck) break;
    while (kraft < kKraftFull) {
      const uint64_t y = kKraftFull - kraft;
      int j1 = 32 - pt_floor_log2_64(y);
      if (!pt_is_pow2(static_cast<int64_t>(y)) && j1 > 2) --j1;
      // The deepest non-empty class always qualifies: the space is a multiple of its unit.
      int best = 0;
      uint64_t best_weight = 0;
      for (int j = std::max(j1, 2); j <= limit; ++j) {
        if (c.size[j] == 0) continue;
        const uint64_t w = last_weight(c, sorted, counts, j);
        if (best == 0 || w > best_weight) best = j, best_weight = w;
      }
      if (best == 0) {
        stuck = true;
        break;
      }
      shorten(c, best);
      kraft += uint64_t{1} << (32 - best);
    }
    if (stuck) break;
    repaired = kraft == kKraftFull;
  }
  if (!repaired) {
    while (kraft > kKraftFull) {
      const int j = cheapest_to_lengthen(c, sorted, counts, 1, limit - 1);
      if (j == 0) break;
      lengthen(c, j);
      kraft -= uint64_t{1} << (31 - j);
    }
    while (kraft < kKraftFull) {
      const int j = best_to_shorten(c, sorted, counts, 2, limit, kKraftFull - kraft);
      if (j == 0) break;
      shorten(c, j);
      kraft += uint64_t{1} << (32 - j);
    }
  }

  std::fill(std::begin(record->len_count), std::end(record->len_count), 0u);
  record->min_code_len = limit;
  record->max_code_len = 0;
  for (int j = 1; j <= limit; ++j) {
    for (int i = c.start[j]; i < c.start[j] + c.size[j]; ++i) {
      sorted[i].value = static_cast<uint16_t>(j);
      record->code_len[sorted[i].symbol] = static_cast<uint8_t>(j);
    }
    record->len_count[j] = static_cast<uint32_t>(c.size[j]);
    if (c.size[j] > 0) {
      record->min_code_len = std::min(record->min_code_len, j);
      record->max_code_len = j;
    }
  }
}

void ptHuffman_BuildCodeLens(ptHuffman* record, const uint32_t* counts, uint32_t total, int limit) {
  std::memset(record->code_len, 0, sizeof record->code_len);
  std::fill(std::begin(record->len_count), std::end(record->len_count), 0u);
  record->min_code_len = record->max_code_len = 0;
  if (limit < 1 || limit > kMaxLimit) limit = kMaxLimit;
  const int num_symbols = record->num_symbols;
  // The in-place tree keeps weights in 16 bits: long arrays are counted at a coarser scale.
  uint32_t scaled[256];
  if (total > kScaleMaxTotal) {
    ptHuffman_ScaleCounts(scaled, counts, num_symbols);
    counts = scaled;
  }
  // Every symbol is written and only the present ones kept: which are present follows no
  // pattern a branch could predict. A write never passes the symbol it is for.
  int k = 0;
  int max_symbol = 0;
  for (int s = 0; s < num_symbols; ++s) {
    const bool present = counts[s] != 0;
    record->sorted[k] = {static_cast<uint16_t>(s), static_cast<uint16_t>(counts[s])};
    k += present;
    max_symbol = present ? s : max_symbol;
  }
  record->max_symbol = max_symbol;
  record->num_present = k;
  if (k < 2) {
    record->top_symbol = k == 1 ? record->sorted[0].symbol : 0;
    return;
  }
  ptHuffman_SortByCount(record->sorted, k);
  record->top_symbol = record->sorted[k - 1].symbol;
  ptHuffman_BuildTree(record, limit, record->sorted);
  if (record->max_code_len > limit) ptHuffman_LimitCodeLens(record, counts, limit, record->sorted);
}

void ptHuffman_AssignCodes(ptHuffman* record) {
  if (record->num_present < 2) {
    record->code[record->top_symbol] = 0;
    return;
  }
  const int max_len = record->max_code_len;
  if (max_len == 0 || max_len > 30) return;
  uint32_t next_code[32] = {};
  uint32_t code = 0;
  for (int len = 1; len <= max_len; ++len) {
    code = (code + record->len_count[len - 1]) << 1;
    next_code[len] = code;
  }
  // Absent symbols take the unused next_code[0] and leave it 0; which symbols are absent follows
  // no pattern a branch could predict.
  for (int s = 0; s < record->num_symbols; ++s) {
    const int len = record->code_len[s];
    record->code[s] = next_code[len];
    next_code[len] += len != 0;
  }
}

uint32_t ptHuffman_CountBits(const uint32_t* counts, const uint8_t* lengths, int num_symbols) {
  uint32_t bits = 0;
  for (int s = 0; s < num_symbols; ++s) bits += counts[s] * lengths[s];
  return bits;
}

namespace {

// Bit s of the four words set when symbol s has a code: eight code lengths at a time, each
// byte's "not zero" gathered into one bit by a multiply.
void present_bits(const uint8_t* code_len, uint64_t* words) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kGatherHighBits = 0x0102040810204080ull;
  for (int w = 0; w < 4; ++w) {
    uint64_t m = 0;
    for (int b = 0; b < 8; ++b) {
      const uint64_t x = pt_load_le64(code_len + 64 * w + 8 * b);
      const uint64_t nonzero = (((x & kLow7) + kLow7) | x) & kHigh;
      m |= ((nonzero >> 7) * kGatherHighBits >> 56) << (8 * b);
    }
    words[w] = m;
  }
}

// The present symbols in ascending order; answers their number.
int present_symbols(const ptHuffman* record, uint8_t* symbols) {
  uint64_t words[4];
  present_bits(record->code_len, words);
  int n = 0;
  for (int w = 0; w < 4; ++w)
    for (uint64_t m = words[w]; m != 0; m &= m - 1) symbols[n++] = static_cast<uint8_t>(64 * w + __builtin_ctzll(m));
  return n;
}

}  // namespace

int ptHuffman_FindRuns(const ptHuffman* record, int* runs, int num_symbols) {
  // The symbols where presence changes, from "absent" before the first one: presence follows no
  // pattern a branch per symbol could predict. Two more at the end close the last runs, the
  // absent one after a present run that reaches the end with length 0.
  uint64_t words[4];
  present_bits(record->code_len, words);
  int change[kMaxSymbols + 2];
  int c = 0;
  uint64_t before = 0;
  for (int w = 0; w < 4; ++w) {
    const int valid = std::clamp(num_symbols - 64 * w, 0, 64);
    const uint64_t in_range = valid == 64 ? ~uint64_t{0} : (uint64_t{1} << valid) - 1;
    uint64_t changes = (words[w] ^ ((words[w] << 1) | before)) & in_range;
    before = words[w] >> 63;
    for (; changes != 0; changes &= changes - 1) change[c++] = 64 * w + __builtin_ctzll(changes);
  }
  change[c] = change[c + 1] = num_symbols;
  runs[0] = change[0];
  const int present_runs = (c + 1) / 2;
  for (int r = 0; r < present_runs; ++r) {
    runs[1 + 2 * r] = change[2 * r + 1] - change[2 * r];
    runs[2 + 2 * r] = change[2 * r + 2] - change[2 * r + 1];
  }
  return 1 + 2 * present_runs;
}

void ptHuffman_BitWriterInit(ptHuffmanBitWriter* writer, uint8_t* out, uint8_t* end) {
  *writer = {.pos = out, .limit = end};
}

void ptHuffman_PutBits(ptHuffmanBitWriter* writer, uint32_t value, int nbits) { writer->put(value, nbits); }

int64_t ptHuffman_BitWriterFlush(ptHuffmanBitWriter* writer, uint8_t* start) {
  writer->finish();
  return writer->pos - start;
}

namespace {

// Gathers the header's short fields into one word and hands the writer 32 bits at a time: most
// fields are a bit or two long, and the writer stores byte by byte.
class FieldBatch {
 public:
  explicit FieldBatch(ptHuffmanBitWriter* w) : w_(w) {}
  FieldBatch(const FieldBatch&) = delete;
  FieldBatch& operator=(const FieldBatch&) = delete;
  ~FieldBatch() {
    if (n_ > 0) w_->put(static_cast<uint32_t>(acc_), n_);
  }

  // The low nbits (at most 32) bits of value.
  void put(uint32_t value, int nbits) {
    acc_ = (acc_ << nbits) | (value & static_cast<uint32_t>((uint64_t{1} << nbits) - 1));
    n_ += nbits;
    if (n_ >= 32) {
      n_ -= 32;
      w_->put(static_cast<uint32_t>(acc_ >> n_), 32);
    }
  }

 private:
  ptHuffmanBitWriter* w_;
  uint64_t acc_ = 0;  // the pending fields in the low n_ bits (fewer than 32)
  int n_ = 0;
};

// A gamma number: floor(log2 g) - 1 zero bits, then g itself.
void put_gamma(FieldBatch& w, uint32_t g) { w.put(g, 2 * pt_floor_log2(g)); }

// u >> k zero bits, a 1 bit, then the low k bits of u.
void put_rice(FieldBatch& w, uint32_t u, int k) {
  w.put(1, static_cast<int>(u >> k) + 1);
  if (k > 0) w.put(u & ((1u << k) - 1), k);
}

// The Rice parameter (0 to 3) that codes these values in the fewest bits, the smaller on a tie:
// value u costs k + (u >> k) + 1 bits.
int best_rice_bits(const uint8_t* values, int count) {
  uint32_t shifted[4] = {};
  for (int k = 0; k < 4; ++k) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += static_cast<uint32_t>(values[i] >> k);
    shifted[k] = sum;
  }
  int best = 0;
  uint32_t best_cost = shifted[0] + static_cast<uint32_t>(count);
  for (int k = 1; k <= 3; ++k) {
    const uint32_t cost = shifted[k] + static_cast<uint32_t>(count * (k + 1));
    if (cost < best_cost) best = k, best_cost = cost;
  }
  return best;
}

int bit_length(uint32_t v) { return v == 0 ? 0 : pt_floor_log2(v) + 1; }

}  // namespace

void ptHuffman_PutCodeLens(const ptHuffman* record, ptHuffmanBitWriter* w) {
  const int k = record->num_present;
  const int num_symbols = record->num_symbols;
  if (k <= 4) {
    ptHuffman_PutBits(w, 0, 1);
    ptHuffman_PutBits(w, static_cast<uint32_t>(k), 8);
    if (k == 1) {
      ptHuffman_PutBits(w, static_cast<uint32_t>(record->top_symbol), 8);
      return;
    }
    const int cb = bit_length(static_cast<uint32_t>(record->max_code_len - 1));
    ptHuffman_PutBits(w, static_cast<uint32_t>(cb), 3);
    for (int s = 0; s < num_symbols; ++s) {
      if (record->code_len[s] == 0) continue;
      ptHuffman_PutBits(w, static_cast<uint32_t>(s), 8);
      ptHuffman_PutBits(w, record->code_len[s] - 1u, cb);
    }
    return;
  }
  ptHuffman_PutBits(w, 1, 1);
  // Each length is coded against a running prediction of it.
  uint8_t symbols[kMaxSymbols];
  uint8_t u[kMaxSymbols];       // by symbol
  uint8_t values[kMaxSymbols];  // in symbol order
  const int num = present_symbols(record, symbols);
  int a = kSlzCodeLenPredictionStart;
  for (int i = 0; i < num; ++i) {
    const int len = record->code_len[symbols[i]];
    values[i] = u[symbols[i]] = static_cast<uint8_t>(slz_zigzag_encode(len - slz_codelen_prediction(a)));
    a = slz_codelen_next_prediction(a, len);
  }
  const int rice = best_rice_bits(values, num);
  ptHuffman_PutBits(w, static_cast<uint32_t>(rice), 2);
  ptHuffman_PutBits(w, record->code_len[0] != 0 ? 1 : 0, 1);
  FieldBatch batch(w);
  int s = 0;
  while (s < num_symbols) {
    const int absent_start = s;
    while (s < num_symbols && record->code_len[s] == 0) ++s;
    if (s > absent_start) put_gamma(batch, static_cast<uint32_t>(s - absent_start + 1));
    if (s == num_symbols) break;
    const int present_start = s;
    while (s < num_symbols && record->code_len[s] != 0) ++s;
    put_gamma(batch, static_cast<uint32_t>(s - present_start + 1));
    for (int i = present_start; i < s; ++i) put_rice(batch, u[i], rice);
  }
}

void ptHuffman_PutCodeLens2(const ptHuffman* record, ptHuffmanBitWriter* w, const int* runs, int num_runs) {
  const int num = record->num_present;
  uint8_t symbols[kMaxSymbols];
  present_symbols(record, symbols);
  uint8_t v[kMaxSymbols];
  int b = 32;
  for (int i = 0; i < num; ++i) {
    const int d = record->code_len[symbols[i]] - ((b + 2) >> 2);
    v[i] = static_cast<uint8_t>(slz_zigzag_encode(d));
    b += d;
  }
  const int rice = best_rice_bits(v, num);
  ptHuffman_PutBits(w, static_cast<uint32_t>(rice), 2);
  ptHuffman_PutBits(w, static_cast<uint32_t>(num - 1), 8);

  // Range fields: the first present symbol, then (count, gap) for every present run but the last.
  uint32_t width[512];
  uint32_t field[512];
  int f = 0;
  if (num != 256) {
    const uint32_t s0 = static_cast<uint32_t>(runs[0]);
    if (s0 != 0) {
      const int wd = pt_floor_log2((s0 + 1) >> 1);
      width[f] = static_cast<uint32_t>(wd);
      field[f++] = (s0 + 1) & ((2u << wd) - 1);
    }
    // runs: first symbol, then (present, absent) pairs; the last present run has no fields.
    const int pairs = (num_runs - 1) / 2;
    for (int r = 0; r + 1 < pairs; ++r) {
      const uint32_t count = static_cast<uint32_t>(runs[1 + 2 * r]);
      const uint32_t gap = static_cast<uint32_t>(runs[2 + 2 * r]);
      const int wc = pt_floor_log2(count);
      width[f] = static_cast<uint32_t>(wc);
      field[f++] = count - (1u << wc);
      const int wg = pt_floor_log2((gap + 1) >> 1);
      width[f] = static_cast<uint32_t>(wg);
      field[f++] = (gap + 1) & ((2u << wg) - 1);
    }
    const int m = std::min(num, 257 - num);
    const int nbits = bit_length(static_cast<uint32_t>(2 * m - 1));
    const int t = (1 << nbits) - 2 * m;
    if (f < t)
      ptHuffman_PutBits(w, static_cast<uint32_t>(f), nbits - 1);
    else
      ptHuffman_PutBits(w, static_cast<uint32_t>(f + t), nbits);
  }
  FieldBatch batch(w);
  for (int i = 0; i < num; ++i) batch.put(1, (v[i] >> rice) + 1);
  for (int i = 0; i < f; ++i) batch.put(1, static_cast<int>(width[i]) + 1);
  if (rice > 0)
    for (int i = 0; i < num; ++i) batch.put(v[i] & ((1u << rice) - 1), rice);
  // A count field has `width` bits; the first-symbol and gap fields have one more.
  const bool first_field = num != 256 && runs[0] != 0;
  for (int i = 0; i < f; ++i) {
    const bool is_count = first_field ? (i % 2 == 1) : (i % 2 == 0);
    const int nbits = static_cast<int>(width[i]) + (is_count ? 0 : 1);
    if (nbits > 0) batch.put(field[i], nbits);
  }
}

namespace {

constexpr int kSymbolsPerPass = 15;

// LSB-first stream stored upward, or downward (kDownward: its first byte is the last of its
// region).
template <bool kDownward>
struct SymbolStream {
  uint8_t* pos;
  uint64_t bits;
  int count;

  void put(uint64_t code, int len) {
    bits |= code << count;
    count += len;
  }
  // Stores the whole word and keeps the bits beyond the whole bytes.
  void store_word() {
    const int bytes = count >> 3;
    if constexpr (kDownward) {
      pt_store_be64(pos - 8, bits);
      pos -= bytes;
    } else {
      pt_store_le64(pos, bits);
      pos += bytes;
    }
    bits = bytes == 8 ? 0 : bits >> (8 * bytes);
    count &= 7;
  }
  void flush() {
    for (; count > 0; bits >>= 8, count -= 8) {
      if constexpr (kDownward)
        *--pos = static_cast<uint8_t>(bits);
      else
        *pos++ = static_cast<uint8_t>(bits);
    }
    count = 0;
  }
};
using ForwardStream = SymbolStream<false>;
using BackwardStream = SymbolStream<true>;

// Stream 1 starts after the 2-byte length field of the section.
constexpr int kSectionHeaderBytes = 2;

}  // namespace

int64_t ptHuffman_EncodeArray3Streams(uint8_t* section, const uint8_t* src, int64_t n, const uint8_t* lengths,
                                      const uint64_t* stream_codes, ptArenaAllocator* arena) {
  // Streams 2 and 3 are built in scratch and copied behind stream 1 once its length is known,
  // so that no word store of one stream can reach bytes of another.
  const int64_t region = (11 * n + 47) / 24 + 16;
  ptScopeArenaAlloc block(arena, 2 * region);
  uint8_t* const scratch = static_cast<uint8_t*>(block.get());
  ForwardStream s1{section + kSectionHeaderBytes, 0, 0};
  BackwardStream s2{scratch + 2 * region, 0, 0};
  ForwardStream s3{scratch, 0, 0};
  const uint8_t* p = src;
  const uint8_t* const end = src + n;
  // Five codes of at most 11 bits per stream fit beside the 7 bits kept from the last store.
  if (n >= 16) {
    for (; end - p >= kSymbolsPerPass; p += kSymbolsPerPass) {
      for (int i = 0; i < kSymbolsPerPass; i += 3) {
        s1.put(stream_codes[p[i]], lengths[p[i]]);
        s2.put(stream_codes[p[i + 1]], lengths[p[i + 1]]);
        s3.put(stream_codes[p[i + 2]], lengths[p[i + 2]]);
      }
      s1.store_word();
      s2.store_word();
      s3.store_word();
    }
  }
  for (int64_t i = 0; p != end; ++p, ++i) {
    const int stream = static_cast<int>(i % 3);
    if (stream == 0)
      s1.put(stream_codes[*p], lengths[*p]);
    else if (stream == 1)
      s2.put(stream_codes[*p], lengths[*p]);
    else
      s3.put(stream_codes[*p], lengths[*p]);
    if (s1.count >= 32) s1.store_word();
    if (s2.count >= 32) s2.store_word();
    if (s3.count >= 32) s3.store_word();
  }
  s1.flush();
  s2.flush();
  s3.flush();
  const int64_t len1 = s1.pos - (section + kSectionHeaderBytes);
  const int64_t len3 = s3.pos - scratch;
  const int64_t len2 = scratch + 2 * region - s2.pos;
  section[0] = static_cast<uint8_t>(len1);
  section[1] = static_cast<uint8_t>(len1 >> 8);
  std::memcpy(s1.pos, scratch, static_cast<size_t>(len3));
  std::memcpy(s1.pos + len3, s2.pos, static_cast<size_t>(len2));
  return kSectionHeaderBytes + len1 + len3 + len2;
}
