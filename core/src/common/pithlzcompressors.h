// The compressor table and what the compress and decompress entry points share.
#pragma once

#include <cstdint>

#include "pithlz.h"

// Membership masks over the compressor id.
constexpr uint32_t kPithLZ_SlzFamilyMask = 0x3B00;
constexpr uint32_t kPithLZ_LegacyMask = 0x04E7;
constexpr uint32_t kPithLZ_FuzzSafeMask = 0x3F18;
constexpr uint32_t kPithLZ_RespectsDictionarySizeMask = 0x3F88;

constexpr bool PithLZ_Compressor_InMask(PithLZ_Compressor c, uint32_t mask) {
  return c >= 0 && c < PithLZ_Compressor_Count && ((mask >> c) & 1u) != 0;
}

// -1 (after a failed assertion) for an id outside 0..13.
int32_t PithLZ_Compressor_to_DecodeType(PithLZ_Compressor compressor);
// The compressor the entry points reason with for a block's decodeType; -1 for none.
PithLZ_Compressor PithLZ_DecodeType_to_Compressor(int32_t decodeType);

// Logs why a stream cannot be decoded.
void PithLZ_ReportBadStream(const uint8_t* bytes, int64_t length);
