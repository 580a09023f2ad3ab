/*
 * Checks how a project writes tiles into its data file and reads them back: each write_entry call
 * pads with zeros to the next 16-byte boundary, appends its tiles and fills the entry's record,
 * while read_tile refuses locations that cannot hold a tile. The tests build a fresh project per
 * case, write through write_entry, then compare the record's offsets, the data file's bytes and a
 * reopened copy. Reopening after release shows that the records were saved to p.zvt.
 */
#include <gtest/gtest.h>

#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>

#include "file_size_cap.hpp"
#include "project_fixture.hpp"
#include "temp_dir.hpp"
#include "tile_fixture.hpp"

namespace tarvo {
namespace {

using test::read_file;
using test::TempDir;
using testing::FileSizeCap;
using testing::make_tile;
using testing::release;
using testing::saved_entries;
using testing::stored_tile;

// A fresh, empty project named p in the folder, so p.zvt and p.zvtd sit beside each other.
FerrowMegaX created(const TempDir& dir) {
  auto project = FerrowMegaX::create(dir / "p");
  EXPECT_TRUE(project) << project.error().display();
  return std::move(*project);
}

// Writes only uncompressed diffuse tiles; every other argument is fixed, so tests vary just the
// name, x and the tiles.
Result<void> write_raw(FerrowMegaX& project, std::string name, std::uint32_t x, TileList diffuse,
                       ProgressFn progress = {}) {
  return project.write_entry(std::move(name), 1, x, 0, 120, 120, false, std::move(diffuse), {}, {}, {},
                             std::move(progress));
}

TEST(TileWriting, EachTileStartsAtTheNextMultipleOfSixteenAfterZeroPadding) {
  struct Case {
    std::size_t existing;  // bytes already in the data file
    std::vector<std::size_t> tiles;
    std::vector<std::uint64_t> offsets;
  };
  // Traced: with 100 bytes already there, the tile starts at 112 after 12 zero bytes; a 5001-byte
  // tile ends at 5001, so the next starts at 5008.
  const Case cases[] = {
      {0, {TILE_BYTES, TILE_BYTES}, {0, TILE_BYTES}},
      {100, {TILE_BYTES}, {112}},
      {0, {5001, 10}, {0, 5008}},
      {16, {1, 1, 1}, {16, 32, 48}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FerrowMegaX project = created(dir);
    const std::string existing(c.existing, '\x7F');
    ASSERT_TRUE(project.data_file.write_all(std::as_bytes(std::span(existing))));
    TileList tiles;
    // The seed is the tile's index, so each tile in a case has different contents and a mix-up
    // would show.
    for (std::size_t size : c.tiles) tiles.push_back(make_tile(static_cast<std::uint8_t>(tiles.size()), size));
    ASSERT_TRUE(write_raw(project, "m", 0, tiles));

    const auto& locations = project.entries.at("m").tile_mips.at(0).diffuse_offsets;
    ASSERT_EQ(locations.size(), c.offsets.size());
    const std::string data = read_file(dir / "p.zvtd");
    std::size_t end = c.existing;
    for (std::size_t i = 0; i < locations.size(); ++i) {
      EXPECT_EQ(locations[i].offset, c.offsets[i]) << "case with " << c.existing << " bytes, tile " << i;
      EXPECT_EQ(locations[i].size, c.tiles[i]);
      // The gap between the previous end and this tile must hold only zeros.
      EXPECT_EQ(data.substr(end, locations[i].offset - end), std::string(locations[i].offset - end, '\0'));
      EXPECT_EQ(stored_tile(project, locations[i], false), tiles[i]);
      end = locations[i].offset + locations[i].size;
    }
    // Nothing is padded after the last tile.
    EXPECT_EQ(data.size(), end);
  }
}

// The third write uses x 0 again: the first record is refilled at index 0, not added.
TEST(TileWriting, SameKeyRefillsTheRecordInPlaceAndANewKeyAppends) {
  TempDir dir;
  FerrowMegaX project = created(dir);
  ASSERT_TRUE(write_raw(project, "m", 0, {make_tile(1), make_tile(2)}));
  ASSERT_TRUE(write_raw(project, "m", 1, {make_tile(3)}));
  ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 60, 60, false, {}, {make_tile(4)}, {}, {}));

