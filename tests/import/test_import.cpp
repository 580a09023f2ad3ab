/*
 * Checks texture import end to end: each test writes a PNG built by the test helpers into a
 * temporary folder, calls import_texture with the size the caller expects, and inspects the level
 * lists of tiles, the percentages passed to the progress callback and the error returned. Levels
 * halve at each step and are cut into tiles of 120 by 120 source texels, each expected to hold
 * TILE_BYTES of 16-byte compressed blocks in rows of 32. A tile's border must repeat its own edge,
 * not its neighbour's. Failures must return their error with no progress reported, and BC3 and BC7
 * slots differ in how alpha comes through.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <tarvo/fs.hpp>
#include <tarvo/texcomp.hpp>
#include <vector>

#include "mega.hpp"
#include "png_writer.hpp"
#include "temp_dir.hpp"

namespace tarvo {
namespace {

using test::PngPicture;

// Colour that differs in every column and every row, alpha varying too.
PngPicture art(std::uint32_t width, std::uint32_t height) {
  return test::rgba8_picture(width, height, [](std::uint32_t x, std::uint32_t y, int c) {
    switch (c) {
      case 0:
        return x % 256;
      case 1:
        return (y * 3) % 256;
      case 2:
        return (x * 7 + y * 5) % 256;
      default:
        return (x + 2 * y) % 256;
    }
  });
}

// The import's result together with every percentage the callback received, in call order.
struct Imported {
  Result<std::vector<TileList>> levels;
  std::vector<float> progress;
};

// Runs the import with a progress callback and collects what it reported.
Imported import_with_progress(std::uint32_t width, std::uint32_t height, const std::filesystem::path& path,
                              bool use_bc7, std::uint32_t remaining_work) {
  // The callback appends to this local while import_texture runs; it is moved into out only after
  // the call returns, since out's own member cannot be captured before out exists.
  std::vector<float> progress;
  Imported out{import_texture(width, height, path, use_bc7, remaining_work,
                              [&progress](float percent) { progress.push_back(percent); }),
               {}};
  out.progress = std::move(progress);
  return out;
}

std::filesystem::path write_png(const test::TempDir& dir, const std::string& name, const PngPicture& picture) {
  test::write_file(dir / name, test::encode_png(picture));
  return dir / name;
}

// Tiles of one 120x120 image, without a progress callback.
TileList single_tile_import(const std::filesystem::path& path, bool use_bc7 = false) {
  // A remaining work of 1 makes the single tile of a 120x120 image report 100 percent.
  auto levels = import_texture(120, 120, path, use_bc7, 1, nullptr);
  EXPECT_TRUE(levels.has_value()) << levels.error().display();
  // Falls back to an empty list when the import fails or yields other than one level, so a
  // comparison then fails cleanly instead of dereferencing an error.
  return levels && levels->size() == 1 ? levels->front() : TileList{};
}

TEST(ImportTexture, CutsLevelsIntoTilesAndReportsEachTile) {
  struct Case {
    const char* file;
    std::uint32_t width, height, remaining_work;
    std::vector<std::size_t> tiles_per_level;
  };
  // 240x240 gives 4 tiles at level 0 and 1 at the 120x120 level 1; 240x120 stops after one level
  // because the next, 120x60, is not a whole number of tiles; 119x500 is under one tile and yields
  // no levels, yet still succeeds.
  const Case cases[] = {
      {"one.png", 120, 120, 1, {1}},
      {"two_levels.png", 240, 240, 5, {4, 1}},
      {"next_would_be_120x60.png", 240, 120, 4, {2}},
      {"wide.PNG", 480, 240, 20, {8, 2}},
      {"too_small.png", 119, 500, 3, {}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Imported imported = import_with_progress(c.width, c.height, write_png(dir, c.file, art(c.width, c.height)),
                                                   false, c.remaining_work);
    ASSERT_TRUE(imported.levels.has_value()) << imported.levels.error().display();
    std::vector<std::size_t> tiles_per_level;
    std::size_t tiles = 0;
    for (const TileList& level : *imported.levels) {
      tiles_per_level.push_back(level.size());
      tiles += level.size();
      for (const Tile& tile : level) EXPECT_EQ(tile.size(), TILE_BYTES);
    }
    EXPECT_EQ(tiles_per_level, c.tiles_per_level);
    // Progress counts this call's tiles over all levels against the given denominator.
    ASSERT_EQ(imported.progress.size(), tiles);
    // Each tile adds one to the count, so with remaining work 20 the 10 tiles of wide.PNG report
    // 5, 10, ..., 50 and never reach 100.
    for (std::size_t i = 0; i < tiles; ++i)
      EXPECT_NEAR(imported.progress[i], 100.0 * (i + 1) / c.remaining_work, 1e-4) << i;
  }
}

TEST(ImportTexture, TilesStandRowByRow) {
  // Each quadrant of 240x240 one colour: tile r * 2 + c must equal the tile of that colour alone.
  const std::array<std::array<std::uint16_t, 4>, 4> colours{
      {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}, {90, 90, 90, 30}}};
  test::TempDir dir;
  // The index (y / 120) * 2 + x / 120 numbers the quadrants row by row: top left 0, top right 1,
  // bottom left 2, bottom right 3.
  const auto quadrants = test::rgba8_picture(
      240, 240, [&](std::uint32_t x, std::uint32_t y, int c) { return colours[(y / 120) * 2 + x / 120][c]; });
  const auto levels = import_texture(240, 240, write_png(dir, "q.png", quadrants), false, 5, nullptr);
  ASSERT_TRUE(levels.has_value());
  ASSERT_EQ(levels->at(0).size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto alone =
        test::rgba8_picture(120, 120, [&](std::uint32_t, std::uint32_t, int c) { return colours[i][c]; });
    // Each quadrant is one flat colour, so tile i equals the lone import only if it covers
    // quadrant i; alone.png is rewritten for each colour.
    EXPECT_EQ(TileList{levels->at(0)[i]}, single_tile_import(write_png(dir, "alone.png", alone))) << "tile " << i;
  }
}

TEST(ImportTexture, LastTileOfTheLastImportReportsExactlyOneHundred) {
  test::TempDir dir;
  const Imported imported = import_with_progress(240, 240, write_png(dir, "a.png", art(240, 240)), false, 5);
  ASSERT_FALSE(imported.progress.empty());
  // Exact equality, not a tolerance: with 5 given and 5 tiles made, the last report must be 100
  // itself.
  EXPECT_EQ(imported.progress.back(), 100.0f);
}

std::vector<std::uint8_t> header_only_png(std::uint32_t side) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto b = [&](int shift) { return static_cast<std::uint8_t>(side >> shift); };
  // The IHDR data as the PNG format lays it out: width and height both side, big-endian, then bit
  // depth 8, colour type 6 (RGBA) and zero compression, filter and interlace methods; no image
  // data follows.
  test::append_chunk(png, "IHDR", {b(24), b(16), b(8), b(0), b(24), b(16), b(8), b(0), 8, 6, 0, 0, 0});
  test::append_chunk(png, "IEND", {});
  return png;
}

TEST(ImportTexture, FailuresGiveTheirErrorBeforeAnyTile) {
  test::TempDir dir;
  test::write_file(dir / "not_png.png", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // The header alone claims 12000x12000, at four 8-bit samples 576000000 bytes; the file holds no
  // image data, so the expected memory-limit error must come from the header's size.
  test::write_file(dir / "huge.png", header_only_png(12000));
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::uint32_t width, height;
    ErrorKind kind;
    std::string display;  // a trailing '*' matches any rest
  };
  // The PNG named .jpg is refused as JPEG, so the format follows the extension, not the content;
  // the swapped 119x500 file is refused for its size rather than yielding the empty success of an
  // image under one tile.
  const Case cases[] = {
      {"size differs", write_png(dir, "a.png", art(120, 120)), 240, 120, ErrorKind::invalid_data, "Bad image size!"},
      {"size differs, small", write_png(dir, "b.png", art(119, 500)), 500, 119, ErrorKind::invalid_data,
       "Bad image size!"},
      {"PNG named .jpg", write_png(dir, "c.jpg", art(120, 120)), 120, 120, ErrorKind::invalid_data,
       "The image format JPEG is not supported"},
      {"no extension", write_png(dir, "d", art(120, 120)), 120, 120, ErrorKind::invalid_data,
       "The image format could not be determined"},
      {"unknown extension", write_png(dir, "e.pnx", art(120, 120)), 120, 120, ErrorKind::invalid_data,
       "The file extension pnx was not recognized as an image format"},
      {"not a PNG", dir / "not_png.png", 120, 120, ErrorKind::invalid_data, "Format error decoding PNG: *"},
      {"beyond the memory limit", dir / "huge.png", 12000, 12000, ErrorKind::invalid_data, "Memory limit exceeded"},
      {"missing", dir / "missing.png", 120, 120, ErrorKind::system, fs::describe(fs::os_error(2))},
      {"level 1 not a multiple of 120", write_png(dir, "f.png", art(360, 360)), 360, 360, ErrorKind::invalid_data,
       "Bad level size! Level 1 is 180x180, not a whole multiple of 120 on both sides."},
      {"level 0 not a multiple of 120", write_png(dir, "g.png", art(250, 120)), 250, 120, ErrorKind::invalid_data,
       "Bad level size! Level 0 is 250x120, not a whole multiple of 120 on both sides."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Imported imported = import_with_progress(c.width, c.height, c.path, false, 100);
    ASSERT_FALSE(imported.levels.has_value());
    const Error& error = imported.levels.error();
    EXPECT_EQ(error.kind(), c.kind);
    // A trailing '*' turns the expectation into a prefix match, for messages whose end the test
    // does not fix.
    if (c.display.ends_with('*'))
      EXPECT_TRUE(error.display().starts_with(c.display.substr(0, c.display.size() - 1))) << error.display();
    else
      EXPECT_EQ(error.display(), c.display);
    // A failure must come before any tile, so no progress was reported.
    EXPECT_TRUE(imported.progress.empty());
  }
}

PngPicture samples_picture(std::uint8_t depth, std::uint8_t color_type,
                           std::uint16_t (*f)(std::uint32_t, std::uint32_t, int)) {
  PngPicture picture;
  picture.width = picture.height = 120;
  picture.bit_depth = depth;
  picture.color_type = color_type;
  // PNG colour types 0, 2 and 6 are gray, RGB and RGBA; samples are interleaved texel by texel in
  // that channel count.
  const int channels = test::png_channels(color_type);
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 120; ++x)
      for (int c = 0; c < channels; ++c) picture.samples.push_back(f(x, y, c));
  return picture;
}

std::uint16_t gray_of(std::uint32_t x, std::uint32_t y, int) { return static_cast<std::uint16_t>((x * 2 + y) % 256); }
// Used with colour type 6: gray_of ignores the channel, so red, green and blue all get the gray
// level and alpha is 255, what a gray source is expected to become.
std::uint16_t gray_opaque(std::uint32_t x, std::uint32_t y, int c) { return c == 3 ? 255 : gray_of(x, y, c); }
std::uint16_t colour(std::uint32_t x, std::uint32_t y, int c) {
  return static_cast<std::uint16_t>((x * (c + 1) + y * 3) % 256);
}
std::uint16_t colour_opaque(std::uint32_t x, std::uint32_t y, int c) { return c == 3 ? 255 : colour(x, y, c); }
// 16-bit samples and the 8-bit values they must become.
constexpr std::array<std::uint16_t, 4> kWide{128, 129, 32896, 65535};
constexpr std::array<std::uint16_t, 4> kNarrow{0, 1, 128, 255};
// Both pick with the same index, so each 16-bit sample sits exactly where its 8-bit counterpart
// does.
std::uint16_t wide(std::uint32_t x, std::uint32_t y, int c) { return kWide[(x + y / 4 + c) % 4]; }
std::uint16_t narrow(std::uint32_t x, std::uint32_t y, int c) { return kNarrow[(x + y / 4 + c) % 4]; }

TEST(ImportTexture, SamplesBecomeRgba8BeforeCompression) {
  struct Case {
    const char* name;
    PngPicture given, same_as;
  };
  const Case cases[] = {
      {"gray fills red, green and blue", samples_picture(8, 0, gray_of), samples_picture(8, 6, gray_opaque)},
      {"no alpha is opaque", samples_picture(8, 2, colour), samples_picture(8, 6, colour_opaque)},
      {"16-bit to nearest 8-bit", samples_picture(16, 6, wide), samples_picture(8, 6, narrow)},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TileList given = single_tile_import(write_png(dir, "given.png", c.given));
    const TileList expected = single_tile_import(write_png(dir, "expected.png", c.same_as));
    ASSERT_EQ(given.size(), 1u);
    // The tiles must be byte-identical, which holds only if the samples become the same 8-bit RGBA
    // before compression.
    EXPECT_EQ(given, expected);
  }
}

using Block = std::array<std::uint8_t, 16>;
Block block_at(const Tile& tile, int column, int row) {
  Block block;
  // A tile holds 32 blocks per row of 16 bytes each, row-major, so block (column, row) starts at
  // (row * 32 + column) * 16.
  std::copy_n(tile.begin() + (row * 32 + column) * 16, 16, block.begin());
  return block;
}

TEST(ImportTexture, BorderRepeatsTheTilesOwnEdge) {
  // One level that differs in every column (constant down each column) and one that differs in
  // every row, two tiles each, so that a border taken from the neighbouring tile would show. The
  // border is the content scaled to 128 texels, so it lines up with the content only along such
  // a constant direction.
  const auto columns = [](std::uint32_t x, std::uint32_t, int c) { return (x * (c + 1) + c * 50) % 256; };
  const auto rows = [](std::uint32_t, std::uint32_t y, int c) { return (y * (c + 1) + c * 50) % 256; };
  test::TempDir dir;
  const auto by_column =
      import_texture(240, 120, write_png(dir, "c.png", test::rgba8_picture(240, 120, columns)), false, 2, nullptr);
  const auto by_row =
      import_texture(120, 240, write_png(dir, "r.png", test::rgba8_picture(120, 240, rows)), false, 2, nullptr);
  ASSERT_TRUE(by_column.has_value() && by_row.has_value());
  ASSERT_EQ(by_column->at(0).size(), 2u);
  ASSERT_EQ(by_row->at(0).size(), 2u);
  // Blocks are encoded alone, so equal texels give equal blocks: texel columns 0-3 are block
  // column 0, columns 4-7 block column 1, and so on. Block rows 1 to 30 hold the content rows; in
  // the border rows the scaled image stands beside the border columns too.
  for (int t = 0; t < 2; ++t) {
    const Tile& column_tile = by_column->at(0)[t];
    const Tile& row_tile = by_row->at(0)[t];
    for (int i = 1; i < 31; ++i) {
      EXPECT_EQ(block_at(column_tile, 0, i), block_at(column_tile, 1, i)) << "left, tile " << t << ", block row " << i;
      EXPECT_EQ(block_at(column_tile, 31, i), block_at(column_tile, 30, i))
          << "right, tile " << t << ", block row " << i;
      EXPECT_EQ(block_at(row_tile, i, 0), block_at(row_tile, i, 1)) << "top, tile " << t << ", block column " << i;
      EXPECT_EQ(block_at(row_tile, i, 31), block_at(row_tile, i, 30)) << "bottom, tile " << t << ", block column " << i;
    }
    // Neighbouring content blocks must differ, so the equalities above cannot pass merely because
    // the tile is flat.
    EXPECT_NE(block_at(column_tile, 1, 5), block_at(column_tile, 2, 5));
    EXPECT_NE(block_at(row_tile, 5, 1), block_at(row_tile, 5, 2));
  }
}

std::vector<std::uint8_t> alpha_of_every_texel(const TileList& tiles, bool bc7) {
  std::vector<std::uint8_t> alpha;
  for (const Tile& tile : tiles) {
    // Each 16-byte block decodes to 16 texels of 4 bytes, and byte 3 of each is its alpha; both
    // codecs use 16-byte blocks here.
    for (std::size_t at = 0; at < tile.size(); at += 16) {
      std::array<std::uint8_t, 64> rgba;
      if (bc7)
        texcomp::decode_bc7_block(tile.data() + at, rgba.data());
      else
        texcomp::decode_bc3_block(tile.data() + at, rgba.data());
      for (int i = 0; i < 16; ++i) alpha.push_back(rgba[i * 4 + 3]);
    }
  }
  return alpha;
}

TEST(ImportTexture, ColourMaskIsOpaqueOtherSlotsKeepAlpha) {
  test::TempDir dir;
  PngPicture translucent = art(120, 120);
  // Samples are interleaved RGBA, so every fourth one starting at index 3 is an alpha sample, all
  // set to 77.
  for (std::size_t i = 3; i < translucent.samples.size(); i += 4) translucent.samples[i] = 77;
  const auto path = write_png(dir, "a.png", translucent);
  for (TextureSlot slot : TEXTURE_SLOTS) {
    SCOPED_TRACE(std::string(texture_slot_name(slot)));
    const bool bc7 = texture_slot_uses_bc7(slot);
    const std::vector<std::uint8_t> alpha = alpha_of_every_texel(single_tile_import(path, bc7), bc7);
    ASSERT_EQ(alpha.size(), 128u * 128u);
    // The test expects BC7 slots to come out fully opaque and BC3 slots to keep 77 on every texel,
    // the border included.
    EXPECT_EQ(alpha, std::vector<std::uint8_t>(alpha.size(), bc7 ? 255 : 77));
  }
}

TEST(ImportTexture, ProgressCallbackChangesNoTile) {
  test::TempDir dir;
  const auto path = write_png(dir, "a.png", art(240, 240));
  const Imported with = import_with_progress(240, 240, path, false, 5);
  // The same import without a callback must give identical tiles, so reporting progress cannot
  // change what is made.
  const auto without = import_texture(240, 240, path, false, 5, nullptr);
  ASSERT_TRUE(with.levels.has_value() && without.has_value());
  EXPECT_EQ(*with.levels, *without);
}

TEST(TextureSlot, NamesRoundTripInOrder) {
  const std::array<const char*, 4> names{"diffuse", "specular", "lightmap", "colormask"};
  for (std::size_t i = 0; i < TEXTURE_SLOTS.size(); ++i) {
    EXPECT_EQ(texture_slot_name(TEXTURE_SLOTS[i]), names[i]);
    EXPECT_EQ(texture_slot_from_name(names[i]), TEXTURE_SLOTS[i]);
  }
  // Lookup is case-sensitive: a capitalised name is not found.
  EXPECT_EQ(texture_slot_from_name("Diffuse"), std::nullopt);
}

}  // namespace
}  // namespace tarvo
