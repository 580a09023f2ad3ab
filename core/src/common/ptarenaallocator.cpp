// Bump allocation over a block its owner supplies. Plain mode frees in reverse order only;
// headered mode puts a trailer {size, freed} after each block so that blocks may be freed out
// of order, the space coming back once everything above it is free.
#include "common/pith_runtime.h"

namespace {

constexpr int64_t kAlign = 16;
constexpr int64_t kTrailerBytes = 16;

// Rounds up to a multiple of 16: 1 becomes 16, 17 becomes 32 and 0 stays 0.
int64_t round_up16(int64_t n) { return (n + (kAlign - 1)) & ~(kAlign - 1); }

struct Trailer {
  uint64_t size;
  uint64_t freed;
};

Trailer read_trailer(const uint8_t* at) {
  Trailer t;
  std::memcpy(&t, at, sizeof t);
  return t;
}

void write_trailer(uint8_t* at, Trailer t) { std::memcpy(at, &t, sizeof t); }

}  // namespace

void ptArenaAllocator::Init(void* memory, int64_t bytes, bool fallback) {
  base = top = high_water = static_cast<uint8_t*>(memory);
  size = bytes > 0 ? bytes : 0;
  headered_start = nullptr;
  heap_fallback = fallback ? 1 : 0;
}

void* ptArenaAllocator::Alloc(int64_t bytes, int32_t noFallback) {
  // Negative sizes are treated as 0.
  const int64_t n = round_up16(bytes < 0 ? 0 : bytes);
  const bool headered = headered_start != nullptr;
  const int64_t need = n + (headered ? kTrailerBytes : 0);
  // In headered mode the space check includes the trailer.
  if (need <= (base + size) - top) {
    uint8_t* block = top;
    top += n;
    if (headered) {
      // The trailer sits right after the rounded block, where Free looks for it at p +
      // round_up16(bytes), so Free must get the same byte count.
      write_trailer(top, Trailer{static_cast<uint64_t>(n), 0});
      top += kTrailerBytes;
    }
    // high_water keeps the greatest top reached.
    if (top > high_water) high_water = top;
    return block;
  }
  if (noFallback != 0 || heap_fallback == 0) return nullptr;
  return pith_alloc_or_die(n, kAlign);
}

void ptArenaAllocator::Free(void* ptr, int64_t bytes) {
  uint8_t* p = static_cast<uint8_t*>(ptr);
  const int64_t n = round_up16(bytes < 0 ? 0 : bytes);
  if (headered_start != nullptr) {
    // Pointers outside the headered region are heap blocks.
    if (p < headered_start || p >= base + size) {
      pith_free(p);
      return;
    }
    uint8_t* trailer = p + n;
    Trailer t = read_trailer(trailer);
    t.freed = 1;
    write_trailer(trailer, t);
    // Only freeing the block just below top gives space back; any other block is only marked.
    if (trailer + kTrailerBytes != top) return;
    // With blocks A, B and C, freeing B only marks it. Freeing C then pops C and B and stops at A,
    // whose trailer still reads freed 0.
    while (top != headered_start) {
      const Trailer below = read_trailer(top - kTrailerBytes);
      if (below.freed == 0) break;
      top -= static_cast<int64_t>(below.size) + kTrailerBytes;
    }
    return;
  }
  // Plain mode gives space back only for the topmost block.
  if (p + n == top) {
    top -= n;
    return;
  }
  pith_free(p);
}

ptScopeArenaAlloc::ptScopeArenaAlloc(ptArenaAllocator* arena, int64_t size) : m_arena(arena), m_size(size) { Alloc(); }

void* ptScopeArenaAlloc::Alloc() {
  // Without an arena, the block comes from the heap hook with 16-byte alignment.
  m_ptr = m_arena != nullptr ? m_arena->Alloc(m_size, 0) : pith_alloc_or_die(m_size, 16);
  PITH_ASSERT_MSG(m_ptr != nullptr, "m_ptr != NULL");
  return m_ptr;
}

void ptScopeArenaAlloc::Release() {
  if (m_ptr == nullptr) return;
  if (m_arena != nullptr)
    m_arena->Free(m_ptr, m_size);
  else
    pith_free(m_ptr);
  // Cleared so that an explicit Release followed by the destructor frees the block once.
  m_ptr = nullptr;
}
