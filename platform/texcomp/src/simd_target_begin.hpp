// Compiles what follows, up to simd_target_end.hpp, for the instruction set that the including
// file names in TARVO_SIMD_TARGET (a target attribute text, such as "avx2").
#define TARVO_SIMD_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define TARVO_SIMD_PUSH(isa) TARVO_SIMD_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#else
#define TARVO_SIMD_PUSH(isa) TARVO_SIMD_PRAGMA(GCC push_options) TARVO_SIMD_PRAGMA(GCC target(isa))
#endif
TARVO_SIMD_PUSH(TARVO_SIMD_TARGET)
#define TARVO_SIMD_TARGET_ACTIVE
