// The decompress entry point: checks the call, sizes the decoder state, then steps through
// the stream block by block. Stored, memset and whole-match quanta are handled here; every
// other quantum goes to the decoder of its block's kind.
#include <algorithm>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/pithlzcompressors.h"
#include "common/ptbits.h"
#include "common/ptlz_shared.h"
#include "common/slz_format.h"
#include "decompress/pebble.h"
#include "decompress/slz.h"
#include "decompress/slzf.h"
#include "decompress/slzhc.h"
#include "x86/ptcpufeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

// Bytes of decoder state reported as headerSize and added to every size PithLZ_DecoderMemorySize
// answers; scratch_size is the usable memory less this much.
constexpr int32_t kStateHeaderBytes = 168;
// Only the legacy decoders would use the state's bytes past the fields below.
constexpr int32_t kStateClearedBytes = 160;
// Used as end when Init is given a negative end; DecodeSome then skips clamping steps to the next
// block boundary and the end.
constexpr int64_t kUnknownEnd = (int64_t{1} << 62) - 1;
// DecodeSome fails on the 1000th consecutive call that writes no output; every call that writes
// resets the count.
constexpr int32_t kMaxStepsWithoutProgress = 1000;
// Decoder memory that fits in this, less the alignment slack, goes on the stack when the caller
// gives none.
constexpr int64_t kStackStateLimit = 0x8000;
constexpr int64_t kStateAlign = 16;

constexpr int64_t kSpeedProbeMinRawLen = 1024;
constexpr int kSpeedProbeTries = 3;
// A destination counts as slow when 16 reads of its first byte take at least this many time-stamp
// ticks.
constexpr uint64_t kSlowDestinationCycles = 3200;

// position and end are offsets from base, so they include any dictionary bytes before decodeTo;
// reset_base is the offset of the last block with the reset flag, from which whole matches and the
// Pebble window are counted.
struct PithLZ_DecoderState {
  int64_t position;
  int64_t end;
  // Set when a block header is read, so a later call at the same position skips the header.
  int64_t last_block_start;
  int64_t reset_base;
  int32_t no_progress;
  int32_t owned;
  LZBlockHeader header;
  int32_t header_size;
  int32_t memory_size;
  uint8_t* scratch;
  int64_t scratch_size;
};
// Init clears only kStateClearedBytes, so every field must fit within them.
static_assert(sizeof(PithLZ_DecoderState) <= kStateClearedBytes);

struct DecodeSomeResult {
  int64_t raw_done;
  int64_t comp_used;
};

// Fenced time-stamp reads around 16 reads of the destination's first byte: uncached or
// write-combined memory makes those reads very slow.
uint64_t PithLZ_ProbeDestinationSpeed(const void* decodeTo) {
#if defined(__x86_64__) || defined(__i386__)
  const volatile uint8_t* p = static_cast<const volatile uint8_t*>(decodeTo);
  _mm_mfence();
  const uint64_t start = __rdtsc();
  for (int i = 0; i < 16; ++i) (void)*p;
  _mm_mfence();
  return __rdtsc() - start;
#else
  (void)decodeTo;
  // Off x86 the probe answers 0, which is below the threshold, so no warning is ever given.
  return 0;
#endif
}

void warn_if_destination_is_slow(const void* decodeTo) {
  // Warns only when all three probes are slow; one fast probe ends the check.
  for (int i = 0; i < kSpeedProbeTries; ++i)
    if (PithLZ_ProbeDestinationSpeed(decodeTo) < kSlowDestinationCycles) return;
  PITH_USAGE_WARNING(
      "PITH USAGE WARNING : Destination buffer appears to be in uncached\nor write-combined memory! This is "
      "extremely slow. See \"How do I\ndecompress to graphics memory quickly?\" in the Pith FAQ.\n(Usage "
      "warnings can be disabled via Pith_SetUsageWarnings.)\n");
}

