// Decoding helpers for the array tests: inputs copied to exact-size buffers, so that a read past
// the array shows up under the sanitizers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo::test {

using bytes = std::vector<uint8_t>;

// Decodes in with slz_decode_array (copying raw arrays) into a buffer of capacity bytes, with
// scratch_bytes of scratch; the decoded bytes, or nothing when the decoder refuses. The array must
// span the whole input.
std::optional<bytes> decode_array_bytes(const bytes& in, intptr_t capacity, intptr_t scratch_bytes = 0x40000);

}  // namespace tarvo::test
