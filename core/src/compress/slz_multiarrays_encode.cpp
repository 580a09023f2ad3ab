// Multi-arrays: the array is cut where its byte statistics change, and each segment is coded on
// its own. The cuts are found with histogram arithmetic and the entropy estimate only; each final
// segment is encoded once.
#include "compress/slz_multiarrays_encode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/pith_runtime.h"

namespace {

constexpr int64_t kMinLen = 96;
constexpr int64_t kSegmentsMinLen = 1536;
constexpr int64_t kMinPartLen = 32;
constexpr int kMaxSplitPoints = 8;
constexpr float kFramingCost = 6.0f;    // the outer 5-byte header and the segment count
constexpr int32_t kMaxByteCost = 2816;  // 11 bits in 1/256 bit: no byte costs more to code
constexpr int kBlockSizes[] = {64, 16};

struct Segments {
  uint32_t (*histogram)[256];
  int64_t* start;
  int64_t* len;
  int count;
};

struct MoveCandidate {
  int32_t gain;  // in 1/256 bit
  int32_t segment;
  int32_t direction;  // 0: takes bytes from the lower neighbour, 1: from the upper one
  int32_t segment_len;
  int32_t segment_start;
  int32_t neighbour_len;
  int32_t neighbour_start;
};

int neighbour_of(const MoveCandidate& m) { return m.direction == 0 ? m.segment - 1 : m.segment + 1; }

bool still_valid(const MoveCandidate& m, const Segments& s) {
  const int nb = neighbour_of(m);
  return s.len[m.segment] == m.segment_len && s.start[m.segment] == m.segment_start && s.len[nb] == m.neighbour_len &&
         s.start[nb] == m.neighbour_start;
}

void sift_down(MoveCandidate* heap, int count, int i) {
  for (;;) {
    int largest = i;
    const int l = 2 * i + 1;
    const int r = l + 1;
    if (l < count && heap[l].gain > heap[largest].gain) largest = l;
    if (r < count && heap[r].gain > heap[largest].gain) largest = r;
    if (largest == i) return;
    std::swap(heap[i], heap[largest]);
    i = largest;
  }
}

void sift_up(MoveCandidate* heap, int i) {
  while (i > 0) {
    const int parent = (i - 1) / 2;
    if (!(heap[i].gain > heap[parent].gain)) return;
    std::swap(heap[i], heap[parent]);
    i = parent;
  }
}

MoveCandidate pop_heap(MoveCandidate* heap, int& count) {
  const MoveCandidate top = heap[0];
  heap[0] = heap[--count];
  sift_down(heap, count, 0);
  return top;
}

// Moves n bytes at the boundary between segments `from` and `to` (neighbours).
void move_bytes(const uint8_t* src, Segments& s, int from, int to, int64_t n) {
  if (from < to) {
    const int64_t at = s.start[from] + s.len[from] - n;
    ptHistogram_MoveBytes(src + at, n, s.histogram[from], s.histogram[to]);
    s.start[to] -= n;
  } else {
    ptHistogram_MoveBytes(src + s.start[from], n, s.histogram[from], s.histogram[to]);
    s.start[from] += n;
  }
  s.len[from] -= n;
  s.len[to] += n;
}

void slz_multiarray_make_heap(MoveCandidate* first, MoveCandidate* last) {
  const int count = static_cast<int>(last - first);
  for (int i = count / 2 - 1; i >= 0; --i) sift_down(first, count, i);
}

// Appends the candidates of segment i's boundaries: the lower one unless side is 1, the upper
// one unless side is -1.
void slz_multiarray_push_moves(int i, const Segments& s, MoveCandidate* heap, int& count, const uint8_t* src, int k,
                               int side) {
  auto consider = [&](int nb, int direction) {
    if (s.len[nb] < 2 * k) return;
    const int64_t at = direction == 0 ? s.start[nb] + s.len[nb] - k : s.start[nb];
    const int32_t delta = slz_multiarray_move_delta(src + at, k, s.histogram[i], static_cast<uint32_t>(s.len[i]),
                                                    s.histogram[nb], static_cast<uint32_t>(s.len[nb]));
    if (delta >= 0) return;
    heap[count++] = {-delta,
                     i,
                     direction,
                     static_cast<int32_t>(s.len[i]),
                     static_cast<int32_t>(s.start[i]),
                     static_cast<int32_t>(s.len[nb]),
                     static_cast<int32_t>(s.start[nb])};
  };
  if (side != 1 && i > 0) consider(i - 1, 0);
  if (side != -1 && i + 1 < s.count) consider(i + 1, 1);
}

// Moves single bytes across each boundary while the byte is relatively more frequent on the
// other side.
void slz_multiarray_tune_boundaries(const uint8_t* src, Segments& s) {
  for (int i = 0; i + 1 < s.count; ++i) {
    uint32_t* ha = s.histogram[i];
    uint32_t* hb = s.histogram[i + 1];
    int64_t a = s.len[i];
    int64_t b = s.len[i + 1];
    if (a == 0 || b == 0) continue;
    auto leans_to_b = [&](uint8_t x) { return a * int64_t{hb[x]} - b * int64_t{ha[x]}; };
    auto leans_to_a = [&](uint8_t y) { return b * int64_t{ha[y]} - a * int64_t{hb[y]}; };
    const uint8_t x0 = src[s.start[i] + a - 1];
    const uint8_t y0 = src[s.start[i + 1]];
    const int64_t c = leans_to_b(x0);
    const int64_t e = leans_to_a(y0);
    if (c > 0 && e < c) {
      uint8_t x = x0;
      do {
        --ha[x], ++hb[x], --a, ++b;
        if (a == 0) break;
        x = src[s.start[i] + a - 1];
      } while (leans_to_b(x) > 0);
      s.start[i + 1] = s.start[i] + a;
    } else if (e > 0) {
      uint8_t y = y0;
      int64_t start_b = s.start[i + 1];
      do {
        --hb[y], ++ha[y], --b, ++a, ++start_b;
        if (b == 0) break;
        y = src[start_b];
      } while (leans_to_a(y) > 0);
      s.start[i + 1] = start_b;
    }
    s.len[i] = a;
    s.len[i + 1] = b;
  }
}

// slz_encode_array_compact for a segment whose histogram the cuts have kept up to date, so that
// it is not counted again.
int64_t encode_member(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, const uint32_t* counts,
                      uint32_t flags, float lambda, const slz_decode_cost_model* model, float* cost,
                      ptArenaAllocator* arena, int level) {
  if (len <= kSlzShortArrayMaxLen)
    return slz_encode_array_compact(out, out_end, src, len, flags, lambda, model, cost, kSlzNoTimeLimit, arena, level,
                                    nullptr);
  ptHistogram histogram;
  std::copy(counts, counts + 256, histogram.count);
  const int64_t r = slz_encode_array_histo(out, out_end, src, len, histogram, flags, lambda, model, cost,
                                           kSlzNoTimeLimit, arena, level);
  return r < 0 ? -1 : slz_compact_array_header(out, r, cost);
}

// True when the segments' own floors prove that coding them cannot beat the bar. Once the cuts
// are known each segment is an array of its own, floored as one block: the allowance that a floor
// of the whole array keeps for cuts it cannot see is not needed (the headers are left out).
bool segment_floors_exceed(const uint8_t* src, const Segments& s, float bar) {
  const double needed = slz_floor_needed(1, bar);
  double sum = 0.0;
  for (int i = 0; i < s.count && sum <= needed; ++i) {
    if (s.len[i] == 0) continue;
    uint32_t kept[256];
    std::copy(s.histogram[i], s.histogram[i] + 256, kept);
    const slz_runs runs = slz_remove_run_bytes(src + s.start[i], s.len[i], kept);
    sum += slz_counts_cost_floor(kept) + slz_part_runs_floor(runs);
  }
  return sum > needed;
}

// Codes the non-empty segments one after another behind their count; answers the payload bytes
// when its cost is below the bar and it fits the room, otherwise -1.
int64_t write_segments(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, const Segments& s,
                       ptArenaAllocator* arena, int level, uint32_t entropy_flags, float lambda,
                       const slz_decode_cost_model* model, float bar, float* cost_out, bool count_first,
                       double cost_floor) {
  int parts = 0;
  for (int i = 0; i < s.count; ++i) parts += s.len[i] != 0;
  if (slz_floor_exceeds(cost_floor, parts, bar)) return -1;
  // A caller with a floor holds a cheaper coding already, which the parts then seldom beat.
  if (cost_floor != kSlzNoFloor && segment_floors_exceed(src, s, bar)) return -1;
  ptScopeArenaAlloc block(arena, len);
  uint8_t* const work = static_cast<uint8_t*>(block.get());
  uint8_t* const work_end = work + len;
  uint8_t* p = work + 1;
  int n = 0;
  float total = count_first ? kFramingCost : 0.0f;
  const uint32_t flags = entropy_flags & ~uint32_t{SLZ_ENTROPY_MULTIARRAY};
  for (int i = 0; i < s.count; ++i) {
    if (s.len[i] == 0) continue;
    float c = kSlzCostUnavailable;
    const int64_t r =
        encode_member(p, work_end, src + s.start[i], s.len[i], s.histogram[i], flags, lambda, model, &c, arena, level);
    if (r < 0) return -1;
    p += r;
    // Two parts are costed as part + framing + part.
    total = (!count_first && n == 0) ? c + kFramingCost : total + c;
    ++n;
    // Every part costs more than nothing, so a total at the bar cannot come back below it.
    if (!(total < bar)) return -1;
  }
  work[0] = static_cast<uint8_t>(n);
  const int64_t size = p - work;
  if (!(total < bar) || size > out_end - out) return -1;
  std::memcpy(out, work, static_cast<size_t>(size));
  *cost_out = total;
  return size;
}

int64_t encode_split2(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, const ptHistogram& histogram,
                      ptArenaAllocator* arena, int level, uint32_t entropy_flags, float lambda,
                      const slz_decode_cost_model* model, float bar, float* cost_out, double cost_floor) {
  float best = slz_multiarray_segment_cost(histogram.count, len, lambda, model);
  const int64_t points = std::max<int64_t>(1, std::min<int64_t>((len + 128) / 256, kMaxSplitPoints));
  uint32_t hist[2][256];
  uint32_t first[256] = {};
  int64_t counted = 0;
  int64_t split = -1;
  for (int64_t k = 1; k <= points; ++k) {
    const int64_t at = len * k / (points + 1);
    slz_histogram(src + counted, at - counted, first, 256, true);
    counted = at;
    uint32_t second[256];
    ptHistogram_Sub(second, histogram.count, first);
    const float c = slz_multiarray_segment_cost(first, at, lambda, model) +
                    slz_multiarray_segment_cost(second, len - at, lambda, model) + kFramingCost;
    if (c < best) {
      best = c;
      split = at;
      std::copy(first, first + 256, hist[0]);
      std::copy(second, second + 256, hist[1]);
    }
  }
  if (split < 0) return -1;

  int64_t start[2] = {0, split};
  int64_t lens[2] = {split, len - split};
  Segments s{hist, start, lens, 2};
  for (const int k : kBlockSizes) {
    while (lens[1] >= 2 * k && slz_multiarray_move_delta(src + start[1], k, hist[0], static_cast<uint32_t>(lens[0]),
                                                         hist[1], static_cast<uint32_t>(lens[1])) <= 0)
      move_bytes(src, s, 1, 0, k);
    while (lens[0] >= 2 * k && slz_multiarray_move_delta(src + start[1] - k, k, hist[1], static_cast<uint32_t>(lens[1]),
                                                         hist[0], static_cast<uint32_t>(lens[0])) <= 0)
      move_bytes(src, s, 0, 1, k);
  }
  slz_multiarray_tune_boundaries(src, s);
  if (lens[0] < kMinPartLen || lens[1] < kMinPartLen) return -1;
  return write_segments(out, out_end, src, len, s, arena, level, entropy_flags, lambda, model, bar, cost_out, false,
                        cost_floor);
}

int max_segments(int level) {
  if (level == 9) return 62;
  return std::max(8, std::min(1 << std::clamp(level, 0, 5), 32));
}

int segment_count(int64_t len, int level) {
  return static_cast<int>(std::max<int64_t>(3, std::min<int64_t>((len + 256) / 512, max_segments(level))));
}

// Segment i of the u equal ones the cuts start from; the last takes the rest.
void first_segment(int64_t len, int u, int i, int64_t& start, int64_t& n) {
  const int64_t each = len / u;
  start = i * each;
  n = i + 1 < u ? each : len - i * each;
}

// Block moves between neighbouring segments, best gain first, for one block size.
void move_blocks(const uint8_t* src, Segments& s, MoveCandidate* heap, int k) {
  const int u = s.count;
  int count = 0;
  for (int i = 0; i < u; ++i) slz_multiarray_push_moves(i, s, heap, count, src, k, 0);
  slz_multiarray_make_heap(heap, heap + count);
  int applied = 0;
  while (count > 0) {
    const MoveCandidate m = pop_heap(heap, count);
    if (!still_valid(m, s)) continue;
    const int donor = neighbour_of(m);
    move_bytes(src, s, donor, m.segment, k);
    if (++applied == 2 * u + 1) return;
    if (count >= 3 * u - 4) {
      count = static_cast<int>(
          std::remove_if(heap, heap + count, [&](const MoveCandidate& c) { return !still_valid(c, s); }) - heap);
      slz_multiarray_make_heap(heap, heap + count);
    }
    const int old_count = count;
    slz_multiarray_push_moves(m.segment, s, heap, count, src, k, 0);
    slz_multiarray_push_moves(donor, s, heap, count, src, k, donor < m.segment ? -1 : 1);
    for (int i = old_count; i < count; ++i) sift_up(heap, i);
  }
}

struct MergeCandidate {
  float gain;
  float merged_cost;
  int right;
  bool valid;
};

// Greedy merges of neighbouring segments while one lowers the estimated cost. Answers false as
// soon as fewer than min_parts segments are left: merges only ever lower the count.
bool merge_segments(Segments& s, float lambda, const slz_decode_cost_model* model, int min_parts) {
  const int u = s.count;
  int alive = 0;
  for (int i = 0; i < u; ++i) alive += s.len[i] != 0;
  if (alive < min_parts) return false;
  float cost[64];
  MergeCandidate cand[64];
  auto next_alive = [&](int i) {
    for (int j = i + 1; j < u; ++j)
      if (s.len[j] != 0) return j;
    return -1;
  };
  auto prev_alive = [&](int i) {
    for (int j = i - 1; j >= 0; --j)
      if (s.len[j] != 0) return j;
    return -1;
  };
  auto evaluate = [&](int i) {
    cand[i].valid = false;
    const int j = next_alive(i);
    if (j < 0) return;
    uint32_t merged[256];
    ptHistogram_Add(merged, s.histogram[i], s.histogram[j]);
    const float mc = slz_multiarray_segment_cost(merged, s.len[i] + s.len[j], lambda, model);
    const float gain = cost[i] + cost[j] - mc;
    if (gain > 0.0f) cand[i] = {gain, mc, j, true};
  };
  for (int i = 0; i < u; ++i)
    if (s.len[i] != 0) cost[i] = slz_multiarray_segment_cost(s.histogram[i], s.len[i], lambda, model);
  for (int i = 0; i < u; ++i) {
    cand[i].valid = false;
    if (s.len[i] != 0) evaluate(i);
  }
  for (;;) {
    int best = -1;
    for (int i = 0; i < u; ++i)
      if (cand[i].valid && (best < 0 || cand[i].gain > cand[best].gain)) best = i;
    if (best < 0) return true;
    if (--alive < min_parts) return false;
    const int j = cand[best].right;
    ptHistogram_Add(s.histogram[best], s.histogram[best], s.histogram[j]);
    s.len[best] += s.len[j];
    s.len[j] = 0;
    cand[j].valid = false;
    cost[best] = cand[best].merged_cost;
    evaluate(best);
    if (const int p = prev_alive(best); p >= 0) evaluate(p);
  }
}

int64_t encode_segments(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, ptArenaAllocator* arena,
                        int level, uint32_t entropy_flags, float lambda, const slz_decode_cost_model* model, float bar,
                        float* cost_out, double cost_floor, uint32_t (*histograms)[256]) {
  const int u = segment_count(len, level);
  ptScopeArenaAlloc heap_block(arena, int64_t{3} * u * static_cast<int64_t>(sizeof(MoveCandidate)));
  int64_t start[64];
  int64_t lens[64];
  Segments s{histograms, start, lens, u};
  for (int i = 0; i < u; ++i) first_segment(len, u, i, start[i], lens[i]);
  auto* heap = static_cast<MoveCandidate*>(heap_block.get());
  for (const int k : kBlockSizes) move_blocks(src, s, heap, k);
  slz_multiarray_tune_boundaries(src, s);
  // Fewer parts than the floor allows, or than two, cannot be written, so the merges stop there.
  int min_parts = 2;
  while (min_parts < u && slz_floor_exceeds(cost_floor, min_parts, bar)) ++min_parts;
  if (slz_floor_exceeds(cost_floor, min_parts, bar) || !merge_segments(s, lambda, model, min_parts)) return -1;
  return write_segments(out, out_end, src, len, s, arena, level, entropy_flags, lambda, model, bar, cost_out, true,
                        cost_floor);
}

}  // namespace

