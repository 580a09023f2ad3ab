// Byte histograms and the entropy estimate that the array encoders and the chunk writer use to
// judge a byte sequence before coding it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "slz_arrays_encode.h"

namespace {

// Below this length the four-table kernel costs more than it saves.
constexpr int64_t kHistogramKernelMinLen = 192;

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Table i takes bytes i and i + 4 of every 8-byte word.
void count_word(uint32_t (*tables)[256], uint64_t word, uint32_t weight) {
    for (int i = 0; i < 8; ++i) tables[i & 3][(word >> (8 * i)) & 0xFF] += weight;
}

int floor_log2(uint32_t v) { return 31 - __builtin_clz(v); }

} // namespace

void ptHistogram_CountBytes(const uint8_t* src, int64_t len, uint32_t* counts, uint32_t accumulate_and_num_counts) {
    const bool accumulate = (accumulate_and_num_counts >> 16) != 0;
    const int num_counts = static_cast<int>(accumulate_and_num_counts & 0xFFFF);
    // Four tables, so that a run of one value does not wait on a single counter.
    alignas(64) uint32_t tables[4][256] = {};
    const uint8_t* p = src;
    const uint8_t* const pairs_end = src + (len & ~int64_t{15});
    for (; p != pairs_end; p += 16) {
        const uint64_t a = load64(p);
        const uint64_t b = load64(p + 8);
        if (a == b) {
            // A word of one repeated value is common in block-compressed images.
            if (a == (a & 0xFF) * 0x0101010101010101ull)
                tables[0][a & 0xFF] += 16;
            else
                count_word(tables, a, 2);
        } else {
            count_word(tables, a, 1);
            count_word(tables, b, 1);
        }
    }
    for (const uint8_t* end = src + len; p != end; ++p) ++tables[0][*p];
    for (int i = 0; i < num_counts; ++i) {
        const uint32_t sum = tables[0][i] + tables[1][i] + tables[2][i] + tables[3][i];
        counts[i] = accumulate ? counts[i] + sum : sum;
    }
}

void slz_histogram(const uint8_t* src, int64_t len, uint32_t* counts, int num_counts, bool accumulate) {
    if (len >= kHistogramKernelMinLen) {
        ptHistogram_CountBytes(src, len, counts, (uint32_t{accumulate} << 16) | static_cast<uint32_t>(num_counts));
        return;
    }
    if (!accumulate) std::fill(counts, counts + num_counts, 0u);
    for (int64_t i = 0; i < len; ++i)
        if (src[i] < num_counts) ++counts[src[i]];
}

uint32_t ptHistogram_MaxCount(const uint32_t* counts) {
    // Four independent lanes let the compiler keep them in one vector register.
    uint32_t lane[4] = {0, 0, 0, 0};
    for (int i = 0; i < 256; i += 4)
        for (int j = 0; j < 4; ++j) lane[j] = std::max(lane[j], counts[i + j]);
    return std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
}

void ptHistogram_Add(uint32_t* out, const uint32_t* a, const uint32_t* b) {
    for (int i = 0; i < 256; ++i) out[i] = a[i] + b[i];
}

void ptHistogram_Sub(uint32_t* out, const uint32_t* a, const uint32_t* b) {
    for (int i = 0; i < 256; ++i) out[i] = a[i] - b[i];
}

void ptHistogram_MoveBytes(const uint8_t* src, int64_t n, uint32_t* from, uint32_t* to) {
    for (int64_t i = 0; i < n; ++i) {
        --from[src[i]];
        ++to[src[i]];
    }
}

const uint32_t* slz_entropy_estimate_table() {
    static const std::array<uint32_t, 8193> table = [] {
        std::array<uint32_t, 8193> t{};
        t[0] = 116496;
        for (int i = 1; i <= 8192; ++i)
            t[i] = static_cast<uint32_t>(std::llround(8192.0 * std::log2(8192.0 / i)));
        return t;
    }();
    return table.data();
}

uint32_t slz_estimate_array_bits(const uint32_t* counts, int num_counts, uint32_t total) {
    if (total < 32) {
        if (total == 0) return 24;
        for (int i = 0; i < num_counts; ++i)
            if (counts[i] != 0) return counts[i] == total ? 48 : 8 * total + 24;
        return 8 * total + 24;
    }
    const uint32_t* const table = slz_entropy_estimate_table();
    const uint32_t scale = (uint32_t{1} << 30) / total;
    uint32_t length_bits = 0;  // the code lengths
    uint64_t entropy = 0;      // in 1/8,192 bit; wider than 32 bits for long arrays
    uint32_t present = 0;
    // Without branches: an absent count adds 0 everywhere.
    for (int i = 0; i < num_counts; ++i) {
        const uint32_t g = counts[i];
        const uint32_t nonzero = g != 0;
        length_bits += nonzero * (2 * floor_log2(g | 1) + 1);
        entropy += uint64_t{g} * table[(g * scale) >> 17];
        present += nonzero;
    }
    // The run list of present and absent symbols.
    uint32_t header_bits = 0;
    for (int i = 0; i < num_counts;) {
        const int zeros_start = i;
        while (i < num_counts && counts[i] == 0) ++i;
        if (const uint32_t f = static_cast<uint32_t>(i - zeros_start); f > 0)
            header_bits += 2 * floor_log2((f - 1) / 2 + 1) + 2;
        const int run_start = i;
        while (i < num_counts && counts[i] != 0) ++i;
        if (const uint32_t k = static_cast<uint32_t>(i - run_start); k > 0) header_bits += 2 * floor_log2(k) + 1;
    }
    if (present == 1) return 48;
    return std::min(8 * present, header_bits) + length_bits + static_cast<uint32_t>(entropy >> 13) + 40;
}
