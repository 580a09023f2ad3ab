/*
 * Implements the public compress call. It checks the buffers, validates a copy of the settings and
 * stores short or level-None inputs as memcpy blocks. Otherwise it normalises the dictionary
 * start, builds an arena over the caller's scratch or a heap block, and passes the input to
 * PithLZ_Compress_Dispatch once, per seek chunk, or in pieces. The scratch-size query reuses the
 * same dispatch with a null input, which encoders answer with their scratch need instead of a
 * compressed length.
 */
#include "compress/pithlz_compress.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/pithlzcompressors.h"
#include "common/ptbits.h"
#include "common/ptlz_shared.h"
#include "compress/slz_compress.h"
#include "x86/ptcpufeatures.h"

namespace {

constexpr int32_t kMaxSeekChunkLen = 1 << 29;
constexpr int32_t kMaxDictionarySize = 1 << 30;
constexpr int32_t kDefaultLocalDictionary = 0x1000000;
constexpr int32_t kMinLocalDictionary = 1 << 20;
constexpr int32_t kMaxLocalDictionary = 1 << 29;
constexpr int32_t kDefaultTradeoff = 256;
constexpr int32_t kMaxTradeoff = 4096;
constexpr int32_t kMaxFarMatchOffsetLog2 = 29;
constexpr int64_t kAlwaysStoreLen = 24;
// Beyond these the input is compressed in pieces, each reaching at most kPieceLen back.
constexpr int64_t kPieceLen = int64_t{1} << 29;
constexpr int64_t kMaxSingleCallLen = int64_t{1} << 30;
constexpr int64_t kMaxSingleCallSpan = 3 * kPieceLen;
// A remainder below this goes out as a single last piece. For 1,100,000,000 bytes the first piece
// is 536,870,912 bytes, and the 563,129,088 left are under the threshold, so they form the final
// piece.
constexpr int64_t kLastPieceThreshold = 629145600;
constexpr int64_t kDefaultScratchCap = 0x100000;

// Each usage warning appears at most once per process.
std::atomic<bool> g_warn_archaic{true};
std::atomic<bool> g_warn_dictionary{true};
std::atomic<bool> g_warn_jobify{true};

// The table is constant-initialised with the built-in hooks, so this sees them before any host
// can install its own; the jobify warning asks whether one was installed since.
PithCore_RunJobFn* const g_builtin_run_job = g_PithCore_Plugins.pfn_run_job;

// Only the first caller sees true, because exchange clears the flag and returns its previous
// value. Relaxed order is enough, since the flag guards nothing but the message.
bool first_time(std::atomic<bool>& flag) { return flag.exchange(false, std::memory_order_relaxed); }

// Callers pass only positive values. For example, 3,000,000 becomes 2,097,152.
int32_t round_down_pow2(int32_t v) { return int32_t{1} << pt_floor_log2(static_cast<uint32_t>(v)); }

void log_usage_warnings(PithLZ_Compressor compressor, const PithLZ_CompressSettings* settings) {
  if (g_pith_usage_warnings_disabled.load(std::memory_order_relaxed)) return;
  // Compressor None is exempt, since it is the store path rather than an archaic codec.
  if (!PithLZ_Compressor_IsSlzFamily(compressor) && compressor != PithLZ_Compressor_None && first_time(g_warn_archaic))
    PITH_USAGE_WARNING(
        "PITH USAGE WARNING : Encoding with archaic compressor (%s) is deprecated and will be removed in a "
        "future version.\n  Use one of the modern Pith codecs (Granite, Slate, Basalt, Shale, Mosaic).\n  "
        "Check PithLZ_Compressor_IsSlzFamily.\n  This message is only shown once per run.\n(Usage warnings "
        "can be disabled via Pith_SetUsageWarnings.)\n",
        PithLZ_Compressor_Name(compressor));
  if (settings != nullptr && settings->dictionarySize != 0 && !PithLZ_Compressor_RespectsDictionarySize(compressor) &&
      first_time(g_warn_dictionary))
    PITH_USAGE_WARNING(
        "PITH USAGE WARNING : Requested dictionarySize limit but compressor (%s) does not support it.\n  Use "
        "one of the modern Pith codecs (Granite, Slate, Basalt, Shale, Mosaic).\n  Check "
        "PithLZ_Compressor_RespectsDictionarySize.\n  This message is only shown once per run.\n(Usage "
        "warnings can be disabled via Pith_SetUsageWarnings.)\n",
        PithLZ_Compressor_Name(compressor));
  // The warning fires when jobify asks for a job system but the run-job hook is still the built-in
  // one.
  if (settings != nullptr && settings->jobify >= 2 && g_PithCore_Plugins.pfn_run_job == g_builtin_run_job &&
      first_time(g_warn_jobify))
    PITH_USAGE_WARNING(
        "PITH USAGE WARNING : 'jobify' is enabled, but no job system was installed!\n  Call "
        "PithCore_Plugins_SetJobSystem to set up a job system first.\n  This message is only shown once per "
        "run.\n(Usage warnings can be disabled via Pith_SetUsageWarnings.)\n");
}

bool valid_compressor(PithLZ_Compressor c) { return c >= 0 && c < PithLZ_Compressor_Count; }

int64_t compress_in_pieces(PithLZ_Compressor compressor, const uint8_t* raw, int64_t raw_len, uint8_t* comp,
                           int32_t level, const PithLZ_CompressSettings* settings, const uint8_t* dict,
                           ptArenaAllocator* arena) {
  int64_t total = 0;
  const uint8_t* end = raw + raw_len;
  for (const uint8_t* p = raw; p < end;) {
    int64_t left = end - p;
    // Whole kPieceLen pieces are cut only while at least kLastPieceThreshold bytes remain, so the
    // last piece is never a small tail.
    int64_t len = left >= kLastPieceThreshold ? kPieceLen : left;
    // Each piece reaches at most kPieceLen bytes back, measured from its own start.
    const uint8_t* piece_dict = p - dict > kPieceLen ? p - kPieceLen : dict;
    int64_t r = PithLZ_Compress_Dispatch(compressor, p, len, comp + total, level, settings, piece_dict, arena);
    // A failure in any piece fails the whole call with 0, even after earlier pieces were written
    // to comp.
    if (r <= 0) return 0;
    total += r;
    p += len;
  }
  return total;
}

int64_t compress_seek_chunks(PithLZ_Compressor compressor, const uint8_t* raw, int64_t raw_len, uint8_t* comp,
                             int32_t level, const PithLZ_CompressSettings* settings, const uint8_t* dict,
                             ptArenaAllocator* arena) {
  int64_t total = 0;
  const uint8_t* end = raw + raw_len;
  const uint8_t* p = raw;
  // PithLZ_Compress has already moved dict to the start of the seek chunk holding raw, so raw -
  // dict is under seekChunkLen. The first call therefore runs from raw to the end of that chunk
  // and keeps the earlier part of the chunk as its dictionary.
  if (dict < raw) {
    const uint8_t* boundary = std::min(end, dict + settings->seekChunkLen);
    int64_t r = PithLZ_Compress_Dispatch(compressor, p, boundary - p, comp, level, settings, dict, arena);
    if (r <= 0) return 0;
    total += r;
    p = boundary;
  }
  while (p < end) {
    int64_t len = std::min<int64_t>(end - p, settings->seekChunkLen);
    // Every later chunk passes its own start as the dictionary, so no match reaches back across a
    // chunk boundary.
    int64_t r = PithLZ_Compress_Dispatch(compressor, p, len, comp + total, level, settings, p, arena);
    if (r <= 0) return 0;
    total += r;
    p += len;
  }
  return total;
}

}  // namespace