int slz_multiarray_first_segments(int64_t len, int level) {
  return len < kSegmentsMinLen ? 0 : segment_count(len, level);
}

void slz_multiarray_count_segments(const uint8_t* src, int64_t len, int level, uint32_t (*histograms)[256]) {
  // The parts are told apart by the running sums of their counts, so the whole array's count is
  // no work of its own: it is the sums the last part leaves.
  uint32_t counts[256];
  slz_multiarray_count_by_segments(src, len, level, histograms, counts);
}

void slz_multiarray_count_by_segments(const uint8_t* src, int64_t len, int level, uint32_t (*segment_histograms)[256],
                                      uint32_t* counts) {
  const int u = segment_count(len, level);
  int64_t start, n;
  first_segment(len, u, 0, start, n);
  slz_histogram_parts(src, len, n, u, segment_histograms, counts);
}

int slz_multiarray_max_parts(int64_t len, int level) {
  if (len < kMinLen) return 1;
  return len < kSegmentsMinLen ? 2 : segment_count(len, level);
}

float slz_multiarray_segment_cost(const uint32_t* histogram, int64_t n, float lambda,
                                  const slz_decode_cost_model* model) {
  return lambda * model->time_huffman(n, 128) +
         static_cast<float>(slz_estimate_array_bits(histogram, 256, static_cast<uint32_t>(n))) * 0.125f;
}

