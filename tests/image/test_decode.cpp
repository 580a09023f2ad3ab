/*
 * Tests decode_png and read_image against PNGs built in memory by the test writer. The cases cover
 * every colour type and depth, converted to 8-bit RGBA, with 16-bit samples kept intact.
 * Interlaced images must decode the same as plain ones, and image data split across chunks or
 * larger than the chunk limit must decode. Truncation and checksum damage must be reported as
 * format errors, and memory limits must be enforced before allocating. read_image must choose its
 * decoder by file extension and report open failures with the system's error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "png_writer.hpp"
#include "tarvo/fs.hpp"
#include "tarvo/image.hpp"
#include "temp_dir.hpp"

namespace tarvo::image {
namespace {

using test::PngPicture;

struct LayoutCase {
  const char* name;
  PngPicture picture;
  // This is what the decoded image reports, which can differ from the source: a tRNS key adds an
  // alpha channel, and a palette decodes to 8-bit RGB or RGBA.
  int channels;
  int bit_depth;
  std::vector<Rgba8> texels;  // the first row, as 8-bit RGBA
};

// Builds a one-row picture; samples must hold width * channels values, or encode_png throws.
PngPicture picture(std::uint32_t width, std::uint8_t depth, std::uint8_t color_type,
                   std::vector<std::uint16_t> samples) {
  PngPicture s;
  s.width = width;
  s.height = 1;
  s.bit_depth = depth;
  s.color_type = color_type;
  s.samples = std::move(samples);
  return s;
}

PngPicture with(PngPicture s, std::vector<std::uint8_t> palette, std::vector<std::uint8_t> trns) {
  s.palette = std::move(palette);
  s.trns = std::move(trns);
  return s;
}

std::vector<LayoutCase> layout_cases() {
  // A 2-bit gray value of 1 widens to 85 (1 * 255 / 3). 16-bit values map to the nearest 8-bit
  // one: 128 / 257 ≈ 0.498 gives 0, 129 gives 1, and 32896 gives 128. The key 0x012c is 300, so
  // only that texel turns transparent. In the RGB key {1,0,2,0,3,0}, that is 256, 512, 768, the
  // blue of 769 differs, so the second texel stays opaque. Palette entry 0 takes alpha 99 from
  // tRNS, while entry 1 lies past tRNS and stays opaque.
  return {
      {"gray8", picture(2, 8, 0, {7, 200}), 1, 8, {{7, 7, 7, 255}, {200, 200, 200, 255}}},
      {"gray2 widened",
       picture(4, 2, 0, {0, 1, 2, 3}),
       1,
       8,
       {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
      {"gray16 nearest 8-bit",
       picture(4, 16, 0, {128, 129, 32896, 65535}),
       1,
       16,
       {{0, 0, 0, 255}, {1, 1, 1, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}},
      {"gray8 with key", with(picture(2, 8, 0, {9, 10}), {}, {0, 9}), 2, 8, {{9, 9, 9, 0}, {10, 10, 10, 255}}},
      {"gray16 with key",
       with(picture(2, 16, 0, {300, 65535}), {}, {0x01, 0x2c}),
       2,
       16,
       {{1, 1, 1, 0}, {255, 255, 255, 255}}},
      {"gray alpha8", picture(1, 8, 4, {50, 60}), 2, 8, {{50, 50, 50, 60}}},
      {"rgb8 without alpha", picture(1, 8, 2, {1, 2, 3}), 3, 8, {{1, 2, 3, 255}}},
      {"rgb16 with key",
       with(picture(2, 16, 2, {256, 512, 768, 256, 512, 769}), {}, {1, 0, 2, 0, 3, 0}),
       4,
       16,
       {{1, 2, 3, 0}, {1, 2, 3, 255}}},
      {"palette4",
       with(picture(2, 4, 3, {1, 0}), {10, 20, 30, 40, 50, 60}, {}),
       3,
       8,
       {{40, 50, 60, 255}, {10, 20, 30, 255}}},
      {"palette1 with alpha",
       with(picture(2, 1, 3, {0, 1}), {10, 20, 30, 40, 50, 60}, {99}),
       4,
       8,
       {{10, 20, 30, 99}, {40, 50, 60, 255}}},
      {"rgba16", picture(1, 16, 6, {128, 129, 32896, 65535}), 4, 16, {{0, 1, 128, 255}}},
      {"rgba8", picture(1, 8, 6, {1, 2, 3, 4}), 4, 8, {{1, 2, 3, 4}}},
  };
}

TEST(DecodePng, ExpandsEveryLayoutAndConvertsTexelsToRgba8) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    const auto image = decode_png(test::encode_png(c.picture));
    ASSERT_TRUE(image.has_value()) << image.error().text;
    EXPECT_EQ(image->channels(), c.channels);
    EXPECT_EQ(image->bit_depth(), c.bit_depth);
    ASSERT_EQ(image->width(), c.texels.size());
    // Only row 0 is checked, because every picture here is one row high.
    for (std::uint32_t x = 0; x < image->width(); ++x) EXPECT_EQ(image->rgba8(x, 0), c.texels[x]) << "x " << x;
  }
}

TEST(DecodePng, KeepsSixteenBitSamples) {
  const auto image = decode_png(test::encode_png(picture(3, 16, 0, {1, 0x1234, 65535})));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->sample(0, 0, 0), 1);
  EXPECT_EQ(image->sample(1, 0, 0), 0x1234);
  EXPECT_EQ(image->sample(2, 0, 0), 65535);
}

TEST(DecodePng, InterlacedEqualsProgressive) {
  // 13 x 11 leaves every Adam7 pass partly filled.
  PngPicture plain = test::rgba8_picture(13, 11, [](auto x, auto y, int c) { return (x * 31 + y * 17 + c * 5) % 256; });
  PngPicture interlaced = plain;
  interlaced.interlaced = true;
  const auto a = decode_png(test::encode_png(plain));
  const auto b = decode_png(test::encode_png(interlaced));
  ASSERT_TRUE(a.has_value() && b.has_value());
  // The whole sample buffer is compared, so deinterlacing must place every pass's texels exactly.
  EXPECT_TRUE(std::ranges::equal(a->samples8(), b->samples8()));
}

TEST(DecodePng, ImageDataSplitOverManyChunksAndLargerThanTheChunkLimit) {
  PngPicture s = test::rgba8_picture(64, 64, [](auto x, auto y, int c) { return (x ^ y) + c; });
  // Seven-byte chunks cut the zlib stream into many pieces, which the decoder must join into one
  // stream.
  s.idat_chunk_bytes = 7;
  EXPECT_TRUE(decode_png(test::encode_png(s)).has_value());
  // One image-data chunk of about 256 KiB, beyond the chunk limit of a 1 MiB budget: the limit
  // holds ancillary chunks only, image data streams through.
  PngPicture noise = test::rgba8_picture(
      256, 256, [](auto x, auto y, int c) { return (x * 7919u + y * 104729u + c * 31u) * 2654435761u >> 24; });
  // The limit passed here is 1 << 20, that is 1 MiB.
  EXPECT_TRUE(decode_png(test::encode_png(noise), 1 << 20).has_value());
}

constexpr const char* kFormatError = "Format error decoding PNG: ";

TEST(DecodePng, EveryTruncationIsAFormatError) {
  PngPicture s = test::rgba8_picture(9, 9, [](auto x, auto y, int c) { return x * y + c; });
  s.interlaced = true;
  const std::vector<std::uint8_t> png = test::encode_png(s);
  // spng lets the end chunk's own checksum be missing; every earlier cut must fail.
  for (std::size_t length = 0; length + 4 < png.size(); ++length) {
    // Each prefix is decoded, from the empty input up to all but the final checksum.
    const auto image = decode_png({png.data(), length});
    ASSERT_FALSE(image.has_value()) << length;
    // The kind must be decoding, not memory_limit or io.
    EXPECT_EQ(image.error().kind, ErrorKind::decoding);
    EXPECT_TRUE(image.error().text.starts_with(kFormatError)) << image.error().text;
  }
}

TEST(DecodePng, EveryChecksumIsChecked) {
  PngPicture s = test::rgba8_picture(4, 4, [](auto x, auto, int) { return x; });
  s.trns.clear();
  // The payload is keyword "k", a NUL separator and text "v", so an ancillary chunk's checksum is
  // checked too.
  s.extra_chunks.push_back({"tEXt", {'k', 0, 'v'}});
  const std::vector<std::uint8_t> png = test::encode_png(s);
  std::size_t at = 8;  // walk the chunks and damage the last byte of each one's checksum
  while (at < png.size()) {
    // The length is the chunk's first four bytes, big-endian. The checksum follows 4 length bytes,
    // 4 type bytes and length data bytes, so its last byte is at at + 8 + length + 3. For IEND,
    // with length 0, that is at + 11.
    const std::uint32_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    std::vector<std::uint8_t> damaged = png;
    damaged[at + 8 + length + 3] ^= 1;
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    const auto image = decode_png(damaged);
    ASSERT_FALSE(image.has_value()) << type;
    EXPECT_TRUE(image.error().text.starts_with(kFormatError)) << type << ": " << image.error().text;
    at += 12 + length;
  }
}

// Builds a well-formed stream that claims any size, with a four-byte IDAT payload, so only the
// size checks can reject it.
std::vector<std::uint8_t> header_only(std::uint32_t width, std::uint32_t height, std::uint8_t color_type) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  test::append_chunk(png, "IHDR",
                     {std::uint8_t(width >> 24), std::uint8_t(width >> 16), std::uint8_t(width >> 8),
                      std::uint8_t(width), std::uint8_t(height >> 24), std::uint8_t(height >> 16),
                      std::uint8_t(height >> 8), std::uint8_t(height), 8, color_type, 0, 0, 0});
  test::append_chunk(png, "IDAT", {0x78, 0x9c, 0x03, 0x00});
  test::append_chunk(png, "IEND", {});
  return png;
}

TEST(DecodePng, RefusesWhatWouldPassTheMemoryLimitBeforeReservingIt) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> png;
    std::size_t limit;
  };
  // 12000 * 12000 * 4 = 576,000,000 bytes, about 549 MiB.
  const Case cases[] = {
      {"RGBA 12000 x 12000 (549 MB)", header_only(12000, 12000, 6), kDecodeMemoryLimit},
      {"gray, a side beyond the limit", header_only(0x7fffffff, 1, 0), kDecodeMemoryLimit},
      {"largest sides the format allows", header_only(0x7fffffff, 0x7fffffff, 6), kDecodeMemoryLimit},
      // 16 bytes of image fit, the decoder's own working memory does not.
      {"decoder's working memory counts", test::encode_png(picture(4, 8, 6, std::vector<std::uint16_t>(16, 1))), 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode_png(c.png, c.limit);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().kind, ErrorKind::memory_limit);
    EXPECT_EQ(image.error().text, "Memory limit exceeded");
  }
}

TEST(DecodePng, AncillaryChunksBeyondTheLimitAreRefused) {
  PngPicture s = picture(1, 8, 0, {5});
  // A 256 KiB tEXt payload with a NUL at index 1 decodes under the default limit but must be
  // refused under a 1 MiB budget.
  std::vector<std::uint8_t> text(256 << 10, 'x');
  text[1] = 0;
  s.extra_chunks.push_back({"tEXt", text});
  EXPECT_TRUE(decode_png(test::encode_png(s)).has_value());
  const auto image = decode_png(test::encode_png(s), 1 << 20);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().text, "Memory limit exceeded");
}

TEST(ReadImage, ChoosesTheDecoderByExtensionAlone) {
  test::TempDir dir;
  const std::vector<std::uint8_t> png = test::encode_png(picture(1, 8, 0, {42}));
  // Sixteen bytes with a GIF signature are saved under a .png name, so decoding is attempted and
  // must fail as a PNG format error.
  const std::vector<std::uint8_t> not_png{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* file;
    const std::vector<std::uint8_t>& bytes;
    const char* error;  // nullptr: decodes
  };
  // Extension matching ignores case and looks only after the last dot. ".png" counts as having no
  // extension, and "i." as having an empty one.
  const Case cases[] = {
      {"a.png", png, nullptr},
      {"b.PNG", png, nullptr},
      {"c.aPnG", png, nullptr},
      {"d.tar.png", png, nullptr},
      {"e.jpg", png, "The image format JPEG is not supported"},
      {"f.TIFF", png, "The image format TIFF is not supported"},
      {"g", png, "The image format could not be determined"},
      {".png", png, "The image format could not be determined"},
      {"h.Pngx", png, "The file extension Pngx was not recognized as an image format"},
      {"i.", png, "The file extension  was not recognized as an image format"},
      {"j.png", not_png, "Format error decoding PNG: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::write_file(dir / c.file, c.bytes);
    const auto image = read_image(dir / c.file);
    if (!c.error) {
      ASSERT_TRUE(image.has_value()) << image.error().text;
      EXPECT_EQ(image->rgba8(0, 0), (Rgba8{42, 42, 42, 255}));
    } else {
      ASSERT_FALSE(image.has_value());
      EXPECT_TRUE(image.error().text.starts_with(c.error)) << image.error().text;
      // Every error text must be longer than the format-error prefix, so even the PNG failure
      // carries detail after it.
      EXPECT_GT(image.error().text.size(), std::string(kFormatError).size());
    }
  }
}

TEST(ReadImage, FileThatCannotBeOpenedGivesTheSystemsError) {
  test::TempDir dir;
  const auto image = read_image(dir / "missing.png");
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().kind, ErrorKind::io);
  // A missing file is code 2 on both systems; the text is the system's own.
  EXPECT_EQ(image.error().file_error, fs::os_error(2));
  // file_error compares equal both to the raw system code and to the portable errc value.
  EXPECT_EQ(image.error().file_error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(image.error().text, fs::describe(fs::os_error(2)));
}

}  // namespace
}  // namespace tarvo::image
