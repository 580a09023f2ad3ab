// Stream framing shared by every block kind: the block header, the two quantum header forms
// and the variable-length integer of the whole-match form.
#pragma once

#include <cstdint>

// The decoder a block's quanta go to, as its header names it. Several compressors share one:
// None writes Pebble's, Mosaic Granite's, Shale Slate's; Chalk's has three sub-types.
enum PithLZ_DecodeType : int32_t {
  PithLZ_DecodeType_Marble = 0,
  PithLZ_DecodeType_Flint = 1,
  PithLZ_DecodeType_Pebble = 2,
  PithLZ_DecodeType_Cobble = 3,
  PithLZ_DecodeType_Jasper = 4,
  PithLZ_DecodeType_Onyx = 5,
  PithLZ_DecodeType_Granite = 6,
  PithLZ_DecodeType_Chalk = 7,
  PithLZ_DecodeType_Slate = 10,
  PithLZ_DecodeType_Agate = 11,
  PithLZ_DecodeType_Basalt = 12,
  PithLZ_DecodeType_Count = 13,
};

struct LZBlockHeader {
  int32_t version;
  int32_t decodeType;  // 0..12
  int32_t subType;     // meaningful with decodeType 7 only
  bool memcpy;         // the block holds its raw bytes as they are
  bool reset;          // no match of this block reaches back before its start
  bool checksum;       // every quantum header is followed by a 3-byte checksum
};

struct LZQuantumHeader {
  int32_t compLen;
  uint32_t checksum;  // or the fill byte of a memset quantum
  bool wholeMatch;
  int64_t matchOff;
  uint32_t flagBits;  // the two bits beside compLen; no decoder reads them
};

// Decode types that carry one 3-byte-header quantum per block.
constexpr bool LZ_DecodeTypeHasLargeQuantum(int32_t decodeType) {
  return decodeType == PithLZ_DecodeType_Granite || decodeType == PithLZ_DecodeType_Slate ||
         decodeType == PithLZ_DecodeType_Basalt;
}

// Pointer just after the header, or null when it is invalid. The caller guarantees 2 bytes.
const uint8_t* LZBlockHeader_Read(LZBlockHeader* header, const uint8_t* bytes);
uint8_t* LZBlockHeader_Write(const LZBlockHeader& header, uint8_t* out);

// No quantum header, with its checksum or whole-match offset, takes more bytes than this.
constexpr int64_t kLZQuantumHeaderMaxBytes = 16;

// Header length in bytes, or -1 when the bytes end too early, the special value is invalid,
// the whole-match offset is cut off or below 2.
int32_t LZQuantumHeader_Read18(const uint8_t* bytes, const uint8_t* end, LZQuantumHeader* qh, bool checksum,
                               int64_t rawLen);
int32_t LZQuantumHeader_Read14(const uint8_t* bytes, const uint8_t* end, LZQuantumHeader* qh, bool checksum,
                               int64_t rawLen);
int32_t LZQuantumHeader_Write18(uint8_t* out, const LZQuantumHeader& qh, bool checksum, int64_t rawLen);

// Pointer after the value, or null when the input ends first or the value would not fit in
// 62 bits (no stream can need that much).
const uint8_t* ptVarBits_Get(const uint8_t* bytes, const uint8_t* end, int A, uint64_t* value, int B);