PithLZ_CompressSettings PithLZ_CompressSettings_Default() {
  PithLZ_CompressSettings s;
  std::memset(&s, 0, sizeof s);
  s.seekChunkLen = PITHLZ_BLOCK_LEN;
  s.spaceSpeedTradeoffBytes = kDefaultTradeoff;
  s.maxLocalDictionarySize = kDefaultLocalDictionary;
  s.makeLongRangeMatcher = 1;
  return s;
}

void PithLZ_CompressSettings_Validate(PithLZ_CompressSettings* s) {
  // The reserved fields are forced to zero, so caller garbage in them cannot reach the encoders.
  s->firstField = 0;
  s->eighthField = 0;
  std::fill(std::begin(s->reserved), std::end(s->reserved), 0);
  s->minMatchLen = std::max(s->minMatchLen, 2);
  // A nonzero length is clamped and then rounded up to a power of two. For example, 300,000
  // becomes 524,288.
  if (s->seekChunkLen == 0)
    s->seekChunkLen = PITHLZ_BLOCK_LEN;
  else
    s->seekChunkLen = static_cast<int32_t>(ptRoundUpToPow2(
        static_cast<uint32_t>(std::clamp<int32_t>(s->seekChunkLen, PITHLZ_BLOCK_LEN, kMaxSeekChunkLen))));
  // A negative tradeoff collapses to -1, and the store test in PithLZ_Compress then never fires on
  // it.
  if (s->spaceSpeedTradeoffBytes == 0)
    s->spaceSpeedTradeoffBytes = kDefaultTradeoff;
  else if (s->spaceSpeedTradeoffBytes >= kMaxTradeoff)
    s->spaceSpeedTradeoffBytes = kMaxTradeoff;
  else if (s->spaceSpeedTradeoffBytes < 0)
    s->spaceSpeedTradeoffBytes = -1;
  // The default is kept exactly. Any other positive size is rounded down to a power of two within
  // 1 MiB to 512 MiB.
  if (s->maxLocalDictionarySize <= 0)
    s->maxLocalDictionarySize = kDefaultLocalDictionary;
  else if (s->maxLocalDictionarySize != kDefaultLocalDictionary)
    s->maxLocalDictionarySize =
        std::clamp(round_down_pow2(s->maxLocalDictionarySize), kMinLocalDictionary, kMaxLocalDictionary);
  if (s->dictionarySize > 0) {
    s->dictionarySize = std::min(s->dictionarySize, kMaxDictionarySize);
    // A dictionary that fits in the local window gets a window of twice its rounded size, capped
    // by the old window, and turns off the long-range matcher. For example, a 3,000,000-byte
    // dictionary with the default window gives 8,388,608. The doubling is done in 64 bits because
    // twice 2^30 overflows int32.
    if (s->maxLocalDictionarySize >= s->dictionarySize) {
      int64_t local = 2 * int64_t{ptRoundUpToPow2(static_cast<uint32_t>(s->dictionarySize))};
      local = std::min<int64_t>(local, s->maxLocalDictionarySize);
      s->maxLocalDictionarySize =
          static_cast<int32_t>(std::clamp<int64_t>(local, kMinLocalDictionary, kMaxLocalDictionary));
      s->makeLongRangeMatcher = 0;
    }
  }
  s->jobify = std::clamp(s->jobify, 0, 3);
  s->farMatchOffsetLog2 = std::min(s->farMatchOffsetLog2, kMaxFarMatchOffsetLog2);
}

