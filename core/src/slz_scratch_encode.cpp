#include "slz_scratch_encode.h"

#include <cstdio>
#include <cstdlib>

// Stand-in until the codec runtime lands: plain heap blocks, reports to standard error.
SlzScratch::SlzScratch(ptArenaAllocator* arena, int64_t size) : arena_(arena), size_(size) {
    const int64_t rounded = (size + 15) & ~int64_t{15};
    data_ = static_cast<uint8_t*>(std::aligned_alloc(16, static_cast<size_t>(rounded > 0 ? rounded : 16)));
    if (!data_) std::abort();
}

SlzScratch::~SlzScratch() { std::free(data_); }

void slz_encode_report_error(const char*, int, const char* text) { std::fputs(text, stderr); }
