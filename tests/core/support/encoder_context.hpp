// An encoder context over one input, set up the way a compress call sets it up, for tests that
// drive the parse or the chunk writer directly.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/pith_runtime.h"
#include "compress/pithlz_compress.h"
#include "compress/slz_vtable.h"

namespace tarvo::test {

struct EncoderContext {
  PithLZ_CompressSettings settings = PithLZ_CompressSettings_Default();
  std::vector<uint8_t> memory;
  ptArenaAllocator arena;
  std::unique_ptr<slz_vtable> vt;
  std::unique_ptr<slz_encode_state> state;

  explicit EncoderContext(const std::vector<uint8_t>& input) {
    const int64_t size = (1 << 20) + 6 * static_cast<int64_t>(input.size());
    memory.resize(static_cast<size_t>(size) + 16);
    auto aligned = (reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t{15};
    arena.Init(reinterpret_cast<void*>(aligned), size, true);
    arena.BeginHeadered();
    vt = std::make_unique<slz_vtable>();
    granite_setup_vtable(vt.get(), PithLZ_Compressor_Granite, static_cast<int64_t>(input.size()), 4, &settings, nullptr,
                         input.data(), &arena);
    state = std::make_unique<slz_encode_state>(&arena);
  }
  // The encode state goes before the context, as at the end of a compress call.
  ~EncoderContext() {
    state.reset();
    vt.reset();
  }
};

}  // namespace tarvo::test