void* PithLZ_MallocScratch(int64_t size) { return pith_alloc_or_die(size, 16); }

int64_t PithLZ_Compress_None(PithLZ_Compressor compressor, const uint8_t* raw, int64_t raw_len, uint8_t* comp,
                             const uint8_t* dict_start, const PithLZ_CompressSettings* settings) {
  LZBlockHeader bh{};
  bh.version = 4;
  bh.decodeType = PithLZ_Compressor_to_DecodeType(compressor);
  bh.memcpy = true;
  const uint8_t* dict = dict_start != nullptr ? dict_start : raw;
  uint8_t* o = comp;
  for (int64_t done = 0; done < raw_len;) {
    int64_t w = std::min<int64_t>(raw_len - done, PITHLZ_BLOCK_LEN);
    int64_t from_dict = (raw + done) - dict;
    // The first block resets only when there is no data before raw. Later blocks reset at each
    // seek-chunk boundary counted from dict. With dict = raw and a 0x80000 chunk, the blocks at 0
    // and 0x80000 reset but the block at 0x40000 does not.
    bh.reset = done == 0
                   ? from_dict == 0
                   : settings != nullptr && settings->seekChunkReset != 0 && from_dict % settings->seekChunkLen == 0;
    o = LZBlockHeader_Write(bh, o);
    std::memcpy(o, raw + done, static_cast<size_t>(w));
    o += w;
    done += w;
  }
  return o - comp;
}