PithLZ_DecoderState* PithLZ_DecoderState_Init(int64_t end, void* memory, int64_t memory_bytes, int32_t size,
                                              int32_t header_size) {
  Pith_Core_InitOnce();
  uint8_t* at;
  int64_t usable;
  bool owned = false;
  if (memory != nullptr) {
    // Caller memory needs kStateAlign bytes of slack beyond size to align the state up to a
    // 16-byte boundary.
    if (memory_bytes - kStateAlign < size) return nullptr;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory);
    at = reinterpret_cast<uint8_t*>((raw + kStateAlign - 1) & ~static_cast<uintptr_t>(kStateAlign - 1));
    // usable counts from the aligned start: 200 bytes at 0x1008 give at = 0x1010 and usable 192.
    usable = memory_bytes - (at - static_cast<uint8_t*>(memory));
  } else {
    at = static_cast<uint8_t*>(pith_alloc_or_die(size, kStateAlign));
    usable = size;
    owned = true;
  }
  // Caller memory beyond what this stream needs stays usable: a phase-split decode keeps one
  // scratch area per chunk.
  if (usable > INT32_MAX) usable = INT32_MAX;
  // Only the fields are cleared; the scratch area after them is left as it is.
  std::memset(at, 0, kStateClearedBytes);
  auto* s = reinterpret_cast<PithLZ_DecoderState*>(at);
  s->end = end < 0 ? kUnknownEnd : end;
  s->last_block_start = -1;
  s->reset_base = 0;
  s->owned = owned ? 1 : 0;
  s->header_size = header_size;
  s->memory_size = static_cast<int32_t>(usable);
  s->scratch = at + kStateClearedBytes;
  s->scratch_size = usable - header_size;
  return s;
}

// Sliding-window decoding belongs to kinds this system does not decode; Pebble alone would
// take it given enough window.
bool sliding_window_allowed(PithLZ_Compressor compressor, int64_t decodeSpan) {
  if (compressor < 0) {
    PITH_ERROR("PITH ERROR : invalid decodeType!\n");
    return false;
  }
  if (PithLZ_Compressor_IsSlzFamily(compressor)) {
    PITH_ERROR("PITH ERROR : only legacy compressors do sliding window!\n");
    return false;
  }
  if (compressor == PithLZ_Compressor_Pebble) {
    // Pebble needs a window of at least 0x10000 bytes to slide.
    if (decodeSpan >= 0x10000) return true;
    PITH_ERROR("PITH ERROR : you didn't give me enough window!\n");
    return false;
  }
  PITH_ERROR("PITH ERROR : Legacy LZ VTable not installed");
  return false;
}

// A first block without the reset flag slides over a power-of-two span, however long the stream.
bool first_block_slides(const PithLZ_DecoderState& s, int64_t decodeSpan) {
  return s.last_block_start == 0 && !s.header.reset && pt_is_pow2(decodeSpan);
}

bool window_ok(const PithLZ_DecoderState& s, PithLZ_Compressor compressor, int64_t decodeSpan) {
  if (!first_block_slides(s, decodeSpan)) {
    // A span covering the whole stream needs no sliding, unless the first block slides.
    if (decodeSpan >= s.end) return true;
    if (!pt_is_pow2(decodeSpan)) {
      PITH_ERROR("PITH ERROR : sliding window must be pow2!\n");
      return false;
    }
  }
  return sliding_window_allowed(compressor, decodeSpan);
}

// Input bytes used or a negative value.
int64_t DecodeOneQuantum(PithLZ_DecoderState& s, uint8_t* base, int64_t decodeSpan, uint8_t* out, int64_t raw_len,
                         const uint8_t* comp, const LZQuantumHeader& qh, const uint8_t* comp_end, int32_t threadPhase) {
  switch (s.header.decodeType) {
    case PithLZ_DecodeType_Granite:
      // The slz-family decoders get the quantum's compLen, the output position counted from the
      // last reset and the state's scratch area.
      return slz_decode_quantum(out, out + raw_len, comp, qh.compLen, s.position - s.reset_base, s.scratch,
                                s.scratch_size, threadPhase);
    case PithLZ_DecodeType_Pebble: {
      const bool sliding = decodeSpan < s.end || first_block_slides(s, decodeSpan);
      // Pebble gets the whole remaining input and reports what it used, which DecodeSome requires
      // to equal compLen; its window starts at the last reset.
      return Pebble_decode_quantum(out, out + raw_len, comp, comp_end, sliding, base + s.reset_base);
    }
    case PithLZ_DecodeType_Slate:
      return slzF_decode_quantum(out, out + raw_len, comp, qh.compLen, s.position - s.reset_base, s.scratch,
                                 s.scratch_size, threadPhase);
    case PithLZ_DecodeType_Basalt:
      return slzHC_decode_quantum(out, out + raw_len, comp, qh.compLen, s.position - s.reset_base, s.scratch,
                                  s.scratch_size, threadPhase);
    default:
      PITH_ERROR("PITH ERROR : LZ corruption : DecodeOneQ invalid decodeType!\n");
      return -1;
  }
}

