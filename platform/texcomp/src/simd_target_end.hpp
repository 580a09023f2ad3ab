// Ends what simd_target_begin.hpp began.
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef TARVO_SIMD_PUSH
#undef TARVO_SIMD_PRAGMA
#undef TARVO_SIMD_TARGET_ACTIVE