int64_t PithLZ_Compress_Dispatch(PithLZ_Compressor compressor, const uint8_t* raw, int64_t raw_len, uint8_t* comp,
                                 int32_t level, const PithLZ_CompressSettings* settings, const uint8_t* dict_start,
                                 ptArenaAllocator* arena) {
  switch (compressor) {
    case PithLZ_Compressor_Granite:
      return granite_compress(compressor, raw, comp, raw_len, level, settings, dict_start, arena);
    case PithLZ_Compressor_None:
      // A null input is the scratch query, and the store path needs no scratch.
      return raw == nullptr ? 0 : PithLZ_Compress_None(compressor, raw, raw_len, comp, dict_start, settings);
    case PithLZ_Compressor_Pebble:
    case PithLZ_Compressor_Slate:
    case PithLZ_Compressor_Shale:
    case PithLZ_Compressor_Mosaic:
    case PithLZ_Compressor_Basalt:
      // Tiles are only ever encoded as Granite; these kinds are decoded, never written.
      if (raw == nullptr) return -1;
      PITH_ERROR("PITH ERROR : no encoder for compressor (%s) in this build\n", PithLZ_Compressor_Name(compressor));
      return 0;
    default:
      break;
  }
  if (PithLZ_Compressor_IsLegacy(compressor)) {
    PITH_ERROR("PITH ERROR : Legacy LZ Vtable not installed");
    return -1;
  }
  PITH_ERROR("PITH ERROR : invalid compressor : %d\n", compressor);
  return -1;
}

extern "C" int64_t PithLZ_CompressScratchSize(PithLZ_Compressor compressor, PithLZ_CompressionLevel level,
                                              int64_t rawLen, const PithLZ_CompressSettings* settings) {
  // -1 tells PithLZ_Compress to fall back to its own scratch estimate.
  if (!PithLZ_Compressor_IsSlzFamily(compressor) || level >= 5) return -1;
  PithLZ_CompressSettings s = settings != nullptr ? *settings : PithLZ_CompressSettings_Default();
  PithLZ_CompressSettings_Validate(&s);
  int64_t len = rawLen;
  // Seek chunks are compressed one at a time, so scratch for a single chunk suffices.
  if (s.seekChunkReset) len = std::min<int64_t>(len, s.seekChunkLen);
  // An unknown or empty length is sized as one full piece, the most a single dispatch can be
  // given.
  if (len <= 0) len = kPieceLen;
  // The arena has no memory, so nothing can be allocated during the query.
  ptArenaAllocator empty;
  empty.Init(nullptr, 0, false);
  return PithLZ_Compress_Dispatch(compressor, nullptr, len, nullptr, level, &s, nullptr, &empty);
}

