/*
 * Covers the project's index file (.zvt) and data file (.zvtd). The tests check the exact bytes
 * that save writes and which damaged or extra bytes open refuses or ignores. They check the system
 * errors for missing files, and how save replaces the index through a name ending in ".saving"
 * without writing through anything that stands there. They also cover the single-writer lock and
 * the SharedProject handle. from_hex turns the spelled-out bytes into file contents, and created
 * wraps create.
 */
#include <gtest/gtest.h>

#include <tarvo/fs.hpp>
#include <tarvo/mega/paths.hpp>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/shared_project.hpp>

#include "body_bytes.hpp"
#include "file_size_cap.hpp"
#include "project_fixture.hpp"
#include "records_fixture.hpp"
#include "special_files.hpp"
#include "temp_dir.hpp"

namespace tarvo {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using testing::FileSizeCap;
using testing::hex_bytes;
using testing::release;
using testing::saved_entries;
using testing::to_hex;
using testing::worked_example;

// The 16-byte header that starts every index written here; each test appends the entry map's bytes
// in the same hex spelling.
const std::string HEADER = "5A 56 54 20 01 00 00 00 00 00 00 00 00 00 00 00";

// hex_bytes gives the bytes as a vector, repacked here into a std::string for write_file.
std::string from_hex(std::string_view hex) {
  auto bytes = hex_bytes(hex);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

FerrowMegaX created(const std::filesystem::path& chosen) {
  auto project = FerrowMegaX::create(chosen);
  EXPECT_TRUE(project) << project.error().display();
  return std::move(*project);
}

TEST(ProjectFile, WorkedExampleIsThirtyEightBytesAndOpensAgain) {
  TempDir dir;
  // The chosen "name.png" has its extension replaced, following the paths rules.
  FerrowMegaX project = created(dir / "name.png");
  EXPECT_EQ(project.project_path, dir / "name.zvt");
  project.entries = worked_example();
  ASSERT_TRUE(project.save());
  // The file is the 16-byte header followed by 22 bytes for the worked example's entry map, 38
  // bytes in all.
  EXPECT_EQ(to_hex(read_file(dir / "name.zvt")),
            HEADER + " 01 01 6D 01 01 02 04 FB E0 01 FB E0 01 01 01 00 FB 28 23 00 00 00");
  EXPECT_TRUE(std::filesystem::exists(dir / "name.zvtd"));

  release(project);
  // open takes the same chosen name and derives the same .zvt path.
  auto opened = FerrowMegaX::open(dir / "name.png");
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(opened->entries, worked_example());
  EXPECT_EQ(opened->project_path, dir / "name.zvt");
}

TEST(ProjectFile, EmptyProjectIsSeventeenBytes) {
  TempDir dir;
  FerrowMegaX project = created(dir / "p");
  ASSERT_TRUE(project.save());
  // The empty map adds a single zero byte after the header.
  EXPECT_EQ(to_hex(read_file(dir / "p.zvt")), HEADER + " 00");
  release(project);
  auto opened = FerrowMegaX::open(dir / "p.zvt");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->entries.empty());
}

// A project closed before its first bake must open again, so creating writes the empty project.
TEST(ProjectFile, CreateReplacesBothFilesWithTheEmptyProject) {
  TempDir dir;
  write_file(dir / "p.zvt", "old index");
  write_file(dir / "p.zvtd", "old tiles");
  // create truncates both existing files rather than reading them.
  FerrowMegaX project = created(dir / "p.zvt");
  EXPECT_EQ(to_hex(read_file(dir / "p.zvt")), HEADER + " 00");
  EXPECT_EQ(std::filesystem::file_size(dir / "p.zvtd"), 0u);

  release(project);
  auto opened = FerrowMegaX::open(dir / "p.zvt");
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_TRUE(opened->entries.empty());
}

TEST(ProjectFile, OpenRefusesDamagedFiles) {
  struct Case {
    std::string contents;  // hex
    ErrorKind kind;
    std::string display;  // empty: the decoder's own description, not checked here
  };
  // The magic and version cases differ from HEADER in leading bytes; the version case differs only
  // in its fifth byte. A header with nothing after it lacks the entry count. An empty display
  // means that only the kind is checked.
  const Case cases[] = {
      {"5A 56", ErrorKind::unexpected_eof, "failed to fill whole buffer"},
      {"5A 56 54 58 02 00 00 00 00 00 00 00 00 00 00 00 00", ErrorKind::invalid_input, "magic"},
      {"5A 56 54 20 02 00 00 00 00 00 00 00 00 00 00 00 00", ErrorKind::invalid_input, "version"},
      {HEADER, ErrorKind::invalid_data, ""},  // the entry count is missing
      {HEADER + " 01 01 6D 01 01 02 04 00 00 02 00 00 00 00", ErrorKind::invalid_data, "refused bool byte 0x02"},
      {HEADER + " FD FF FF FF FF FF FF FF FF", ErrorKind::invalid_data, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "p.zvt", from_hex(c.contents));
    write_file(dir / "p.zvtd", "");
    auto opened = FerrowMegaX::open(dir / "p.zvt");
    ASSERT_FALSE(opened) << c.contents;
    EXPECT_EQ(opened.error().kind(), c.kind) << c.contents;
    // Every invalid_data failure here is a wrapped decoder error, as the is_wrapped check
    // requires.
    if (c.kind == ErrorKind::invalid_data) {
      EXPECT_TRUE(opened.error().is_wrapped());
    }
    if (!c.display.empty()) {
      EXPECT_EQ(opened.error().display(), c.display);
    }
  }
}

TEST(ProjectFile, OpenIgnoresReservedBytesAndWhatFollowsTheMap) {
  TempDir dir;
  // The header's last eight bytes differ from HEADER, and three extra bytes follow the map, yet
  // open succeeds.
  write_file(dir / "p.zvt",
             from_hex("5A 56 54 20 01 00 00 00 FF EE DD CC BB AA 99 88 02 01 6D 00 01 6D 01 01 02 04 00 00 "
                      "00 00 00 00 00 AA BB CC"));
  write_file(dir / "p.zvtd", "");
  auto opened = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_EQ(opened->entries.size(), 1u);
  EXPECT_EQ(opened->entries.at("m").tile_mips.size(), 1u);  // the later of the two "m" entries
}

TEST(ProjectFile, MissingFilesGiveTheSystemError) {
  TempDir dir;
  // With no index file at all, open reports the system error whose text carries " (os error 2)".
  auto no_project = FerrowMegaX::open(dir / "p");
  ASSERT_FALSE(no_project);
  EXPECT_EQ(no_project.error().kind(), ErrorKind::system);
  EXPECT_EQ(fs::os_error(no_project.error().os_code()), std::errc::no_such_file_or_directory);
  EXPECT_NE(no_project.error().display().find(" (os error 2)"), std::string::npos);

  write_file(dir / "p.zvt", from_hex(HEADER + " 00"));
  // A present index is not enough; the missing data file fails the open too.
  auto no_data = FerrowMegaX::open(dir / "p");
  ASSERT_FALSE(no_data);
  EXPECT_EQ(fs::os_error(no_data.error().os_code()), std::errc::no_such_file_or_directory);

  auto no_folder = FerrowMegaX::create(dir / "missing" / "p");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(fs::os_error(no_folder.error().os_code()), std::errc::no_such_file_or_directory);
}

TEST(ProjectSave, ReplacesTheFileAndKeepsAHandleOnTheNewOne) {
  TempDir dir;
  FerrowMegaX project = created(dir / "p");
  ASSERT_TRUE(project.save());
  project.entries = worked_example();
  ASSERT_TRUE(project.save());
  EXPECT_EQ(read_file(dir / "p.zvt").size(), 38u);
  // The metadata comes from the handle the project holds. A size of 38 shows that the handle
  // points at the replacing file and not at the first, 17-byte save.
  auto held = project.project_file.metadata();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->size, 38u);
  EXPECT_FALSE(std::filesystem::exists(dir / "p.zvt.saving"));
}

