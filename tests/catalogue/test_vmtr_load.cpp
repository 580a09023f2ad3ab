/*
 * Tests the loader that takes a game executable path, finds the catalogue folder beside it and
 * reads entries from its .vmtr files. Each test builds a GameFolder in a temporary directory,
 * calls load_vmtrs on the executable and checks either the entries it returns or the VmtrLoadError
 * it fails with. Together they require an exact executable name, a failure when the folder is
 * missing, an empty result for an empty folder, listing order for entries, and a failed load when
 * any one catalogue file is unreadable.
 */
#include <gtest/gtest.h>

#include <tarvo/fs.hpp>

#include "temp_dir.hpp"
#include "vmtr.hpp"

namespace tarvo {
namespace {

using test::TempDir;
using test::write_file;

// A game folder: the executable and its catalogue folder beside it.
struct GameFolder {
  TempDir dir;
  std::filesystem::path exe = dir / "DOOMx64vk.exe";
  std::filesystem::path catalogue = dir / "virtualtextures";
  GameFolder() {
    write_file(exe, "");
    std::filesystem::create_directory(catalogue);
  }
};

TEST(VmtrLoad, ErrorTexts) {
  EXPECT_EQ(error_title(VmtrLoadError::invalid_exe), "Tarvo | Invalid Exe");
  EXPECT_EQ(error_text(VmtrLoadError::invalid_exe), "The exe you provided was invalid!");
  EXPECT_EQ(error_title(VmtrLoadError::catalogue_unreadable), "Tarvo | Failed to load vmtrs");
  EXPECT_EQ(error_text(VmtrLoadError::catalogue_unreadable), "Could not load vmtrs from the provided path!");
}

TEST(VmtrLoad, ExecutableMustExistAndCarryTheExactName) {
  GameFolder game;
  // A lowercase copy of the executable name is rejected even though the file exists, so the name
  // comparison is case-sensitive.
  write_file(game.dir / "doomx64vk.exe", "");
  write_file(game.dir / "game.exe", "");
  for (const auto& bad : {game.dir / "missing" / "DOOMx64vk.exe", game.dir / "doomx64vk.exe", game.dir / "game.exe"}) {
    auto loaded = load_vmtrs(bad);
    ASSERT_FALSE(loaded) << bad;
    EXPECT_EQ(loaded.error(), VmtrLoadError::invalid_exe) << bad;
  }
  EXPECT_TRUE(is_game_executable(game.exe));
  EXPECT_EQ(catalogue_folder(game.exe), game.catalogue);
  // A bare file name yields a relative folder path; it is not resolved against the current
  // directory.
  EXPECT_EQ(catalogue_folder("DOOMx64vk.exe"), std::filesystem::path("virtualtextures"));
}

TEST(VmtrLoad, MissingCatalogueFolderFailsAndAnEmptyOneGivesNoEntries) {
  GameFolder game;
  // The loader ignores this file even though its line has the entry layout, because only the
  // extension decides what is read.
  write_file(game.catalogue / "readme.txt", "1 2 3 4 a b c n\n");
  auto empty = load_vmtrs(game.exe);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  std::filesystem::remove_all(game.catalogue);
  auto missing = load_vmtrs(game.exe);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), VmtrLoadError::catalogue_unreadable);
}

TEST(VmtrLoad, OnlyExactVmtrExtensionIsReadAndListingOrderIsKept) {
  GameFolder game;
  // One entry per line: the four leading numbers and the last token become its fields, and the
  // three tokens between them are dropped, as the expected values below show.
  write_file(game.catalogue / "first.vmtr", "1 1 1 1 a b c a1\n2 2 2 2 a b c a2\n");
  write_file(game.catalogue / "second.vmtr", "3 3 3 3 a b c b1\n");
  // Reading any of these would fail the load: they hold invalid UTF-8.
  for (const char* skipped : {"a.VMTR", ".vmtr", "a.vmtr.bak", "vmtr"}) write_file(game.catalogue / skipped, "\xFF");

  // The expected order comes from the same directory listing the loader walks, since that order is
  // not sorted by name. Entries follow file order, and line order within a file.
  std::vector<VmtrEntry> expected;
  auto listing = fs::DirectoryReader::open(game.catalogue);
  ASSERT_TRUE(listing);
  while (auto next = listing->next().value()) {
    if (next->path.filename() == "first.vmtr") {
      expected.insert(expected.end(), {{"a1", 1, 1, 1, 1}, {"a2", 2, 2, 2, 2}});
    } else if (next->path.filename() == "second.vmtr") {
      expected.push_back({"b1", 3, 3, 3, 3});
    }
  }
  auto loaded = load_vmtrs(game.exe);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, expected);
}

TEST(VmtrLoad, AnyUnreadableCatalogueFileFailsTheWholeLoad) {
  for (bool folder : {false, true}) {
    GameFolder game;
    write_file(game.catalogue / "good.vmtr", "1 1 1 1 a b c fine\n");
    if (folder) {
      // A directory whose name carries the extension fails the load instead of being skipped.
      std::filesystem::create_directory(game.catalogue / "folder.vmtr");
    } else {
      // The second line ends inside a two-byte UTF-8 sequence, so the file cannot be decoded even
      // though its first line is valid.
      write_file(game.catalogue / "bad.vmtr", "1 1 1 1 a b c fine\n1 1 1 1 a b c \xC3\n");
    }
    auto loaded = load_vmtrs(game.exe);
    ASSERT_FALSE(loaded) << folder;
    EXPECT_EQ(loaded.error(), VmtrLoadError::catalogue_unreadable);
  }
}

}  // namespace
}  // namespace tarvo
