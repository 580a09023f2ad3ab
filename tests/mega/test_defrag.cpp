/*
 * Exercises the defrag of a project, which rewrites the tile data file so that it holds only the
 * tiles the records still point at, and leaves every record's other fields as they were. Each test
 * builds a project through created and write_entry, then runs defrag, either through defragged or
 * directly when it expects a failure. The tests then check the data file's size, read tiles back
 * through stored_tile, and look at the progress callback's values. They also check that nothing is
 * left at the defrag-tmp names in the project's folder. The failure cases also compare the
 * project's own files byte for byte with snapshots taken beforehand.
 */
#include <gtest/gtest.h>

#include <tarvo/mega/paths.hpp>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>

#include "project_fixture.hpp"
#include "special_files.hpp"
#include "temp_dir.hpp"
#include "tile_fixture.hpp"

namespace tarvo {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using testing::make_tile;
using testing::release;
using testing::stored_tile;

// If creation fails, the error's display text is recorded as a non-fatal test failure.
FerrowMegaX created(const std::filesystem::path& path) {
  auto project = FerrowMegaX::create(path);
  EXPECT_TRUE(project) << project.error().display();
  return std::move(*project);
}

// defrag takes the project by value and returns a new one, so the caller's project is moved away.
// The progress callback defaults to empty.
FerrowMegaX defragged(FerrowMegaX project, ProgressFn progress = {}) {
  auto result = FerrowMegaX::defrag(std::move(project), std::move(progress));
  EXPECT_TRUE(result) << result.error().display();
  return std::move(*result);
}

TEST(Defrag, KeepsOnlyReferencedTilesAndEveryRecordAsItWas) {
  TempDir dir;
  FerrowMegaX project = created(dir / "p");
  // The second write for "m" below replaces this record's tiles, as the later checks on
  // tile_mips[0] show. These two tiles stay in the data file as dead bytes that defrag should
  // drop.
  ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 240, 240, false, {make_tile(1), make_tile(2)}, {}, {}, {}));
  ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 480, 480, false, {make_tile(3, 5001)}, {}, {}, {make_tile(4)}));
  ASSERT_TRUE(project.write_entry("m", 1, 1, 0, 120, 120, true, {}, {make_tile(5)}, {}, {}));
  ASSERT_TRUE(project.write_entry("n", 7, 8, 9, 10, 11, false, {}, {}, {make_tile(6)}, {}));
  // The snapshot is taken before the project is moved into defrag, so the old offsets can be
  // compared afterwards.
  const FerrowMegaEntries before = project.entries;
  // This size still counts the replaced tiles, so the strict less-than after defrag shows that
  // they were dropped.
  const auto dead_size = std::filesystem::file_size(dir / "p.zvtd");

  FerrowMegaX result = defragged(std::move(project));
  // The result keeps the index path that was derived from "p", with the .zvt extension appended.
  EXPECT_EQ(result.project_path, dir / "p.zvt");
  EXPECT_LT(std::filesystem::file_size(dir / "p.zvtd"), dead_size);
  EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvtd"));

  ASSERT_EQ(result.entries.size(), before.size());
  // lowest ends as the smallest new offset and stored as the furthest tile end. With the two
  // checks after the loop, they show that the tiles start at 0 and that the data file ends exactly
  // at the last tile.
  std::uint64_t lowest = UINT64_MAX;
  std::uint64_t stored = 0;
  for (const auto& [name, entry] : before) {
    const auto& now = result.entries.at(name).tile_mips;
    ASSERT_EQ(now.size(), entry.tile_mips.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      const auto& old_mip = entry.tile_mips[i];
      const auto& new_mip = now[i];
      // Every mip field other than the offset lists must survive unchanged; std::tie compares them
      // as one tuple.
      EXPECT_EQ(std::tie(new_mip.tile_source, new_mip.tile_x, new_mip.tile_y, new_mip.tile_width, new_mip.tile_height,
                         new_mip.tile_compressed),
                std::tie(old_mip.tile_source, old_mip.tile_x, old_mip.tile_y, old_mip.tile_width, old_mip.tile_height,
                         old_mip.tile_compressed));
      // Pairs each of the four old offset lists with its new counterpart, so that one loop checks
      // them all.
      const std::vector<FerrowMegaEntryOffset>* lists[][2] = {{&old_mip.diffuse_offsets, &new_mip.diffuse_offsets},
                                                              {&old_mip.specular_offsets, &new_mip.specular_offsets},
                                                              {&old_mip.lightmap_offsets, &new_mip.lightmap_offsets},
                                                              {&old_mip.colormask_offsets, &new_mip.colormask_offsets}};
      for (auto& [old_list, new_list] : lists) {
        ASSERT_EQ(new_list->size(), old_list->size());
        for (std::size_t t = 0; t < new_list->size(); ++t) {
          // Only raw mips must keep each tile's byte count; for compressed ones the stored size is
          // left unchecked.
          if (!old_mip.tile_compressed) {
            EXPECT_EQ((*new_list)[t].size, (*old_list)[t].size);
          }
          // Every relocated tile starts on a 16-byte boundary.
          EXPECT_EQ((*new_list)[t].offset % 16, 0u);
          lowest = std::min(lowest, (*new_list)[t].offset);
          stored = std::max(stored, (*new_list)[t].offset + (*new_list)[t].size);
        }
      }
    }
  }
  EXPECT_EQ(lowest, 0u);
  EXPECT_EQ(std::filesystem::file_size(dir / "p.zvtd"), stored);
  // The tiles themselves survive, raw ones byte for byte.
  EXPECT_EQ(stored_tile(result, result.entries.at("m").tile_mips[0].colormask_offsets[0], false), make_tile(4));
  EXPECT_EQ(stored_tile(result, result.entries.at("m").tile_mips[0].diffuse_offsets[0], false), make_tile(3, 5001));
  EXPECT_EQ(stored_tile(result, result.entries.at("m").tile_mips[1].specular_offsets[0], true), make_tile(5));
  EXPECT_EQ(stored_tile(result, result.entries.at("n").tile_mips[0].lightmap_offsets[0], false), make_tile(6));

  // release lets go of the project's files. As the lock test in test_project shows, a second open
  // is refused while a project still holds them.
  release(result);
  auto reopened = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(reopened);
  // Reopening reads the index from disk, so this shows that defrag saved the rewritten offsets.
  EXPECT_EQ(reopened->entries, result.entries);
}