extern "C" int64_t PithLZ_Compress(PithLZ_Compressor compressor, const void* rawBuf, int64_t rawLen, void* compBuf,
                                   PithLZ_CompressionLevel level, const PithLZ_CompressSettings* settings,
                                   const void* dictStart, const void* /*longRangeMatcher*/, void* scratchBuf,
                                   int64_t scratchBytes) {
  ptProfileScope profile("pith::PithLZ_Compress");
  Pith_Core_InitOnce();
  const auto* raw = static_cast<const uint8_t*>(rawBuf);
  auto* comp = static_cast<uint8_t*>(compBuf);

  log_usage_warnings(compressor, settings);
  // Without a fault handler the probes reduce to what can be checked: a missing buffer.
  if (rawLen > 0 && comp == nullptr) {
    PITH_ERROR("PITH ERROR : comp buf size too small!\n");
    return 0;
  }
  if (rawLen > 0 && raw == nullptr) {
    PITH_ERROR("PITH ERROR : raw buf mem invalid!\n");
    return 0;
  }
  PithLZ_CompressSettings s = PithLZ_CompressSettings_Default();
  if (settings != nullptr) {
    s = *settings;
    // The defaults need no validation, so only caller settings are checked.
    PithLZ_CompressSettings_Validate(&s);
  }

  // The buffer checks and warnings above still run on an empty input.
  if (rawLen <= 0) return 0;
  // Checked ahead of the store path, whose block header needs a real compressor's kind.
  if (!valid_compressor(compressor)) {
    PITH_ERROR("PITH ERROR : invalid compressor : %d\n", compressor);
    return -1;
  }
  const auto* dict = static_cast<const uint8_t*>(dictStart);
  // Tiny inputs, inputs within the space/speed tradeoff, and level None are stored. With the
  // default tradeoff of 256, any input of 256 bytes or less is stored.
  if (rawLen <= kAlwaysStoreLen || rawLen <= s.spaceSpeedTradeoffBytes || level == PithLZ_CompressionLevel_None)
    return PithLZ_Compress_None(compressor, raw, rawLen, comp, dict, &s);

  if (s.profile == 1 && compressor != PithLZ_Compressor_Granite) {
    PITH_ERROR("PITH ERROR : Reduced profile only supports Granite, failing compress.\n");
    return 0;
  }

  if (dict == nullptr) {
    dict = raw;
  } else {
    // A dictionary after the input would let matches read ahead of what the decoder has.
    if (dict > raw || (raw - dict) % PITHLZ_BLOCK_LEN != 0) {
      PITH_ERROR("PITH ERROR : dictionary offset must be a multiple of PITHLZ_BLOCK_LEN\n");
      return 0;
    }
    // Moves dict to the start of the seek chunk that holds raw, counted from the original dict.
    // For example, with raw - dict = 0x140000 and a 0x80000 chunk, dict advances 0x100000. Without
    // seek chunks, the back reach is simply capped at kPieceLen.
    if (s.seekChunkReset)
      dict += ((raw - dict) / s.seekChunkLen) * s.seekChunkLen;
    else if (raw - dict > kPieceLen)
      dict = raw - kPieceLen;
  }

  void* scratch = nullptr;
  int64_t scratch_size = 0;
  bool own_scratch = false;
  if (scratchBuf != nullptr && scratchBytes > 0) {
    scratch = scratchBuf;
    scratch_size = scratchBytes;
  } else {
    scratch_size = PithLZ_CompressScratchSize(compressor, level, rawLen, &s);
    // If the compressor reports no size, the scratch is 8 bytes per input byte plus 0x4000, capped
    // at 1 MiB.
    if (scratch_size == -1) scratch_size = std::min(8 * rawLen + 0x4000, kDefaultScratchCap);
    scratch = PithLZ_MallocScratch(scratch_size);
    own_scratch = true;
  }

  // The arena spans the block from its first aligned byte up to, not including, its last.
  auto start = (reinterpret_cast<uintptr_t>(scratch) + 15) & ~uintptr_t{15};
  auto end = reinterpret_cast<uintptr_t>(scratch) + static_cast<uintptr_t>(scratch_size) - 1;
  ptArenaAllocator arena;
  // A block too small to hold any aligned byte gives an empty arena rather than a negative size.
  arena.Init(reinterpret_cast<void*>(start), end > start ? static_cast<int64_t>(end - start) : 0, true);

  const uint8_t* raw_end = raw + rawLen;
  int64_t result;
  // Seek-chunk reset takes priority. Otherwise one call is made when the input is under 1 GiB and
  // the whole span from dict is under three pieces, and anything larger is split into pieces.
  if (s.seekChunkReset)
    result = compress_seek_chunks(compressor, raw, rawLen, comp, level, &s, dict, &arena);
  else if (rawLen < kMaxSingleCallLen && raw_end - dict < kMaxSingleCallSpan)
    result = PithLZ_Compress_Dispatch(compressor, raw, rawLen, comp, level, &s, dict, &arena);
  else
    result = compress_in_pieces(compressor, raw, rawLen, comp, level, &s, dict, &arena);

  // Only scratch allocated here is freed. A caller's buffer stays the caller's.
  if (own_scratch) pith_free(scratch);
  return result;
}