TEST(ProjectSave, LinkedProjectFileIsReplacedBehindTheLink) {
  TempDir dir;
  FerrowMegaX real = created(dir / "real");
  ASSERT_TRUE(real.save());
  release(real);
  std::error_code unlinkable;
  // Creating the link is the only step allowed to fail, and a failure skips the test where links
  // cannot be made.
  std::filesystem::create_symlink(dir / "real.zvt", dir / "link.zvt", unlinkable);
  if (unlinkable) GTEST_SKIP() << "no symbolic links here: " << unlinkable.message();
  std::filesystem::create_symlink(dir / "real.zvtd", dir / "link.zvtd");
  auto linked = FerrowMegaX::open(dir / "link");
  ASSERT_TRUE(linked);
  linked->entries = worked_example();
  ASSERT_TRUE(linked->save());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.zvt"));
  // The save replaced the link's target and left the link itself in place.
  EXPECT_EQ(read_file(dir / "real.zvt").size(), 38u);
}

// Whatever stands at the save's own name, a leftover or a planted link, is replaced and never
// written through.
TEST(ProjectSave, WritesNothingThroughWhatStandsAtItsOwnName) {
  using Plant = bool (*)(const TempDir&);  // false where the system cannot make what it plants
  const std::pair<const char*, Plant> plants[] = {
      {"a file left by a crash",
       [](const TempDir& dir) {
         write_file(dir / "p.zvt.saving", "half a save");
         return true;
       }},
      {"a link to another file",
       [](const TempDir& dir) { return test::make_symlink(dir / "victim", dir / "p.zvt.saving"); }},
      {"a link to nowhere", [](const TempDir& dir) { return test::make_symlink(dir / "made", dir / "p.zvt.saving"); }},
  };
  for (const auto& [what, plant] : plants) {
    TempDir dir;
    write_file(dir / "victim", "not the project's");
    FerrowMegaX project = created(dir / "p");
    // A case whose plant cannot be made here is skipped.
    if (!plant(dir)) continue;
    project.entries = worked_example();
    ASSERT_TRUE(project.save()) << what;
    EXPECT_EQ(read_file(dir / "victim"), "not the project's") << what;
    EXPECT_FALSE(std::filesystem::exists(dir / "made")) << what;
    EXPECT_FALSE(std::filesystem::exists(dir / "p.zvt.saving")) << what;
    EXPECT_EQ(saved_entries(dir / "p.zvt"), worked_example()) << what;
  }
}