TEST(Defrag, ReportsProgressOncePerRecord) {
  TempDir dir;
  FerrowMegaX project = created(dir / "p");
  // Ten records are spread over just two names, four under "a" and six under "b". Ten callbacks
  // therefore means one per record, not one per entry.
  for (std::uint32_t x = 0; x < 10; ++x) {
    ASSERT_TRUE(project.write_entry(x < 4 ? "a" : "b", 1, x, 0, 1, 1, false, {make_tile(1, 16)}, {}, {}, {}));
  }
  std::vector<float> seen;
  defragged(std::move(project), [&](float percent) { seen.push_back(percent); });
  ASSERT_EQ(seen.size(), 10u);
  // The last report is exactly 100, and the reports never go down.
  EXPECT_EQ(seen.back(), 100.0f);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

  int calls = 0;
  (void)FerrowMegaX::defrag(created(dir / "q"), [&](float) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// Two empty files in their place would be a project that no open accepts any more.
TEST(Defrag, ProjectWithoutRecordsBecomesTheEmptyProject) {
  // The check runs for a project that was never saved and for one saved once. Both must end as the
  // empty project.
  for (const bool saved : {false, true}) {
    TempDir dir;
    FerrowMegaX project = created(dir / "p");
    if (saved) {
      ASSERT_TRUE(project.save());
    }
    FerrowMegaX result = defragged(std::move(project));
    EXPECT_TRUE(result.entries.empty());
    // These are the same 17 bytes that EmptyProjectIsSeventeenBytes expects: the 16-byte header
    // and one zero byte for the entry count.
    EXPECT_EQ(read_file(dir / "p.zvt").size(), 17u) << "saved first: " << saved;
    EXPECT_EQ(std::filesystem::file_size(dir / "p.zvtd"), 0u);
    release(result);
    auto reopened = FerrowMegaX::open(dir / "p");
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_TRUE(reopened->entries.empty());
  }
}

// A damaged record stops the defrag before the project's files are touched, and the temporary
// project goes with the failure instead of filling the disk.
TEST(Defrag, DamagedRecordsStopItAndLeaveTheProjectFiles) {
  struct Case {
    // The (offset, size) pair planted as the only entry of mip 1's diffuse list.
    FerrowMegaEntryOffset damage;
    // Chooses whether the damaged size is held against MAX_STORED_TILE_BYTES or against
    // TILE_BYTES.
    bool compressed;
    std::string display;
  };
  // The first two cases are one byte over the limit for compressed and for raw tiles, and both
  // fail as "out of memory". The third case asks for 16 bytes at offset 1048576 (1 << 20), past
  // what this data file holds, so the read comes up short.
  const Case cases[] = {
      {{0, MAX_STORED_TILE_BYTES + 1}, true, "out of memory"},
      {{0, static_cast<std::uint32_t>(TILE_BYTES) + 1}, false, "out of memory"},
      {{1 << 20, 16}, false, "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FerrowMegaX project = created(dir / "p");
    ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 1, 1, false, {make_tile(1)}, {}, {}, {}));
    // This record gets no tiles, so its diffuse list can be overwritten in memory. save then
    // writes the damage into the index.
    ASSERT_TRUE(project.write_entry("m", 1, 1, 0, 1, 1, c.compressed, {}, {}, {}, {}));
    project.entries.at("m").tile_mips[1].diffuse_offsets = {c.damage};
    ASSERT_TRUE(project.save());
    // The bytes are snapshotted after the save, so the comparisons below show that defrag wrote
    // nothing to either file.
    const std::string index = read_file(dir / "p.zvt");
    const std::string data = read_file(dir / "p.zvtd");

    auto result = FerrowMegaX::defrag(std::move(project), {});
    ASSERT_FALSE(result) << c.display;
    EXPECT_EQ(result.error().display(), c.display);
    EXPECT_EQ(read_file(dir / "p.zvt"), index);
    EXPECT_EQ(read_file(dir / "p.zvtd"), data);
    EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvtd"));
  }
}

TEST(Defrag, ReusesAnExistingTemporaryProjectAndRemovesIt) {
  TempDir dir;
  // Stale files already stand at both temporary names. Defrag must overwrite them instead of
  // failing, and remove them afterwards.
  write_file(dir / "defrag-tmp.zvt", "stale");
  write_file(dir / "defrag-tmp.zvtd", "stale tiles");
  FerrowMegaX project = created(dir / "p");
  ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 1, 1, false, {make_tile(1)}, {}, {}, {}));
  FerrowMegaX result = defragged(std::move(project));
  EXPECT_EQ(stored_tile(result, result.entries.at("m").tile_mips[0].diffuse_offsets[0], false), make_tile(1));
  EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvtd"));
}

