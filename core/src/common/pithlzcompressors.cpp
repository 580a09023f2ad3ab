// Compressor ids, names, decode types and sets, the size bound, and the readers of a
// stream's first block that both entry points use.
#include "common/pithlzcompressors.h"

#include "common/pith_runtime.h"
#include "common/ptlz_shared.h"

namespace {

// One row per compressor id: the name for PithLZ_Compressor_Name and the decode type for
// PithLZ_Compressor_to_DecodeType.
struct CompressorInfo {
  const char* name;
  int32_t decodeType;
};

// Indexed by compressor id, so the order must follow the enum. Several ids share a decode type:
// None uses Pebble's, Shale uses Slate's and Mosaic uses Granite's.
constexpr CompressorInfo kCompressors[PithLZ_Compressor_Count] = {
    {"Chalk", PithLZ_DecodeType_Chalk},    {"Marble", PithLZ_DecodeType_Marble}, {"Flint", PithLZ_DecodeType_Flint},
    {"None", PithLZ_DecodeType_Pebble},    {"Pebble", PithLZ_DecodeType_Pebble}, {"Cobble", PithLZ_DecodeType_Cobble},
    {"Jasper", PithLZ_DecodeType_Jasper},  {"Onyx", PithLZ_DecodeType_Onyx},     {"Granite", PithLZ_DecodeType_Granite},
    {"Slate", PithLZ_DecodeType_Slate},    {"Agate", PithLZ_DecodeType_Agate},   {"Shale", PithLZ_DecodeType_Slate},
    {"Mosaic", PithLZ_DecodeType_Granite}, {"Basalt", PithLZ_DecodeType_Basalt},
};

// Reverse of the table above for the kinds a block header names; several ids share a decode
// type, and the entry points reason with the first writer of each.
constexpr PithLZ_Compressor kDecodeTypeToCompressor[PithLZ_DecodeType_Count] = {1, 2,  4,  5, 6,  7, 8,
                                                                                0, -1, -1, 9, 10, 13};

// Worst-case bytes one block adds beyond its raw length, for slz-family compressors and for the
// others, as used by PithLZ_CompressedSizeBound.
constexpr int64_t kSlzBlockOverhead = 24;
constexpr int64_t kOtherBlockOverhead = 274;

// The range check that the name and decode-type lookups share.
bool valid_id(PithLZ_Compressor c) { return c >= 0 && c < PithLZ_Compressor_Count; }

// Bytes one block takes in the stream, from its header on; -1 when it does not lie inside.
int64_t block_extent(const uint8_t* p, const uint8_t* end, const LZBlockHeader& h, int64_t header_bytes,
                     int64_t raw_len) {
  // q walks through the block body that follows the header.
  const uint8_t* q = p + header_bytes;
  // A stored block holds its raw bytes right after the header, so its extent is the header plus
  // the raw length when both fit.
  if (h.memcpy) return raw_len <= end - q ? header_bytes + raw_len : -1;
  const bool large = LZ_DecodeTypeHasLargeQuantum(h.decodeType);
  // Large-quantum types read one quantum per block. The others split a full 0x40000-byte block
  // into 16 quanta of 0x4000 bytes.
  const int64_t quantum = large ? PITHLZ_BLOCK_LEN : PITHLZ_QUANTUM_LEN;
  for (int64_t done = 0; done < raw_len;) {
    // The last quantum may be short: a raw_len of 0x5000 gives quanta of 0x4000 and 0x1000.
    const int64_t q_raw = raw_len - done < quantum ? raw_len - done : quantum;
    LZQuantumHeader qh;
    const int32_t n = large ? LZQuantumHeader_Read18(q, end, &qh, h.checksum, q_raw)
                            : LZQuantumHeader_Read14(q, end, &qh, h.checksum, q_raw);
    // compLen is tested against the bytes left after the quantum header, so q never moves past
    // end.
    if (n < 0 || qh.compLen > end - q - n) return -1;
    q += n + qh.compLen;
    done += q_raw;
  }
  return q - p;
}

}  // namespace

