// Block and quantum headers. Only the 2-byte block header of version 4 is written; the
// one-byte forms of older streams are still read.
#include "common/ptlz_shared.h"

#include "common/pith_runtime.h"
#include "common/ptbits.h"

namespace {

// Maps an older header's selector to (decodeType, subType); false when it names nothing.
bool legacy_selector(int selector, int table_version, LZBlockHeader* h) {
  // Selectors 0 to 3 are Chalk's sub-types. From 4 on, selector - 4 is the decode type, so
  // selector 5 in version 1 gives Flint.
  if (selector < 4) {
    h->decodeType = PithLZ_DecodeType_Chalk;
    h->subType = selector;
    return true;
  }
  const int last = table_version == 1 ? 5 : 7;  // version 1 knows types 0 and 1, version 2 up to 3
  if (selector > last) return false;
  h->decodeType = selector - 4;
  h->subType = 0;
  return true;
}

bool read_one_byte_form(LZBlockHeader* h, uint8_t b) {
  // The low two bits choose how the other six bits are laid out.
  const int version = b & 3;
  h->version = version;
  h->subType = 0;
  h->checksum = false;
  switch (version) {
    case 0: {
      const int selector = (b >> 2) & 3;
      h->reset = (b >> 6) & 1;
      h->checksum = (b >> 7) & 1;
      // Selector 3 is exactly a low nibble of 0xC, which LZBlockHeader_Read has already taken as
      // the two-byte mark, so that mark never hides a valid version-0 byte.
      if (selector == 3) return false;
      h->memcpy = selector == 0;
      h->decodeType = selector == 2 ? PithLZ_DecodeType_Marble : PithLZ_DecodeType_Chalk;
      h->subType = selector == 2 ? 0 : (b >> 4) & 3;
      return true;
    }
    case 1:
      h->memcpy = (b >> 5) & 1;
      h->reset = (b >> 6) & 1;
      h->checksum = (b >> 7) & 1;
      return legacy_selector((b >> 2) & 7, 1, h);
    case 2: {
      const int e = b >> 2;
      // Values of e below 12 are plain selectors with memcpy and reset set and no checksum. From
      // 12 on, e - 12 packs reset in bit 0, checksum in bit 1 and the selector above them.
      if (e < 12) {
        h->memcpy = h->reset = true;
        return legacy_selector(e, 2, h);
      }
      h->memcpy = false;
      h->reset = (e - 12) & 1;
      h->checksum = ((e - 12) >> 1) & 1;
      return legacy_selector((e - 12) >> 2, 2, h);
    }
    default: {
      const int e = b >> 2;
      int type;
      // For example, b = 0x4B gives version 3 and e = 18. Then 18 - 16 = 2 means checksum on,
      // reset off and type 0, which is Marble.
      if (e < 16) {
        h->memcpy = true;
        h->reset = e >= 8;
        type = e & 7;
      } else {
        h->memcpy = false;
        h->reset = (e - 16) & 1;
        h->checksum = ((e - 16) >> 1) & 1;
        type = (e - 16) >> 2;
      }
      if (type == 6) {
        PITH_ERROR("PITH ERROR : invalid V3 decodetype\n");
        return false;
      }
      if (type >= 11) return false;
      // Types 7 to 10 all become Chalk with subType left at 0.
      h->decodeType = type < PithLZ_DecodeType_Chalk ? type : PithLZ_DecodeType_Chalk;
      return true;
    }
  }
}

// Both quantum header forms differ only in width: `bytes` of header and `len_bits` of length.
int32_t read_quantum_header(const uint8_t* bytes, const uint8_t* end, LZQuantumHeader* qh, bool checksum,
                            int64_t rawLen, int width, int len_bits) {
  // Capping end at kLZQuantumHeaderMaxBytes keeps every read inside one header even when more
  // input follows.
  if (end - bytes > kLZQuantumHeaderMaxBytes) end = bytes + kLZQuantumHeaderMaxBytes;
  *qh = LZQuantumHeader{};
  if (end - bytes < width) return -1;
  // The low len_bits bits hold compLen - 1. The bits above them are the special value: 6 bits in
  // the 3-byte form, 2 bits in the 2-byte form.
  const uint32_t v = static_cast<uint32_t>(pt_load_be(bytes, width));
  const uint32_t len_mask = (1u << len_bits) - 1;
  const uint32_t special = v >> len_bits;
  const uint8_t* p = bytes + width;
  // A length field of all ones hands the quantum's kind to the special value.
  if ((v & len_mask) != len_mask) {
    qh->compLen = static_cast<int32_t>(v & len_mask) + 1;
    qh->flagBits = special & 3;
  } else if (special == 0) {
    uint64_t offset_minus_one;
    p = ptVarBits_Get(p, end, 15, &offset_minus_one, 7);
    // The stored number is the offset minus one and must be at least 1, so matchOff is 2 or more.
    // A whole-match header never carries a checksum.
    if (p == nullptr || offset_minus_one < 1) return -1;
    qh->wholeMatch = true;
    qh->matchOff = static_cast<int64_t>(offset_minus_one) + 1;
    return static_cast<int32_t>(p - bytes);
  } else if (special == 1) {
    // Special 1 is a memset quantum. compLen stays 0, and the one byte after the header is the
    // fill byte, kept in checksum.
    if (end - p < 1) return -1;
    qh->checksum = *p;
    return width + 1;
  } else if (special == 2) {
    // Special 2 is a stored quantum, whose compressed length equals rawLen.
    qh->compLen = static_cast<int32_t>(rawLen);
  } else {
    PITH_ERROR("PITH ERROR : invalid QH ; unused special value\n");
    return -1;
  }
  if (checksum) {
    if (end - p < 3) return -1;
    qh->checksum = pt_load_be24(p);
    p += 3;
  }
  return static_cast<int32_t>(p - bytes);
}

}  // namespace

