/*
 * Tests the codec for a project's entry body: encode_entries writes the entry map as counts, UTF-8
 * names, records and offset lists, and decode_entries reads it back through a MemoryReader,
 * reporting a DecodeFault when it refuses a body. Integers take a variable form: one byte up to
 * 250, or a 0xFB, 0xFC or 0xFD marker followed by 2, 4 or 8 little-endian bytes. The helpers turn
 * hex strings into bytes and back, so each expectation reads like the format. The last test checks
 * how write and decode errors become io Errors.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <tarvo/fs_buffer.hpp>
#include <tarvo/mega/body.hpp>

#include "body_bytes.hpp"
#include "records_fixture.hpp"

namespace tarvo {
namespace {

using testing::hex_bytes;
using testing::record;
using testing::to_hex;
using testing::worked_example;

std::string encode_hex(const FerrowMegaEntries& entries) {
  fs::MemoryWriter out;
  EXPECT_TRUE(encode_entries(entries, out));
  return to_hex(out.bytes());
}

std::expected<FerrowMegaEntries, DecodeError> decode_hex(std::string_view hex) {
  auto bytes = hex_bytes(hex);
  fs::MemoryReader in(bytes);
  return decode_entries(in);
}

TEST(BodyEncoding, WorkedExample) {
  // Traced: 01 entry, 01 6D names "m", 01 record, 01 02 04 are source, x and y, FB E0 01 is 480
  // for width and height, 01 is the compressed flag, 01 is one diffuse element at offset 00 with
  // size FB 28 23 (9000), then three empty lists. An empty map is just its 00 count.
  EXPECT_EQ(encode_hex(worked_example()), "01 01 6D 01 01 02 04 FB E0 01 FB E0 01 01 01 00 FB 28 23 00 00 00");
  EXPECT_EQ(encode_hex({}), "00");
}

// The writer always takes the shortest of the four integer forms.
TEST(BodyEncoding, IntegerFormsAtTheirLimits) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "00"},
      {250, "FA"},
      {251, "FB FB 00"},
      {65535, "FB FF FF"},
      {65536, "FC 00 00 01 00"},
      {4294967295, "FC FF FF FF FF"},
      {4294967296, "FD 00 00 00 00 01 00 00 00"},
      {std::numeric_limits<std::uint64_t>::max(), "FD FF FF FF FF FF FF FF FF"},
  };
  for (const auto& [value, form] : cases) {
    FerrowMegaEntryMip mip;
    mip.diffuse_offsets = {{value, 0}};
    // entry count, name "m", record count, five zero numbers, flag, one diffuse element.
    const std::string expected = "01 01 6D 01 00 00 00 00 00 00 01 " + form + " 00 00 00 00";
    EXPECT_EQ(encode_hex({{"m", FerrowMegaEntry{{mip}}}}), expected) << value;
  }
  FerrowMegaEntryMip wide = record(0, 0, 0, 4294967295, 0, false);
  // The width is the fourth number after source, x and y, and the largest 32-bit value takes the
  // four-byte form.
  EXPECT_EQ(encode_hex({{"m", FerrowMegaEntry{{wide}}}}), "01 01 6D 01 00 00 00 FC FF FF FF FF 00 00 00 00 00 00");
}

// One record whose width, first diffuse offset and size are given in raw form.
std::string body_with(std::string_view width, std::string_view offset, std::string_view size) {
  // Fixed fields are source 1, x 2, y 4, height 0 and flag 0; after the single diffuse element,
  // three empty lists follow.
  return "01 01 6D 01 01 02 04 " + std::string(width) + " 00 00 01 " + std::string(offset) + " " + std::string(size) +
         " 00 00 00";
}

TEST(BodyDecoding, IntegerFormsThatAreReadOrRefused) {
  struct Case {
    std::string body;
    std::optional<std::uint64_t> offset;  // the decoded offset, or nothing when refused
    DecodeFault fault = DecodeFault::unexpected_end;
  };
  // Longer forms than needed are still read (FB 05 00 is 5). The 0xFD form is accepted only for
  // the 64-bit offset and refused for the 32-bit size and width. FE and FF are always refused. The
  // last body stops inside the record.
  const Case cases[] = {
      {body_with("00", "FB 05 00", "00"), 5},
      {body_with("00", "FC 05 00 00 00", "00"), 5},
      {body_with("00", "FD 05 00 00 00 00 00 00 00", "00"), 5},  // 0xFD is fine in a 64-bit field
      {body_with("00", "FD FF FF FF FF FF FF FF FF", "00"), std::numeric_limits<std::uint64_t>::max()},
      {body_with("00", "00", "FD 05 00 00 00 00 00 00 00"), std::nullopt, DecodeFault::refused_integer},
      {body_with("FD 01 00 00 00 00 00 00 00", "00", "00"), std::nullopt, DecodeFault::refused_integer},
      {body_with("00", "00", "FC FF FF FF FF"), 0},
      {body_with("00", "FE", "00"), std::nullopt, DecodeFault::refused_integer},
      {body_with("00", "FF", "00"), std::nullopt, DecodeFault::refused_integer},
      {body_with("FE", "00", "00"), std::nullopt, DecodeFault::refused_integer},
      {"01 01 6D 01 01 02 04 00 00 00 01 FB 05", std::nullopt, DecodeFault::unexpected_end},
  };
  for (const auto& c : cases) {
    auto decoded = decode_hex(c.body);
    if (!c.offset) {
      ASSERT_FALSE(decoded) << c.body;
      EXPECT_EQ(decoded.error().fault, c.fault) << c.body;
    } else {
      ASSERT_TRUE(decoded) << c.body << ": " << decoded.error().description();
      EXPECT_EQ(decoded->at("m").tile_mips.at(0).diffuse_offsets.at(0).offset, *c.offset);
    }
  }
  auto widest = decode_hex(body_with("FC FF FF FF FF", "00", "FC FF FF FF FF"));
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->at("m").tile_mips[0].tile_width, 4294967295u);
  EXPECT_EQ(widest->at("m").tile_mips[0].diffuse_offsets[0].size, 4294967295u);
}

// Damaged bodies end in the decoder's error without reserving memory for what they announce.
TEST(BodyDecoding, DamagedBodiesAreRefused) {
  // Each count or length here claims far more than the body holds: an entry count, a record count,
  // a name length, or a diffuse list of 2^64-1 elements. Each must end in unexpected_end.
  const std::pair<std::string, DecodeFault> cases[] = {
      {"", DecodeFault::unexpected_end},
      {"01 01 6D 01 01 02 04 00 00 02 00 00 00 00", DecodeFault::refused_bool},
      {"01 02 C3 28 00", DecodeFault::invalid_utf8},
      {"01 03 ED A0 80 00", DecodeFault::invalid_utf8},  // an encoded surrogate
      {"01 02 C3", DecodeFault::unexpected_end},
      {"01 FD FF FF FF FF FF FF FF 7F 41 42", DecodeFault::unexpected_end},  // an 8 EiB name
      {"FD FF FF FF FF FF FF FF FF 01 6D 00", DecodeFault::unexpected_end},  // 2^64-1 entries
      {"01 01 6D FD FF FF FF FF FF FF FF FF", DecodeFault::unexpected_end},  // 2^64-1 records
      {"01 01 6D 01 00 00 00 00 00 00 FD FF FF FF FF FF FF FF FF 00 00", DecodeFault::unexpected_end},
  };
  for (const auto& [body, fault] : cases) {
    auto decoded = decode_hex(body);
    ASSERT_FALSE(decoded) << body;
    EXPECT_EQ(decoded.error().fault, fault) << body;
    EXPECT_FALSE(decoded.error().description().empty());
  }
}

TEST(BodyDecoding, LaterDuplicateWinsAndTrailingBytesStayUnread) {
  // Two entries named "m": the first with one record, the second with none; then junk.
  auto bytes = hex_bytes("02 01 6D 01 01 02 04 00 00 00 00 00 00 00 01 6D 00 AA BB");
  fs::MemoryReader in(bytes);
  auto decoded = decode_entries(in);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1u);
  EXPECT_TRUE(decoded->at("m").tile_mips.empty());
  EXPECT_EQ(in.remaining(), 2u);
}

TEST(BodyDecoding, OffsetListsOnTheirOwn) {
  // A count of 02, then {0, 1}, then FB 00 01 (256) with size 05.
  auto bytes = hex_bytes("02 00 01 FB 00 01 05");
  fs::MemoryReader in(bytes);
  auto list = decode_offsets(in);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<FerrowMegaEntryOffset>{{0, 1}, {256, 5}}));
}

TEST(BodyEncoding, RoundTripsEveryField) {
  // The values sit on form limits: 250 is the last one-byte value, 251 the first FB, 65536 the
  // first FC, and 4294967296 the first FD.
  FerrowMegaEntryMip a = record(1, 250, 251, 65536, 4294967295, true);
  a.diffuse_offsets = {{0, 9000}, {16, 1}};
  a.specular_offsets = {{4294967296, 16384}};
  a.lightmap_offsets = {{std::numeric_limits<std::uint64_t>::max(), 0}};
  a.colormask_offsets = {{65535, 65535}};
  FerrowMegaEntryMip b = record(1, 0, 0, 120, 120, false);
  const FerrowMegaEntries entries = {
      {"m", FerrowMegaEntry{{a, b}}},
      {"ünïcödé 名前", FerrowMegaEntry{{b}}},
      {"", FerrowMegaEntry{}},
      {std::string(300, 'n'), FerrowMegaEntry{{a}}},  // a name length past the one-byte form
  };
  fs::MemoryWriter out;
  ASSERT_TRUE(encode_entries(entries, out));
  fs::MemoryReader in(out.bytes());
  auto decoded = decode_entries(in);
  ASSERT_TRUE(decoded) << decoded.error().description();
  EXPECT_EQ(*decoded, entries);
  // Decoding must use up exactly what was encoded.
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(BodyEncoding, WriteFailureBecomesAWrappedOutOfMemoryError) {
  struct FullDisk final : fs::Writer {
    int left = 5;
    fs::Result<std::size_t> write(std::span<const std::byte> data) override {
      // With left at 5, the first five writes succeed and the sixth fails with ENOSPC.
      if (left-- == 0) return std::unexpected(fs::os_error(ENOSPC));
      return data.size();
    }
  } out;
  auto put = encode_entries(worked_example(), out);
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().write_error, fs::os_error(ENOSPC));
  // The encode error keeps the os error, and the conversion turns it into a wrapped out_of_memory
  // Error whose text carries the os error code.
  Error io = encode_error_to_io(put.error());
  EXPECT_EQ(io.kind(), ErrorKind::out_of_memory);
  EXPECT_TRUE(io.is_wrapped());
  EXPECT_NE(io.display().find("(os error 28)"), std::string::npos) << io.display();

  // A decode error becomes invalid_data, and its text joins the fault with its detail.
  Error bad = decode_error_to_io(DecodeError{DecodeFault::refused_bool, "0x02"});
  EXPECT_EQ(bad.kind(), ErrorKind::invalid_data);
  EXPECT_EQ(bad.display(), "refused bool byte 0x02");
}

}  // namespace
}  // namespace tarvo
