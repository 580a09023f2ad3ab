// Saving on Windows, where a file that another handle holds open cannot be replaced, and where
// project paths are UTF-16.
#include <gtest/gtest.h>
#include <windows.h>

#include <tarvo/mega/project.hpp>
#include <tarvo/path_text.hpp>

#include "records_fixture.hpp"
#include "temp_dir.hpp"

namespace tarvo {
namespace {

using test::read_file;
using test::TempDir;
using testing::worked_example;

TEST(WindowsProjectSave, SavesWhileTheProjectHoldsItsFilesOpenAndWritesOnAfterwards) {
  TempDir dir;
  auto project = FerrowMegaX::create(dir / "p");
  ASSERT_TRUE(project) << project.error().display();
  for (int round = 0; round < 3; ++round) {
    project->entries["m" + std::to_string(round)] = FerrowMegaEntry{};
    auto saved = project->save();
    ASSERT_TRUE(saved) << saved.error().display();
  }
  *project = FerrowMegaX{};  // the one writer lets go, so the project opens again
  auto reopened = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->entries.size(), 3u);
}

// Another program that holds the project file open makes the replacing rename fail: the save
// reports it, the old file stays whole, and the project saves again once the file is let go.
TEST(WindowsProjectSave, AFileHeldOpenElsewhereFailsTheSaveAndLeavesTheProjectWritable) {
  TempDir dir;
  auto project = FerrowMegaX::create(dir / "p");
  ASSERT_TRUE(project);
  project->entries = worked_example();
  ASSERT_TRUE(project->save());
  const std::string before = read_file(dir / "p.zvt");

  HANDLE other =
      CreateFileW((dir / "p.zvt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  project->entries["another"] = FerrowMegaEntry{};
  auto refused = project->save();
  CloseHandle(other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().os_code(), ERROR_ACCESS_DENIED) << refused.error().display();
  EXPECT_EQ(read_file(dir / "p.zvt"), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "p.zvt.saving"));
  ASSERT_TRUE(project->project_file.is_open()) << "the project keeps a handle to its file";

  ASSERT_TRUE(project->save());
  *project = FerrowMegaX{};
  auto reopened = FerrowMegaX::open(dir / "p");
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->entries.size(), worked_example().size() + 1);
}

// Drive letters, backslashes and names beyond Latin come back exactly as they were given.
TEST(WindowsProjectPaths, AProjectUnderAccentedAndCjkNamesCreatesSavesAndReopens) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / fs::path_from_utf8(
                                                        "M\xC3\xB6"
                                                        "d-\xE6\x97\xA5\xE6\x9C\xAC");
  std::filesystem::create_directory(folder);
  const std::filesystem::path chosen =
      folder / fs::path_from_utf8("\xE3\x83\x86\xE3\x82\xAF\xE3\x82\xB9\xE3\x83\x81\xE3\x83\xA3.zvt");
  auto project = FerrowMegaX::create(chosen);
  ASSERT_TRUE(project) << project.error().display();
  EXPECT_EQ(fs::path_display_text(project->project_path), fs::path_display_text(chosen));
  project->entries = worked_example();
  ASSERT_TRUE(project->save());
  *project = FerrowMegaX{};
  auto reopened = FerrowMegaX::open(chosen);
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->entries, worked_example());
  EXPECT_TRUE(std::filesystem::exists(
      folder / fs::path_from_utf8("\xE3\x83\x86\xE3\x82\xAF\xE3\x82\xB9\xE3\x83\x81\xE3\x83\xA3.zvtd")));
}

}  // namespace
}  // namespace tarvo