const uint8_t* LZBlockHeader_Read(LZBlockHeader* h, const uint8_t* bytes) {
  *h = LZBlockHeader{};
  const uint8_t b0 = bytes[0];
  if ((b0 & 0xF) != 0xC) return read_one_byte_form(h, b0) ? bytes + 1 : nullptr;
  // Bits 4-5 are added to 4, and only version 4 is accepted.
  h->version = 4 + ((b0 >> 4) & 3);
  if (h->version != 4) return nullptr;
  h->memcpy = (b0 >> 6) & 1;
  h->reset = (b0 >> 7) & 1;
  const uint8_t b1 = bytes[1];
  h->checksum = (b1 >> 7) & 1;
  const int type = b1 & 0x7F;
  if (type >= PithLZ_DecodeType_Count) return nullptr;
  // Types 7 to 9 are Chalk with sub-types 0 to 2.
  if (type >= PithLZ_DecodeType_Chalk && type <= PithLZ_DecodeType_Chalk + 2) {
    h->decodeType = PithLZ_DecodeType_Chalk;
    h->subType = type - PithLZ_DecodeType_Chalk;
  } else {
    h->decodeType = type;
  }
  return bytes + 2;
}

uint8_t* LZBlockHeader_Write(const LZBlockHeader& h, uint8_t* out) {
  // Bits 4-5 stay 0, so the header reads back as version 4. For example, Chalk sub-type 2 with a
  // checksum writes 0x89 as the second byte.
  out[0] = static_cast<uint8_t>(0x0C | (h.memcpy ? 0x40 : 0) | (h.reset ? 0x80 : 0));
  const int type = h.decodeType == PithLZ_DecodeType_Chalk ? PithLZ_DecodeType_Chalk + h.subType : h.decodeType;
  out[1] = static_cast<uint8_t>(type | (h.checksum ? 0x80 : 0));
  return out + 2;
}

int32_t LZQuantumHeader_Read18(const uint8_t* bytes, const uint8_t* end, LZQuantumHeader* qh, bool checksum,
                               int64_t rawLen) {
  return read_quantum_header(bytes, end, qh, checksum, rawLen, 3, 18);
}

int32_t LZQuantumHeader_Read14(const uint8_t* bytes, const uint8_t* end, LZQuantumHeader* qh, bool checksum,
                               int64_t rawLen) {
  return read_quantum_header(bytes, end, qh, checksum, rawLen, 2, 14);
}

int32_t LZQuantumHeader_Write18(uint8_t* out, const LZQuantumHeader& qh, bool checksum, int64_t rawLen) {
  // compLen 0 writes a memset quantum: special 1 over an all-ones length, then the fill byte, and
  // no checksum.
  if (qh.compLen == 0) {
    pt_store_be24(out, 0x07FFFF);
    out[3] = static_cast<uint8_t>(qh.checksum);
    return 4;
  }
  // A quantum that does not shrink is written as stored (special 2). Otherwise bits 18 and 19 are
  // set, which reads back as flagBits 3, and the length field holds compLen - 1.
  if (qh.compLen >= rawLen)
    pt_store_be24(out, 0x0BFFFF);
  else
    pt_store_be24(out, static_cast<uint32_t>(qh.compLen - 1) | (1u << 18) | (1u << 19));
  if (!checksum) return 3;
  pt_store_be24(out + 3, qh.checksum & 0xFFFFFF);
  return 6;
}

const uint8_t* ptVarBits_Get(const uint8_t* bytes, const uint8_t* end, int A, uint64_t* value, int B) {
  // Two big-endian bytes come first. If they are at least 2^A, the value is them minus 2^A; with A
  // = 15 the bytes 0x80 0x05 give 5.
  if (end - bytes < 2) return nullptr;
  const uint64_t c = pt_load_be16(bytes);
  const uint8_t* p = bytes + 2;
  if (c >= (1u << A)) {
    *value = c - (1u << A);
    return p;
  }
  // Below 2^A, more bytes follow at B bits of weight apart. A byte of at least 2^B ends the run
  // and adds byte - 2^B; a smaller one adds byte + 256 - 2^B at its place.
  const uint64_t stop = 1u << B;
  // g << A must stay below 2^62.
  const uint64_t g_limit = uint64_t{1} << (62 - A);
  uint64_t g = 0;
  for (int shift = 0;; shift += B) {
    // With A = 15 and B = 7, this test lets at most six bytes follow the first two.
    if (p == end || shift + 8 >= 62 - A) return nullptr;
    const uint64_t x = *p++;
    if (x >= stop) {
      g += (x - stop) << shift;
      break;
    }
    g += (x + 256 - stop) << shift;
  }
  if (g >= g_limit) return nullptr;
  *value = (g << A) + c + 0x10000 - (1u << A);
  return p;
}