// Links planted at the temporary names are removed, not followed; a FIFO there is removed too.
TEST(Defrag, WritesNothingThroughWhatStandsAtTheTemporaryNames) {
  using Plant = bool (*)(const TempDir&);  // false where the system cannot make what it plants
  // When a plant returns false, that case is skipped. The FIFO case plants only at the data file's
  // temporary name.
  const std::pair<const char*, Plant> plants[] = {
      {"links to other files",
       [](const TempDir& dir) {
         return test::make_symlink(dir / "victim", dir / "defrag-tmp.zvt") &&
                test::make_symlink(dir / "victim", dir / "defrag-tmp.zvtd");
       }},
      {"links to nowhere",
       [](const TempDir& dir) {
         return test::make_symlink(dir / "made", dir / "defrag-tmp.zvt") &&
                test::make_symlink(dir / "made", dir / "defrag-tmp.zvtd");
       }},
      {"a FIFO", [](const TempDir& dir) { return test::make_fifo(dir / "defrag-tmp.zvtd"); }},
  };
  for (const auto& [what, plant] : plants) {
    TempDir dir;
    write_file(dir / "victim", "not the project's");
    FerrowMegaX project = created(dir / "p");
    ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 1, 1, false, {make_tile(1)}, {}, {}, {}));
    // The links are planted after the record is written, so only defrag meets them.
    if (!plant(dir)) continue;
    FerrowMegaX result = defragged(std::move(project));
    EXPECT_EQ(stored_tile(result, result.entries.at("m").tile_mips[0].diffuse_offsets[0], false), make_tile(1)) << what;
    EXPECT_EQ(read_file(dir / "victim"), "not the project's") << what;
    // "made" is the target of the dangling links; if it exists, something wrote through a link.
    EXPECT_FALSE(std::filesystem::exists(dir / "made")) << what;
    for (const char* name : {"defrag-tmp.zvt", "defrag-tmp.zvtd"}) {
      // symlink_status does not follow links, so not_found means that the name itself, link or
      // FIFO, is gone.
      EXPECT_EQ(std::filesystem::symlink_status(dir / name).type(), std::filesystem::file_type::not_found)
          << what << ": " << name;
    }
  }
}

// Its own files would be truncated as the temporary project before a single tile was copied.
TEST(Defrag, RefusesAProjectThatIsItselfTheTemporaryProject) {
  TempDir dir;
  // Creating under "defrag-tmp" makes the project's own files the ones defrag would use as its
  // temporary project.
  FerrowMegaX project = created(dir / "defrag-tmp");
  ASSERT_TRUE(project.write_entry("m", 1, 0, 0, 1, 1, false, {make_tile(1)}, {}, {}, {}));
  const std::string data = read_file(dir / "defrag-tmp.zvtd");
  auto result = FerrowMegaX::defrag(std::move(project), {});
  ASSERT_FALSE(result);
  // The refusal comes before any write, so the data file still matches its snapshot.
  EXPECT_EQ(result.error().display(), "invalid input parameter");
  EXPECT_EQ(read_file(dir / "defrag-tmp.zvtd"), data);
}

}  // namespace
}  // namespace tarvo
