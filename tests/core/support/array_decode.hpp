// Decoding helpers for the array tests: inputs copied to exact-size buffers (so a read past the
// array shows up under the sanitizers), and decoding once per processor-feature path.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo::test {

using bytes = std::vector<uint8_t>;

// Processor-feature words to decode under, the plain one first, then with the extensions the
// entropy decoders may consult; no answer may depend on them.
const std::vector<uint32_t>& array_feature_paths();

// Decodes in with slz_decode_array (copying raw arrays) into a buffer of capacity bytes, with
// scratch_bytes of scratch; the decoded bytes, or nothing when the decoder refuses. The array must
// span the whole input.
std::optional<bytes> decode_array_bytes(const bytes& in, intptr_t capacity, intptr_t scratch_bytes = 0x40000);

// The same with the processor-feature word set to features for the call.
std::optional<bytes> decode_array_bytes_with(uint32_t features, const bytes& in, intptr_t capacity,
                                             intptr_t scratch_bytes = 0x40000);

}  // namespace tarvo::test