// 1 for progress or a clean request for more input, 0 for failure.
int DecodeSome(PithLZ_DecoderState* s, DecodeSomeResult* r, uint8_t* base, int64_t decodeSpan, int64_t window_left,
               const uint8_t* in, int64_t in_left, int32_t fuzzSafety, int32_t traceLevel, int32_t threadPhase) {
  if (r == nullptr) return 0;
  *r = DecodeSomeResult{};
  if (++s->no_progress >= kMaxStepsWithoutProgress) {
    PITH_ERROR("PITH ERROR : 1000 calls without progress!\n");
    return 0;
  }

  const int64_t pos = s->position;
  // A step ends at the first of: the window's end, PITHLZ_BLOCK_LEN bytes, the span's end and,
  // with a known end, the next block boundary or the end. From PITHLZ_BLOCK_LEN + 100 the step is
  // at most PITHLZ_BLOCK_LEN - 100, so with a known end no step crosses a block header.
  int64_t step = std::min<int64_t>({window_left, PITHLZ_BLOCK_LEN, decodeSpan - pos});
  if (s->end != kUnknownEnd) {
    const int64_t next_block = (pos / PITHLZ_BLOCK_LEN + 1) * PITHLZ_BLOCK_LEN;
    step = std::min(step, std::min(next_block, s->end) - pos);
  }
  // Returns 1 with nothing done; PithLZ_Decompress treats raw_done 0 as a failure.
  if (step <= 0 || in_left <= 0) return 1;

  const uint8_t* p = in;
  const uint8_t* const in_end = in + in_left;
  int64_t block_header_bytes = 0;

  // A block header is read once per block boundary: last_block_start records that it was, and the
  // header bytes are reported used even when the call then asks for more input.
  if (pos % PITHLZ_BLOCK_LEN == 0 && s->last_block_start != pos) {
    // Fewer than 2 bytes: asks for more input before touching the state.
    if (in_left < 2) return 1;
    s->last_block_start = pos;
    const uint8_t* after = LZBlockHeader_Read(&s->header, p);
    if (after == nullptr) {
      PITH_ERROR("PITH ERROR : LZ corruption : invalid header..\n");
      return 0;
    }
    const PithLZ_Compressor compressor = PithLZ_DecodeType_to_Compressor(s->header.decodeType);
    if (PithLZ_Compressor_IsLegacy(compressor)) {
      PithLZ_ReportBadStream(after, in_end - after);
      return 0;
    }
    if (fuzzSafety == 1 && !PithLZ_Compressor_CanDecodeFuzzSafe(compressor)) {
      PITH_ERROR("PITH ERROR : Requested Fuzz Safety, saw a compressor that can't decode Safe\n");
      return 0;
    }
    // Checked per block, since blocks of one stream may name different compressors with different
    // memory needs.
    if (s->memory_size < PithLZ_DecoderMemorySize(compressor, step, nullptr)) {
      PITH_ERROR("PITH ERROR : Heterogenous compressor file with insufficient decoder memory size!\n");
      return 0;
    }
    // From a reset block on, whole matches, the Pebble window and the slz decoders' positions
    // count from this block.
    if (s->header.reset) s->reset_base = pos;
    if (traceLevel >= 3)
      PITH_TRACE("CHUNK header @ %lld  , compressor %d=%s %s %s\n", static_cast<long long>(pos), compressor,
                 PithLZ_Compressor_Name(compressor), s->header.reset ? "reset" : "", s->header.memcpy ? "memcpy" : "");
    if (!window_ok(*s, compressor, decodeSpan)) return 0;
    block_header_bytes = after - p;
    p = after;
  }

  uint8_t* const out = base + pos;
  // A memcpy block is copied whole or not at all: with fewer than step bytes left only the header
  // bytes are reported used.
  if (s->header.memcpy) {
    if (in_end - p < step) {
      r->comp_used = block_header_bytes;
      return 1;
    }
    if (traceLevel >= 3) PITH_TRACE(" decoder memcpy %d\n", static_cast<int>(step));
    // memmove: a caller may decode in place, with the output over the input.
    if (slz_runs_phase1(threadPhase)) std::memmove(out, p, static_cast<size_t>(step));
    s->position = pos + step;
    s->no_progress = 0;
    r->raw_done = step;
    r->comp_used = block_header_bytes + step;
    return 1;
  }

  const bool large = LZ_DecodeTypeHasLargeQuantum(s->header.decodeType);
  // Large-quantum kinds decode the whole step as one quantum; others take at most
  // PITHLZ_QUANTUM_LEN per call.
  const int64_t q_raw = large ? step : std::min<int64_t>(step, PITHLZ_QUANTUM_LEN);
  LZQuantumHeader qh;
  const int32_t qh_len = large ? LZQuantumHeader_Read18(p, in_end, &qh, s->header.checksum, q_raw)
                               : LZQuantumHeader_Read14(p, in_end, &qh, s->header.checksum, q_raw);
  if (qh_len < 0) {
    // A header that fails to parse with kLZQuantumHeaderMaxBytes available is corrupt; with fewer,
    // more input is asked for.
    if (in_end - p >= kLZQuantumHeaderMaxBytes) return 0;
    r->comp_used = block_header_bytes;
    return 1;
  }
  if (traceLevel >= 3)
    PITH_TRACE("QH : %d , %d , %08X\n", static_cast<int>(q_raw), qh.compLen, static_cast<unsigned>(qh.checksum));
  p += qh_len;
  if (qh.compLen > q_raw) {
    PITH_ERROR("PITH ERROR : LZ corruption : qh.compLen > qh_rawLen!\n");
    return 0;
  }
  if (qh.compLen > in_end - p) {
    r->comp_used = p - in;
    return 1;
  }
  // Quantum checksums are read past and never compared: their algorithm is no part of this
  // codec, so a caller's crcCheck cannot be honoured.
  if (pos + q_raw > s->end) {
    PITH_ERROR("PITH ERROR : LZ corruption : overrun!\n");
    return 0;
  }

  // compLen equal to the raw length means the bytes are stored; they are copied only when
  // slz_runs_phase1 allows.
  if (qh.compLen == q_raw) {
    if (slz_runs_phase1(threadPhase)) std::memmove(out, p, static_cast<size_t>(q_raw));
  } else if (qh.compLen == 0) {
    // compLen 0 is either a whole-quantum match, copied only in phase 2, or a fill with the
    // checksum's low byte, written only in phase 1.
    if (qh.wholeMatch) {
      if (qh.matchOff <= 1) {
        PITH_ERROR("PITH ERROR : corruption : matchOff > 1\n");
        return 0;
      }
      // The match must lie within data decoded since the last reset.
      if (qh.matchOff > pos - s->reset_base) {
        PITH_ERROR("PITH ERROR : LZ corruption : wholematch offset too large!\n");
        return 0;
      }
      if (slz_runs_phase2(threadPhase)) {
        // An offset below the length overlaps the bytes being written, so the overlapped copy is
        // used instead of memcpy.
        if (qh.matchOff < q_raw)
          copy_match_overlapped(out, qh.matchOff, q_raw);
        else
          std::memcpy(out, out - qh.matchOff, static_cast<size_t>(q_raw));
      }
    } else if (slz_runs_phase1(threadPhase)) {
      std::memset(out, static_cast<int>(qh.checksum & 0xFF), static_cast<size_t>(q_raw));
    }
  } else {
    const int64_t used = DecodeOneQuantum(*s, base, decodeSpan, out, q_raw, p, qh, in_end, threadPhase);
    if (used < 0) {
      PITH_ERROR("PITH ERROR : LZ corruption : DecodeOneQuantum fail!\n");
      return 0;
    }
    // Any other count, fewer or more bytes, means the quantum and its compLen disagree.
    if (used != qh.compLen) {
      PITH_ERROR("PITH ERROR : LZ corruption : not complen!\n");
      return 0;
    }
  }
  p += qh.compLen;
  s->position = pos + q_raw;
  s->no_progress = 0;
  r->raw_done = q_raw;
  // comp_used includes any block header read in this call.
  r->comp_used = p - in;
  return 1;
}

}  // namespace

