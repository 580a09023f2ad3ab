/*
 * Turns the project file's entry map into bytes and back. BodyWriter and BodyReader wrap the `fs`
 * stream and turn each stream failure into an EncodeError or a DecodeError. The free functions
 * walk the map in one order: the entry count, then for each entry its name, its mip count and each
 * mip's five integers, compressed flag and four offset lists. Decoding stops at the first fault
 * and returns only that fault, never a partly filled map. Both sides share the variable-width
 * integer form, but the reader also accepts forms longer than needed.
 */
#include <array>
#include <cstdio>
#include <limits>
#include <tarvo/mega/body.hpp>
#include <tarvo/utf8.hpp>

namespace tarvo {
namespace {

// Values 0 to 250 take a single byte, so 250 is written as 0xFA alone. 251 to 253 are the width
// markers, and 254 and 255 are refused on reading.
constexpr std::uint8_t MAX_ONE_BYTE = 250;
constexpr std::uint8_t MARK_U16 = 0xFB;
constexpr std::uint8_t MARK_U32 = 0xFC;
constexpr std::uint8_t MARK_U64 = 0xFD;
// Names are read in pieces of this size, so that a length the data cannot back is refused at the
// end of the data instead of being reserved up front.
constexpr std::size_t NAME_PIECE = 4096;

using Encoded = std::expected<void, EncodeError>;
template <class T>
using Decoded = std::expected<T, DecodeError>;

// Wraps a fault and its detail into the unexpected value that every reader step returns.
std::unexpected<DecodeError> fault(DecodeFault fault, std::string detail) {
  return std::unexpected(DecodeError{fault, std::move(detail)});
}

class BodyWriter {
 public:
  explicit BodyWriter(fs::Writer& out) : out_(out) {}

  // A failed write_all hands back its error code, which EncodeError keeps for its description.
  Encoded bytes(std::span<const std::byte> data) {
    if (auto put = out_.write_all(data); !put) return std::unexpected(EncodeError{put.error()});
    return {};
  }

  Encoded byte(std::uint8_t value) { return bytes(std::as_bytes(std::span(&value, 1))); }

  // The marker and the value go out as two writes, as the file has always been written.
  Encoded integer(std::uint64_t value) {
    // Worked example: 300 (0x012C) gets width 2 and is written as FB 2C 01. 70000 (0x011170) gets
    // width 4 and is written as FC 70 11 01 00.
    if (value <= MAX_ONE_BYTE) return byte(static_cast<std::uint8_t>(value));
    int width = value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
    std::uint8_t mark = width == 2 ? MARK_U16 : width == 4 ? MARK_U32 : MARK_U64;
    if (auto put = byte(mark); !put) return put;
    std::array<std::uint8_t, 8> le{};
    for (int i = 0; i < width; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes(std::as_bytes(std::span(le.data(), static_cast<std::size_t>(width))));
  }

  // The length counts bytes, not code points. Names are not checked for UTF-8 here, only on
  // reading.
  Encoded text(const std::string& text) {
    if (auto put = integer(text.size()); !put) return put;
    return bytes(std::as_bytes(std::span(text.data(), text.size())));
  }

  // A size is a uint32, so it never needs the 0xFD form. This keeps it readable by
  // BodyReader::u32, which refuses that marker.
  Encoded offsets(const std::vector<FerrowMegaEntryOffset>& list) {
    if (auto put = integer(list.size()); !put) return put;
    for (const auto& element : list) {
      if (auto put = integer(element.offset); !put) return put;
      if (auto put = integer(element.size); !put) return put;
    }
    return {};
  }

  // The field order must stay the same as in read_mip, since the format carries no field tags.
  Encoded mip(const FerrowMegaEntryMip& mip) {
    for (std::uint32_t field : {mip.tile_source, mip.tile_x, mip.tile_y, mip.tile_width, mip.tile_height}) {
      if (auto put = integer(field); !put) return put;
    }
    if (auto put = byte(mip.tile_compressed ? 1 : 0); !put) return put;
    for (const auto* list :
         {&mip.diffuse_offsets, &mip.specular_offsets, &mip.lightmap_offsets, &mip.colormask_offsets}) {
      if (auto put = offsets(*list); !put) return put;
    }
    return {};
  }

 private:
  fs::Writer& out_;
};

class BodyReader {
 public:
  explicit BodyReader(fs::Reader& in) : in_(in) {}

