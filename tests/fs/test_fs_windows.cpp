// What only the Windows files show: the sharing every handle grants, renames next to open
// handles, UTF-16 names, and the system's message texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <tarvo/fs.hpp>
#include <tarvo/path_text.hpp>
#include <tarvo/utf8.hpp>

#include "temp_dir.hpp"
#include "text_bytes.hpp"

namespace tarvo::fs {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using testing::bytes_of;
using testing::text_of;

// Opens with the given access and sharing, as another program would; true when the system let it.
bool foreign_open(const std::filesystem::path& path, DWORD access, DWORD share) {
  HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(WindowsFsSharing, EveryHandleLetsOthersReadWriteAndDelete) {
  TempDir dir;
  write_file(dir / "f", "abc");
  for (auto open : {+[](const std::filesystem::path& p) { return File::open_read(p); },
                    +[](const std::filesystem::path& p) { return File::open_read_write(p); },
                    +[](const std::filesystem::path& p) { return File::create(p); }}) {
    auto held = open(dir / "f");
    ASSERT_TRUE(held) << describe(held.error());
    EXPECT_TRUE(foreign_open(dir / "f", GENERIC_READ, share_all));
    EXPECT_TRUE(foreign_open(dir / "f", GENERIC_WRITE, share_all));
    EXPECT_TRUE(foreign_open(dir / "f", DELETE, share_all));
    // The check itself: a program that grants no sharing is refused while the handle is open.
    EXPECT_FALSE(foreign_open(dir / "f", GENERIC_READ, 0));
  }
}

TEST(WindowsFsSharing, ASecondOpenWhileTheFirstWritesSeesTheWrittenBytes) {
  TempDir dir;
  auto writer = File::create(dir / "data");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_all(bytes_of("tile-bytes")));
  auto reader = File::open_read(dir / "data");
  ASSERT_TRUE(reader) << describe(reader.error());
  std::byte out[10];
  ASSERT_TRUE(reader->read_exact(out));
  EXPECT_EQ(text_of(out), "tile-bytes");
}

// An open source may be renamed; an open target may not be replaced, whatever its sharing, which
// is why the store closes the project file's handle before it replaces the file.
TEST(WindowsFsRename, AnOpenFileMovesButAnOpenTargetIsNotReplaced) {
  TempDir dir;
  write_file(dir / "new", "new");
  write_file(dir / "old", "old");
  {
    auto source = File::open_read(dir / "new");
    ASSERT_TRUE(source);
    ASSERT_TRUE(rename_replace(dir / "new", dir / "moved"));
  }
  EXPECT_EQ(read_file(dir / "moved"), "new");

  auto target = File::open_read_write(dir / "old");
  ASSERT_TRUE(target);
  auto refused = rename_replace(dir / "moved", dir / "old");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::permission_denied);
  target->close();
  EXPECT_EQ(read_file(dir / "old"), "old");
  ASSERT_TRUE(rename_replace(dir / "moved", dir / "old"));
  EXPECT_EQ(read_file(dir / "old"), "new");
}

// Names reach the system as UTF-16 made from the UTF-8 text, never through the narrow code page.
TEST(WindowsFsPaths, Utf8NamesBecomeTheirUtf16Units) {
  TempDir dir;
  const std::string name = "caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.zvt";  // café-日本.zvt
  const std::filesystem::path path = dir.path() / path_from_utf8(name);
  ASSERT_TRUE(File::create(path));

  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir.path() / L"caf*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(std::wstring(found.cFileName), L"caf\u00E9-\u65E5\u672C.zvt");

  auto listing = DirectoryReader::open(dir.path());
  ASSERT_TRUE(listing);
  auto entry = listing->next();
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ(path_display_text((*entry)->path.filename()), name);
  EXPECT_EQ((*entry)->path, path);
}

std::string format_message(DWORD code) {
  wchar_t text[512];
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ')) --length;
  return replace_invalid_utf16({reinterpret_cast<const char16_t*>(text), length});
}

TEST(WindowsFsErrors, SystemErrorCodesShowTheSystemsMessage) {
  TempDir dir;
  const struct {
    std::filesystem::path path;
    DWORD code;
    std::errc condition;
  } cases[] = {
      {dir / "missing", ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
      {dir / "no-folder" / "f", ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    auto file = File::open_read(c.path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().value(), static_cast<int>(c.code));
    EXPECT_EQ(file.error(), c.condition);
    const std::string message = format_message(c.code);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(describe(file.error()), message + " (os error " + std::to_string(c.code) + ")");
  }
}

// What is not a file on a disk is refused before anything reads it, and an exclusive creation
// never opens what already stands at the name.
TEST(WindowsFsKinds, FoldersAndDevicesAreRefusedAndExclusiveCreationTakesNothingOver) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  for (const std::filesystem::path& path : {dir / "folder", std::filesystem::path(L"NUL")}) {
    auto opened = File::open_read(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error(), Errc::not_regular_file) << path;
  }
  write_file(dir / "taken", "keep");
  auto created = File::open(dir / "taken", {.write = true, .create_new = true});
  ASSERT_FALSE(created);
  EXPECT_TRUE(is_already_exists(created.error())) << describe(created.error());
  EXPECT_EQ(read_file(dir / "taken"), "keep");
}

// The one-writer lock lies beyond any data, so handles that do not ask for it read and write the
// whole file while it is held.
TEST(WindowsFsLock, TheLockHindersNoReadOrWriteOfTheFilesBytes) {
  TempDir dir;
  write_file(dir / "f", std::string(100000, 'x'));
  auto writer = File::open_read_write(dir / "f");
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->try_lock(), true);
  auto other = File::open_read_write(dir / "f");
  ASSERT_TRUE(other);
  std::string all(100000, '\0');
  ASSERT_TRUE(other->read_exact(std::as_writable_bytes(std::span(all))));
  ASSERT_TRUE(other->write_all(bytes_of("more")));
  EXPECT_EQ(other->try_lock(), false);
}

}  // namespace
}  // namespace tarvo::fs
