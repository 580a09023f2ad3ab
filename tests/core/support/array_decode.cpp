/*
 * Decodes one array from a heap copy of exactly the input's size. A result that leaves input
 * unread or whose length falls outside 0 to capacity is reported as a test failure rather than
 * returned.
 */
#include "array_decode.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "decompress/slz_arrays.h"

namespace tarvo::test {

std::optional<bytes> decode_array_bytes(const bytes& in, intptr_t capacity, intptr_t scratch_bytes) {
  auto input = std::make_unique<uint8_t[]>(in.size());
  std::copy(in.begin(), in.end(), input.get());
  auto out = std::make_unique<uint8_t[]>(size_t(capacity) + 1);
  auto scratch = std::make_unique<uint8_t[]>(size_t(scratch_bytes) + 1);
  uint8_t* to = out.get();
  intptr_t len = -1;
  intptr_t used = slz_decode_array(&to, input.get(), input.get() + in.size(), &len, capacity, true, scratch.get(),
                                   scratch.get() + scratch_bytes);
  if (used < 0) return std::nullopt;
  if (used != intptr_t(in.size()) || len < 0 || len > capacity) {
    ADD_FAILURE() << "decoded array used " << used << " of " << in.size() << " bytes, length " << len;
    return std::nullopt;
  }
  // A null output pointer becomes an empty result, so no bytes are read through it.
  if (to == nullptr) return bytes{};
  return bytes(to, to + len);
}

}  // namespace tarvo::test