  // An early end of data becomes unexpected_end with no detail. Any other read error keeps the
  // stream's own description.
  Decoded<void> bytes(std::span<std::byte> out) {
    auto got = in_.read_exact(out);
    if (got) return {};
    if (got.error() == fs::Errc::unexpected_eof) return fault(DecodeFault::unexpected_end, "");
    return fault(DecodeFault::read_failed, fs::describe(got.error()));
  }

  Decoded<std::uint8_t> byte() {
    std::byte b{};
    if (auto got = bytes(std::span(&b, 1)); !got) return std::unexpected(got.error());
    return static_cast<std::uint8_t>(b);
  }

  Decoded<std::uint64_t> little_endian(int width) {
    std::array<std::byte, 8> le{};
    if (auto got = bytes(std::span(le.data(), static_cast<std::size_t>(width))); !got) {
      return std::unexpected(got.error());
    }
    std::uint64_t value = 0;
    // Builds the value from the highest byte down: the bytes 2C 01 give (0x01 << 8) | 0x2C = 300.
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(le[i]);
    return value;
  }

  // Any of the four forms is accepted for any value, not only the shortest.
  Decoded<std::uint64_t> u64() {
    auto first = byte();
    if (!first) return std::unexpected(first.error());
    switch (*first) {
      case MARK_U16:
        return little_endian(2);
      case MARK_U32:
        return little_endian(4);
      case MARK_U64:
        return little_endian(8);
      case 0xFE:
      case 0xFF:
        return refused(*first);
      default:
        return *first;
    }
  }

  // A 0xFB or 0xFC value holds at most 32 bits, so the cast below loses nothing.
  Decoded<std::uint32_t> u32() {
    auto first = byte();
    if (!first) return std::unexpected(first.error());
    switch (*first) {
      case MARK_U16:
      case MARK_U32: {
        auto value = little_endian(*first == MARK_U16 ? 2 : 4);
        if (!value) return std::unexpected(value.error());
        return static_cast<std::uint32_t>(*value);
      }
      case MARK_U64:  // refused whatever value would follow
      case 0xFE:
      case 0xFF:
        return refused(*first);
      default:
        return *first;
    }
  }

  Decoded<bool> boolean() {
    auto b = byte();
    if (!b) return std::unexpected(b.error());
    // The refused byte is reported in hex, for example a byte 2 gives "0x02".
    if (*b > 1) return fault(DecodeFault::refused_bool, byte_text(*b));
    return *b == 1;
  }

  Decoded<std::string> text() {
    auto length = u64();
    if (!length) return std::unexpected(length.error());
    std::string text;
    // Worked example: a length of 10000 is read as pieces of 4096, 4096 and 1808. A length larger
    // than the data fails with unexpected_end after growing the string by at most one piece past
    // what was read.
    for (std::uint64_t left = *length; left != 0;) {
      std::size_t piece = left < NAME_PIECE ? static_cast<std::size_t>(left) : NAME_PIECE;
      std::size_t at = text.size();
      text.resize(at + piece);
      if (auto got = bytes(std::as_writable_bytes(std::span(text.data() + at, piece))); !got) {
        return std::unexpected(got.error());
      }
      left -= piece;
    }
    // Validation runs only once the whole name is in memory, so a truncated name reports
    // unexpected_end rather than invalid_utf8.
    if (!is_valid_utf8(text)) return fault(DecodeFault::invalid_utf8, "");
    return text;
  }

 private:
  // "0x%02X" needs five bytes with its terminator, which fits the eight-byte buffer.
  static std::string byte_text(std::uint8_t b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    return hex;
  }
  static std::unexpected<DecodeError> refused(std::uint8_t first) {
    return fault(DecodeFault::refused_integer, byte_text(first));
  }