// The project's files belong to one writer at a time; a second open or create, in this process
// as in another, is refused before it reads or cuts anything.
TEST(ProjectLock, ASecondWriterIsRefusedUntilTheFirstLetsGo) {
  TempDir dir;
  FerrowMegaX first = created(dir / "p");
  first.entries = worked_example();
  ASSERT_TRUE(first.save());
  ASSERT_TRUE(first.write_entry("m", 9, 9, 9, 1, 1, false, {Tile(32, 7)}, {}, {}, {}));
  const std::string index = read_file(dir / "p.zvt");
  const std::string data = read_file(dir / "p.zvtd");
  // Both open and create are tried through member function pointers. Both must be refused with
  // busy, and both files must be left byte for byte as they were.
  for (auto* second_writer : {&FerrowMegaX::open, &FerrowMegaX::create}) {
    auto second = second_writer(dir / "p.png");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), ErrorKind::busy);
    EXPECT_EQ(second.error().display(), "project is already open");
  }
  EXPECT_EQ(read_file(dir / "p.zvt"), index);
  EXPECT_EQ(read_file(dir / "p.zvtd"), data);

  release(first);
  auto reopened = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->entries, first.entries);
}

TEST(ProjectSave, FailedSaveLeavesThePreviousProjectOpenable) {
  TempDir dir;
  FerrowMegaX project = created(dir / "p");
  project.entries = worked_example();
  ASSERT_TRUE(project.save());
  const std::string before = read_file(dir / "p.zvt");

  // The long new name makes the index larger than before, so a size cap set at the old size stops
  // the save part-way.
  project.entries["a much longer second name that no longer fits"] = FerrowMegaEntry{};
  Result<void> saved;
  {
    // FileSizeCap's scope limits the cap to this one save; the save at the end runs without it.
    if (!FileSizeCap::available) GTEST_SKIP() << "no way here to make writes fail part-way";
    FileSizeCap cap(before.size());
    saved = project.save();
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), ErrorKind::out_of_memory);  // the body write failed
  EXPECT_NE(saved.error().display().find("(os error 27)"), std::string::npos) << saved.error().display();
  // The failed save leaves the in-memory entries as they were, including the new one.
  EXPECT_EQ(project.entries.size(), 2u);

  // The old index is still whole and no ".saving" file is left, so the previous project still
  // decodes.
  EXPECT_EQ(read_file(dir / "p.zvt"), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "p.zvt.saving"));
  EXPECT_EQ(saved_entries(dir / "p.zvt"), worked_example());

  ASSERT_TRUE(project.save());  // and once there is room again, the save goes through
  release(project);
  auto after = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->entries.size(), 2u);
}

TEST(SharedProjectHandle, LocksAndHandsTheProjectOutOnlyToItsLastHolder) {
  TempDir dir;
  SharedProject shared(created(dir / "p"));
  shared.lock()->entries = worked_example();
  // Copies share one project and compare equal; a handle to another project does not.
  SharedProject second = shared;
  EXPECT_EQ(second, shared);
  EXPECT_FALSE(SharedProject(created(dir / "q")) == shared);

  // take succeeds only for the last holder. On refusal, the moved-in handle comes back in error().
  auto refused = SharedProject::take(std::move(second));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), shared);  // the handle comes back to its holder

  {
    auto taken = SharedProject::take(std::move(shared));
    // This fails because refused.error() still holds a copy. The handle returned inside taken dies
    // when this scope ends.
    ASSERT_FALSE(taken);  // `refused` still holds the project
  }
  // Only refused.error() is left, so this take succeeds and hands out the project with its
  // entries.
  auto last = SharedProject::take(std::move(refused.error()));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->entries, worked_example());
}

}  // namespace
}  // namespace tarvo