int32_t slz_multiarray_move_delta(const uint8_t* block, int k, const uint32_t* histogram_to, uint32_t total_to,
                                  const uint32_t* histogram_from, uint32_t total_from) {
  // The estimate table in 1/256 bit and capped, once: the moves look up two entries per byte.
  static const std::array<uint16_t, kSlzEntropyTableEntries> costs = [] {
    std::array<uint16_t, kSlzEntropyTableEntries> c{};
    const uint32_t* const table = slz_entropy_estimate_table();
    for (size_t i = 0; i < c.size(); ++i)
      c[i] = static_cast<uint16_t>(std::min<int32_t>(static_cast<int32_t>(table[i] >> 5), kMaxByteCost));
    return c;
  }();
  const uint32_t scale_to = total_to ? (uint32_t{1} << 30) / total_to : 0;
  const uint32_t scale_from = total_from ? (uint32_t{1} << 30) / total_from : 0;
  auto byte_cost = [&](const uint32_t* h, uint32_t scale, uint8_t x) {
    return static_cast<int32_t>(costs[(scale * h[x]) >> 17]);
  };
  int32_t delta = 0;
  for (int i = 0; i < k; ++i)
    delta += byte_cost(histogram_to, scale_to, block[i]) - byte_cost(histogram_from, scale_from, block[i]);
  return delta;
}

int64_t slz_encode_multiarray(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                              const ptHistogram& histogram, ptArenaAllocator* arena, int level, uint32_t entropy_flags,
                              float lambda, const slz_decode_cost_model* model, float bar, float* cost_out,
                              double cost_floor, uint32_t (*segment_histograms)[256]) {
  if (len < kMinLen) return -1;
  if (len < kSegmentsMinLen)
    return encode_split2(out, out_end, src, len, histogram, arena, level, entropy_flags, lambda, model, bar, cost_out,
                         cost_floor);
  if (segment_histograms != nullptr)
    return encode_segments(out, out_end, src, len, arena, level, entropy_flags, lambda, model, bar, cost_out,
                           cost_floor, segment_histograms);
  ptScopeArenaAlloc block(arena, int64_t{slz_multiarray_first_segments(len, level)} * 256 * 4);
  auto* const histograms = static_cast<uint32_t(*)[256]>(block.get());
  slz_multiarray_count_segments(src, len, level, histograms);
  return encode_segments(out, out_end, src, len, arena, level, entropy_flags, lambda, model, bar, cost_out, cost_floor,
                         histograms);
}