  fs::Reader& in_;
};

// The count is not used to reserve space; the list grows one read pair at a time. Each offset is
// read as a u64 and each size as a u32.
Decoded<std::vector<FerrowMegaEntryOffset>> read_offsets(BodyReader& in) {
  auto count = in.u64();
  if (!count) return std::unexpected(count.error());
  std::vector<FerrowMegaEntryOffset> list;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto offset = in.u64();
    if (!offset) return std::unexpected(offset.error());
    auto size = in.u32();
    if (!size) return std::unexpected(size.error());
    list.push_back({*offset, *size});
  }
  return list;
}

// Reads the fields in BodyWriter::mip's order. A mip is returned only once all four offset lists
// have been read.
Decoded<FerrowMegaEntryMip> read_mip(BodyReader& in) {
  FerrowMegaEntryMip mip;
  for (std::uint32_t* field : {&mip.tile_source, &mip.tile_x, &mip.tile_y, &mip.tile_width, &mip.tile_height}) {
    auto value = in.u32();
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  auto compressed = in.boolean();
  if (!compressed) return std::unexpected(compressed.error());
  mip.tile_compressed = *compressed;
  for (auto* list : {&mip.diffuse_offsets, &mip.specular_offsets, &mip.lightmap_offsets, &mip.colormask_offsets}) {
    auto read = read_offsets(in);
    if (!read) return std::unexpected(read.error());
    *list = std::move(*read);
  }
  return mip;
}

}  // namespace

// The return after the switch covers a fault value outside the enumerators.
std::string DecodeError::description() const {
  switch (fault) {
    case DecodeFault::unexpected_end:
      return "project data ends early";
    case DecodeFault::refused_integer:
      return "refused integer marker " + detail;
    case DecodeFault::refused_bool:
      return "refused bool byte " + detail;
    case DecodeFault::invalid_utf8:
      return "name is not valid UTF-8";
    case DecodeFault::read_failed:
      return "reading project data failed: " + detail;
  }
  return "undecodable project data";
}

std::string EncodeError::description() const { return "writing project data failed: " + fs::describe(write_error); }

// Entries go out in the map's iteration order, so two saves of an equal map may differ byte for
// byte while decoding to the same map.
std::expected<void, EncodeError> encode_entries(const FerrowMegaEntries& entries, fs::Writer& out) {
  BodyWriter writer(out);
  if (auto put = writer.integer(entries.size()); !put) return put;
  for (const auto& [name, entry] : entries) {
    if (auto put = writer.text(name); !put) return put;
    if (auto put = writer.integer(entry.tile_mips.size()); !put) return put;
    for (const auto& mip : entry.tile_mips) {
      if (auto put = writer.mip(mip); !put) return put;
    }
  }
  return {};
}

// A fault in any entry discards the entries already decoded.
std::expected<FerrowMegaEntries, DecodeError> decode_entries(fs::Reader& in) {
  BodyReader reader(in);
  auto count = reader.u64();
  if (!count) return std::unexpected(count.error());
  FerrowMegaEntries entries;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto name = reader.text();
    if (!name) return std::unexpected(name.error());
    auto mips = reader.u64();
    if (!mips) return std::unexpected(mips.error());
    FerrowMegaEntry entry;
    for (std::uint64_t m = 0; m < *mips; ++m) {
      auto mip = read_mip(reader);
      if (!mip) return std::unexpected(mip.error());
      entry.tile_mips.push_back(std::move(*mip));
    }
    entries.insert_or_assign(std::move(*name), std::move(entry));
  }
  return entries;
}

// Reads a bare offset list, in the same form as one of a mip's four lists.
std::expected<std::vector<FerrowMegaEntryOffset>, DecodeError> decode_offsets(fs::Reader& in) {
  BodyReader reader(in);
  return read_offsets(reader);
}

// The description keeps the stream's error text after "writing project data failed: ".
Error encode_error_to_io(const EncodeError& error) {
  return Error::wrapping(ErrorKind::out_of_memory, error.description());
}

Error decode_error_to_io(const DecodeError& error) {
  return Error::wrapping(ErrorKind::invalid_data, error.description());
}

}  // namespace tarvo