extern "C" {

const char* PithLZ_Compressor_Name(PithLZ_Compressor c) { return valid_id(c) ? kCompressors[c].name : "invalid"; }

int PithLZ_Compressor_IsSlzFamily(PithLZ_Compressor c) { return PithLZ_Compressor_InMask(c, kPithLZ_SlzFamilyMask); }
// Thread-phased decoding is offered for exactly the slz-family ids.
int PithLZ_Compressor_CanDecodeThreadPhased(PithLZ_Compressor c) { return PithLZ_Compressor_IsSlzFamily(c); }
int PithLZ_Compressor_IsLegacy(PithLZ_Compressor c) { return PithLZ_Compressor_InMask(c, kPithLZ_LegacyMask); }
int PithLZ_Compressor_CanDecodeFuzzSafe(PithLZ_Compressor c) {
  return PithLZ_Compressor_InMask(c, kPithLZ_FuzzSafeMask);
}
int PithLZ_Compressor_RespectsDictionarySize(PithLZ_Compressor c) {
  return PithLZ_Compressor_InMask(c, kPithLZ_RespectsDictionarySizeMask);
}

int64_t PithLZ_CompressedSizeBound(PithLZ_Compressor compressor, int64_t rawLen) {
  // Zero or negative lengths bound to 0.
  if (rawLen <= 0) return 0;
  // Rounds up: a rawLen of 0x40001 counts as 2 blocks, so the bound is rawLen plus twice the
  // per-block overhead.
  const int64_t blocks = (rawLen + PITHLZ_BLOCK_LEN - 1) / PITHLZ_BLOCK_LEN;
  return rawLen + blocks * (PithLZ_Compressor_IsSlzFamily(compressor) ? kSlzBlockOverhead : kOtherBlockOverhead);
}

PithLZ_Compressor PithLZ_ReadBlockCompressor(const void* bytes, int64_t length, int32_t* resetFlag) {
  // Same two-byte minimum that the block walk below checks before each header.
  if (bytes == nullptr || length < 2) return -1;
  LZBlockHeader h;
  if (LZBlockHeader_Read(&h, static_cast<const uint8_t*>(bytes)) == nullptr) {
    PITH_ERROR("PITH ERROR : LZ corruption : invalid header..\n");
    return -1;
  }
  if (resetFlag != nullptr) *resetFlag = h.reset ? 1 : 0;
  // Can still give -1 for a readable header whose decode type maps to no compressor.
  return PithLZ_DecodeType_to_Compressor(h.decodeType);
}

PithLZ_Compressor PithLZ_GetAllChunksCompressor(const void* compBuf, int64_t compBytes, int64_t rawLen) {
  const PithLZ_Compressor first = PithLZ_ReadBlockCompressor(compBuf, compBytes, nullptr);
  if (first < 0) {
    PITH_ERROR("PITH ERROR : Invalid chunk compressor in PithLZ_GetAllChunksCompressor\n");
    return -1;
  }
  // A stream of at most one block needs no walk; its first block's compressor is the answer.
  if (rawLen <= PITHLZ_BLOCK_LEN) return first;

  const uint8_t* p = static_cast<const uint8_t*>(compBuf);
  const uint8_t* end = p + compBytes;
  PithLZ_Compressor common = first;
  // The first iteration reads the first block again; each block covers PITHLZ_BLOCK_LEN raw bytes
  // except a shorter last one.
  for (int64_t raw = 0; raw < rawLen; raw += PITHLZ_BLOCK_LEN) {
    if (end - p < 2) {
      PITH_ERROR("PITH ERROR : LZ corruption : insufficient comp data in PithLZ_GetAllChunksCompressor\n");
      return -1;
    }
    LZBlockHeader h;
    const uint8_t* after = LZBlockHeader_Read(&h, p);
    const PithLZ_Compressor c = after != nullptr ? PithLZ_DecodeType_to_Compressor(h.decodeType) : -1;
    if (c < 0) {
      PITH_ERROR("PITH ERROR : Invalid chunk compressor in PithLZ_GetAllChunksCompressor\n");
      return -1;
    }
    // Two different slz-family kinds fold to Mosaic, and Mosaic stays while later blocks are
    // slz-family. Any non-slz mix gives Count, which then stays because Count is outside every
    // mask.
    if (c != common) {
      const bool both_slz = PithLZ_Compressor_IsSlzFamily(c) && PithLZ_Compressor_IsSlzFamily(common);
      common = both_slz ? PithLZ_Compressor_Mosaic : PithLZ_Compressor_Count;
    }
    const int64_t block_raw = rawLen - raw < PITHLZ_BLOCK_LEN ? rawLen - raw : PITHLZ_BLOCK_LEN;
    const int64_t extent = block_extent(p, end, h, after - p, block_raw);
    if (extent < 0) {
      PITH_ERROR("PITH ERROR : LZ corruption : insufficient comp data in PithLZ_GetAllChunksCompressor\n");
      return -1;
    }
    // Moving past the whole block, quanta included, puts p on the next block's header.
    p += extent;
  }
  return common;
}

}  // extern "C"

int32_t PithLZ_Compressor_to_DecodeType(PithLZ_Compressor c) {
  if (!valid_id(c)) {
    // Failure still returns -1 when the assertion hook answers 0 and execution goes on.
    PITH_ASSERT_MSG(false, "Invalid compressor\n");
    return -1;
  }
  return kCompressors[c].decodeType;
}

PithLZ_Compressor PithLZ_DecodeType_to_Compressor(int32_t decodeType) {
  // Out-of-range types and the table's -1 entries both give -1.
  return decodeType >= 0 && decodeType < PithLZ_DecodeType_Count ? kDecodeTypeToCompressor[decodeType] : -1;
}

void PithLZ_ReportBadStream(const uint8_t* bytes, int64_t length) {
  LZBlockHeader h;
  // The checks run in order: a zero first byte, then a readable header with version 3 or lower,
  // then anything else.
  if (length >= 1 && bytes[0] == 0) {
    PITH_ERROR("PITH ERROR : PithLZ_Decompress: first byte is zero; this is likely not valid compressed data!\n");
  } else if (length >= 2 && LZBlockHeader_Read(&h, bytes) != nullptr && h.version <= 3) {
    PITH_ERROR(
        "PITH ERROR : PithLZ_Decompress: data is either corrupted, not a valid Pith stream, or was compressed "
        "with an unsupported legacy compressor!\n");
  } else {
    PITH_ERROR("PITH ERROR : PithLZ_Decompress: asked to decode legacy compressor; not supported!\n");
  }
}