  const auto& mips = project.entries.at("m").tile_mips;
  ASSERT_EQ(mips.size(), 2u);
  EXPECT_EQ(mips[0].tile_x, 0u);
  EXPECT_EQ(mips[0].tile_width, 60u);
  EXPECT_TRUE(mips[0].diffuse_offsets.empty());
  ASSERT_EQ(mips[0].specular_offsets.size(), 1u);
  // Offset 3 * TILE_BYTES: the two first tiles and the x 1 tile come before it, with no padding
  // between them.
  EXPECT_EQ(mips[0].specular_offsets[0].offset, 3 * TILE_BYTES);  // the replaced tiles stay as dead space
  EXPECT_EQ(stored_tile(project, mips[0].specular_offsets[0], false), make_tile(4));
  EXPECT_EQ(mips[1].tile_x, 1u);

  release(project);
  auto reopened = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->entries, project.entries);
}

TEST(TileWriting, EmptyListsStillMakeTheRecordAndSaveWithoutProgress) {
  TempDir dir;
  FerrowMegaX project = created(dir);
  int calls = 0;
  // With no tiles, the progress callback has nothing to count, yet the record is made and saved.
  ASSERT_TRUE(project.write_entry("m", 1, 2, 3, 4, 5, true, {}, {}, {}, {}, [&](float) { ++calls; }));
  EXPECT_EQ(calls, 0);
  release(project);
  auto reopened = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(reopened) << reopened.error().display();
  ASSERT_EQ(reopened->entries.at("m").tile_mips.size(), 1u);
  EXPECT_TRUE(reopened->entries.at("m").tile_mips[0].tile_compressed);
  // Nothing was written, so no padding either.
  EXPECT_EQ(std::filesystem::file_size(dir / "p.zvtd"), 0u);
}

TEST(TileWriting, ProgressCountsTilesAcrossAllFourListsIn32BitFloat) {
  TempDir dir;
  FerrowMegaX project = created(dir);
  std::vector<float> seen;
  // 32-byte tiles are multiples of 16, so tiles follow each other with no padding.
  auto tiles = [](std::size_t n) { return TileList(n, make_tile(9, 32)); };
  ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 1, 1, false, tiles(3), tiles(2), tiles(4), tiles(1),
                                  [&](float percent) { seen.push_back(percent); }));
  // Ten tiles in all (3 + 2 + 4 + 1), so each adds 10 percent; the two odd values must match the
  // float results exactly.
  const std::vector<float> expected = {10, 20, 30.000002f, 40, 50, 60.000004f, 70, 80, 90, 100};
  EXPECT_EQ(seen, expected);
  const auto& mip = project.entries.at("m").tile_mips[0];
  EXPECT_EQ(mip.diffuse_offsets.size(), 3u);
  EXPECT_EQ(mip.colormask_offsets.size(), 1u);
  // After 3 + 2 + 4 tiles of 32 bytes, the one colormask tile starts at 288.
  EXPECT_EQ(mip.colormask_offsets[0].offset, 9 * 32u);  // colormask tiles are written last
}