extern "C" int32_t PithLZ_DecoderMemorySize(PithLZ_Compressor compressor, int64_t rawLen, int32_t* headerSize) {
  if (headerSize != nullptr) *headerSize = kStateHeaderBytes;
  // None and Pebble need no scratch beyond the state.
  if (compressor == PithLZ_Compressor_None || compressor == PithLZ_Compressor_Pebble) return kStateHeaderBytes;
  // An unknown compressor, -1 or out of range, is sized as Mosaic.
  if (compressor == -1 || compressor >= PithLZ_Compressor_Count) compressor = PithLZ_Compressor_Mosaic;
  if (!PithLZ_Compressor_IsSlzFamily(compressor)) {
    PITH_ERROR("PITH ERROR : Legacy LZ VTable not installed");
    return -1;
  }
  return static_cast<int32_t>(kStateHeaderBytes + slz_decoder_scratch_size(compressor, rawLen));
}

extern "C" int64_t PithLZ_Decompress(const void* compBuf, int64_t compBytes, void* decodeTo, int64_t rawLen,
                                     int32_t fuzzSafety, int32_t /*crcCheck*/, int32_t traceLevel, void* decodeBase,
                                     int64_t decodeSpan, PithLZ_DecodeCallback* decodeCallback,
                                     void* decodeCallbackData, void* decoderMemory, int64_t decoderMemoryBytes,
                                     int32_t threadPhase) {
  ptProfileScope profile("pith::PithLZ_Decompress");
  if (decodeTo == nullptr) {
    PITH_ERROR("PITH ERROR : bad parameter : decodeTo != 0\n");
    return 0;
  }
  if (compBuf == nullptr) {
    PITH_ERROR("PITH ERROR : bad parameter : compBuf != 0\n");
    return 0;
  }
  if (rawLen == 0) {
    PITH_ERROR("PITH ERROR : PithLZ_Decompress: asked for len 0\n");
    return 0;
  }
  // A negative length would leave the end unknown and let the stream write as far as it likes.
  if (rawLen < 0) {
    PITH_ERROR("PITH ERROR : PithLZ_Decompress: asked for negative len\n");
    return 0;
  }
  // A negative compBytes is taken as empty input, which ends the loop below with a
  // too-little-input error.
  if (compBytes < 0) compBytes = 0;

  // The speed probe runs only for outputs of at least 1024 bytes and while usage warnings are on.
  if (!g_pith_usage_warnings_disabled.load(std::memory_order_relaxed) && rawLen >= kSpeedProbeMinRawLen)
    warn_if_destination_is_slow(decodeTo);

  uint8_t* const to = static_cast<uint8_t*>(decodeTo);
  uint8_t* base = to;
  int64_t dictionary = 0;
  if (decodeBase != nullptr) {
    base = static_cast<uint8_t*>(decodeBase);
    dictionary = to - base;
    // The dictionary length must be a non-negative multiple of PITHLZ_BLOCK_LEN; position starts
    // after it, so the first block header is read at a block boundary.
    if (dictionary < 0 || dictionary % PITHLZ_BLOCK_LEN != 0) {
      PITH_ERROR("PITH ERROR : PithLZ_Decompress: dictionary backup distance must be a multiple of PITHLZ_BLOCK_LEN\n");
      return 0;
    }
  }
  const int64_t end = dictionary + rawLen;
  // With no span given the window covers the whole output, dictionary included.
  if (decodeSpan <= 0) decodeSpan = end;

  const PithLZ_Compressor compressor = PithLZ_GetAllChunksCompressor(compBuf, compBytes, rawLen);
  if (compressor == -1) return 0;
  if (fuzzSafety == 1 && !PithLZ_Compressor_CanDecodeFuzzSafe(compressor)) {
    PITH_ERROR("PITH ERROR : PithLZ_Decompress: Requested Fuzz Safety, saw a compressor that can't decode Safe\n");
    return 0;
  }
  // threadPhase 0 means both phases; phase 1 or 2 alone needs a compressor that supports it and
  // caller memory of the phased size.
  if (threadPhase == 0) threadPhase = PithLZ_Decode_ThreadPhaseAll;
  if (threadPhase == PithLZ_Decode_ThreadPhase1 || threadPhase == PithLZ_Decode_ThreadPhase2) {
    if (!PithLZ_Compressor_CanDecodeThreadPhased(compressor)) {
      PITH_ERROR(
          "PITH ERROR : PithLZ_Decompress: asked for threaded decode but !PithLZ_Compressor_CanDecodeThreadPhased\n");
      return 0;
    }
    if (decoderMemory == nullptr || decoderMemoryBytes < PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded) {
      PITH_ERROR(
          "PITH ERROR : PithLZ_Decompress: asked for threaded decode but decoderMemory < "
          "PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded\n");
      return 0;
    }
  } else if (threadPhase != PithLZ_Decode_ThreadPhaseAll) {
    PITH_ASSERT_MSG(false, "threadPhase == PithLZ_Decode_ThreadPhase1 || threadPhase == PithLZ_Decode_ThreadPhase2");
    return 0;
  }
  if (PithLZ_Compressor_IsLegacy(compressor)) {
    PithLZ_ReportBadStream(static_cast<const uint8_t*>(compBuf), compBytes);
    return 0;
  }

  int32_t header_size = 0;
  const int32_t size = PithLZ_DecoderMemorySize(compressor, end, &header_size);
  if (size < 0) return 0;
  // Stack room for decoder memory when the caller gives none and the size fits; otherwise Init
  // allocates and the state is owned.
  alignas(kStateAlign) uint8_t stack_memory[kStackStateLimit];
  if (decoderMemory != nullptr) {
    if (decoderMemoryBytes < size + kStateAlign) {
      PITH_ERROR("PITH ERROR : PithLZ_Decompress : decoder memory given, but too small!\n");
      return 0;
    }
  } else if (size < kStackStateLimit - kStateAlign) {
    decoderMemory = stack_memory;
    decoderMemoryBytes = sizeof stack_memory;
  }
  PithLZ_DecoderState* s = PithLZ_DecoderState_Init(end, decoderMemory, decoderMemoryBytes, size, header_size);
  if (s == nullptr) return 0;
  s->position = dictionary;

  const uint8_t* in = static_cast<const uint8_t*>(compBuf);
  int64_t in_left = compBytes;
  int64_t comp_done = 0;
  // Each pass decodes one step; the loop ends when the end is reached, the input runs out,
  // DecodeSome fails or asks for more, or the callback answers 1.
  while (s->position < s->end) {
    if (in_left <= 0) {
      PITH_ERROR("PITH ERROR : LZ corruption : PithLZ_Decompress not enough comp buf\n");
      break;
    }
    if (traceLevel >= 3)
      PITH_TRACE("PithLZ_Decompress about to DecodeSome, starting at comp %d -> raw %d\n", static_cast<int>(comp_done),
                 static_cast<int>(s->position));
    DecodeSomeResult r;
    if (DecodeSome(s, &r, base, decodeSpan, decodeSpan - s->position, in, in_left, fuzzSafety, traceLevel,
                   threadPhase) == 0)
      break;
    // All input is given up front, so a call that asks for more input is an error here.
    if (r.raw_done == 0) {
      PITH_ERROR("PITH ERROR : LZ corruption : PithLZ_Decompress : DecodeSome wanted more comp data\n");
      break;
    }
    in += r.comp_used;
    in_left -= r.comp_used;
    comp_done += r.comp_used;
    // The callback sees progress counted from decodeTo, without the dictionary.
    if (decodeCallback != nullptr &&
        decodeCallback(decodeCallbackData, to, rawLen, static_cast<const uint8_t*>(compBuf), compBytes,
                       s->position - dictionary, comp_done) == 1)
      break;
  }

  // Read before the state may be freed.
  const int64_t position = s->position;
  const int64_t final_end = s->end;
  if (s->owned) pith_free(s);
  // Any early stop leaves position short of end and answers 0.
  if (position != final_end) {
    PITH_ERROR("PITH ERROR : LZ corruption : PithLZ_Decompress failed (%d != %d)\n", static_cast<int>(position),
               static_cast<int>(final_end));
    return 0;
  }
  // Success answers end, which counts the dictionary bytes as well as rawLen.
  return final_end;
}
