// Working memory and error reports of the array encoders, over the codec's runtime.
#pragma once

#include <cstdint>

struct ptArenaAllocator;

// One block of scratch memory for the length of a scope; blocks of one arena are released in the
// reverse order of their creation.
class SlzScratch {
public:
    SlzScratch(ptArenaAllocator* arena, int64_t size);
    ~SlzScratch();
    SlzScratch(const SlzScratch&) = delete;
    SlzScratch& operator=(const SlzScratch&) = delete;

    uint8_t* data() const { return data_; }

private:
    ptArenaAllocator* arena_;
    int64_t size_;
    uint8_t* data_;
};

// Reports a failure through the codec's log hook ("PITH ERROR : " texts).
void slz_encode_report_error(const char* file, int line, const char* text);