TEST(TileWriting, FailedWriteLeavesTheSavedProjectAndTheEntriesAsTheyWere) {
  TempDir dir;
  FerrowMegaX project = created(dir);
  ASSERT_TRUE(write_raw(project, "m", 0, {make_tile(1)}));
  const FerrowMegaEntries before = project.entries;
  const std::string saved = read_file(dir / "p.zvt");

  Result<void> written;
  {
    if (!FileSizeCap::available) GTEST_SKIP() << "no way here to make writes fail part-way";
    // The data file already holds one tile, so the cap leaves room for the second tile and 100
    // bytes of the third.
    FileSizeCap cap(2 * TILE_BYTES + 100);  // room for one more tile and part of the next
    written = project.write_entry("m", 1, 0, 0, 120, 120, false, {make_tile(2), make_tile(3)}, {}, {}, {});
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::system);
  EXPECT_EQ(written.error().os_code(), EFBIG);
  EXPECT_EQ(project.entries, before);
  // The index file on disk must be byte for byte as before the failed call.
  EXPECT_EQ(read_file(dir / "p.zvt"), saved);
  EXPECT_EQ(saved_entries(dir / "p.zvt"), before);

  // The failed write's bytes are dead space; the next write appends after them.
  const auto left_behind = std::filesystem::file_size(dir / "p.zvtd");
  EXPECT_GT(left_behind, TILE_BYTES);
  ASSERT_TRUE(write_raw(project, "n", 0, {make_tile(4)}));
  const auto& at = project.entries.at("n").tile_mips[0].diffuse_offsets[0];
  // For example, 100 bytes past a 16-byte boundary rounds up to 112.
  EXPECT_EQ(at.offset, (left_behind + 15) / 16 * 16);
  EXPECT_EQ(stored_tile(project, at, false), make_tile(4));
  release(project);
  auto reopened = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->entries, project.entries);
}

TEST(TileWriting, CompressedTilesReadBackToTheirBytes) {
  TempDir dir;
  FerrowMegaX project = created(dir);
  // An all-zero tile is included with two patterned ones, so more than one kind of content must
  // decompress back.
  const TileList tiles = {make_tile(1), make_tile(50), Tile(TILE_BYTES, 0)};
  ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 120, 120, true, tiles, {}, {}, {}));
  const auto& mip = project.entries.at("m").tile_mips[0];
  ASSERT_EQ(mip.diffuse_offsets.size(), tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(mip.diffuse_offsets[i].offset % 16, 0u);
    // A compressed tile may take up to MAX_STORED_TILE_BYTES.
    EXPECT_LE(mip.diffuse_offsets[i].size, MAX_STORED_TILE_BYTES);
    EXPECT_EQ(stored_tile(project, mip.diffuse_offsets[i], true), tiles[i]);
  }
}

TEST(TileReading, RefusesWhatCannotBeATile) {
  TempDir dir;
  FerrowMegaX project = created(dir);
  ASSERT_TRUE(write_raw(project, "m", 0, {make_tile(1)}));
  // The junk sits straight after the one raw tile, from TILE_BYTES to TILE_BYTES + 200.
  const std::string junk(200, '\xFF');
  ASSERT_TRUE(project.data_file.write_all(std::as_bytes(std::span(junk))));
  const auto path = std::make_shared<const std::filesystem::path>(project.project_path);
  struct Case {
    std::uint64_t offset;
    std::uint32_t size;
    bool compressed;
    ErrorKind kind;
    std::string display;
  };
  // Oversized requests fail as out_of_memory. Reading 16 bytes from 190 bytes into the junk, or 1
  // byte at its end, runs past the file. The junk read as compressed cannot be decompressed.
  const Case cases[] = {
      {0, MAX_STORED_TILE_BYTES + 1, true, ErrorKind::out_of_memory, "out of memory"},
      {0, TILE_BYTES + 1, false, ErrorKind::out_of_memory, "out of memory"},
      {TILE_BYTES + 190, 16, false, ErrorKind::unexpected_eof, "failed to fill whole buffer"},
      {TILE_BYTES + 200, 1, false, ErrorKind::unexpected_eof, "failed to fill whole buffer"},
      {TILE_BYTES, 200, true, ErrorKind::invalid_data, "decompress"},
  };
  for (const auto& c : cases) {
    auto tile = read_tile({path, c.offset, c.size, c.compressed});
    ASSERT_FALSE(tile) << c.display;
    EXPECT_EQ(tile.error().kind(), c.kind);
    EXPECT_EQ(tile.error().display(), c.display);
  }
  // The same junk read raw succeeds, so the decompress case failed on content, not on location.
  auto raw = read_tile({path, TILE_BYTES, 200, false});
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 200u);

  // No file exists for this path, so the error carries ENOENT.
  auto missing = read_tile({std::make_shared<const std::filesystem::path>(dir / "none.zvt"), 0, 1, false});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
}

}  // namespace
}  // namespace tarvo
