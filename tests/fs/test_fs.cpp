/*
 * Exercises the portable file layer against real files in a fresh temporary folder: error codes
 * and their descriptions, File's open modes, seeking, length, sync, sharing, exclusive creation,
 * locking and identity checks, the change hook, directory listing and the buffered reader. Where
 * symbolic links or the handling of open files differ between systems, a test checks what the
 * platform allows and skips or branches. This lets the same file run on POSIX systems and on
 * Windows.
 */
#include <gtest/gtest.h>

#include <set>
#include <tarvo/fs.hpp>
#include <tarvo/fs_buffer.hpp>
#include <thread>

#include "special_files.hpp"
#include "temp_dir.hpp"
#include "text_bytes.hpp"

namespace tarvo::fs {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using testing::bytes_of;
using testing::text_of;

// A missing file is code 2 on both systems (ENOENT, ERROR_FILE_NOT_FOUND); each system's own
// tests check the message text.
TEST(FsErrors, OsFailuresKeepTheCodeAndShowTheSystemMessage) {
  TempDir dir;
  auto file = File::open_read(dir / "missing");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(file.error().category(), os_category());
  EXPECT_EQ(file.error().value(), 2);
  EXPECT_FALSE(file.error().message().empty());
  // describe puts the numeric code in parentheses after the system's own message, so code 2 gives
  // the message followed by " (os error 2)".
  EXPECT_EQ(describe(file.error()), file.error().message() + " (os error 2)");
}

TEST(FsErrors, ExactReadPastTheEndFailsWithItsOwnText) {
  TempDir dir;
  write_file(dir / "short", "abc");
  auto file = File::open_read(dir / "short");
  ASSERT_TRUE(file);
  std::byte out[4];
  // The file holds three bytes and the buffer four, so read_exact reaches the end before the
  // buffer is full and reports unexpected_eof rather than a short count.
  auto got = file->read_exact(out);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), Errc::unexpected_eof);
  EXPECT_EQ(describe(got.error()), "failed to fill whole buffer");
}

TEST(FsErrors, WriteAcceptedWithZeroBytesFailsWithItsOwnText) {
  struct RefusingWriter final : Writer {
    // A write that reports zero bytes makes no progress, so write_all must turn it into an error
    // instead of looping forever.
    Result<std::size_t> write(std::span<const std::byte>) override { return 0; }
  } writer;
  auto put = writer.write_all(bytes_of("x"));
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error(), Errc::write_zero);
  EXPECT_EQ(describe(put.error()), "failed to write whole buffer");
}

TEST(FsErrors, ShortWritesAreContinuedUntilEverythingIsWritten) {
  struct TrickleWriter final : Writer {
    std::string got;
    Result<std::size_t> write(std::span<const std::byte> data) override {
      got += static_cast<char>(data[0]);
      // Taking one byte per call makes write_all loop five times for "hello", each time passing
      // the unwritten tail, so data[0] is always the next byte.
      return 1;
    }
  } writer;
  ASSERT_TRUE(writer.write_all(bytes_of("hello")));
  EXPECT_EQ(writer.got, "hello");
}

TEST(FsFile, SeekPositionLengthAndMetadata) {
  TempDir dir;
  auto file = File::open(dir / "f", {.read = true, .write = true, .create = true});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(bytes_of("0123456789")));
  EXPECT_EQ(file->position(), 10u);
  // Seeks return the new offset: the file is ten bytes long, so three back from the end is offset
  // 7 and the next three bytes read are "789".
  EXPECT_EQ(file->seek(-3, Whence::end), 7u);
  std::byte out[3];
  ASSERT_TRUE(file->read_exact(out));
  EXPECT_EQ(text_of(out), "789");
  EXPECT_EQ(file->seek(2, Whence::start), 2u);
  // From offset 2, one step forward from the current position gives 3.
  EXPECT_EQ(file->seek(1, Whence::current), 3u);
  // Cutting the file to four bytes keeps "0123"; metadata's size and a fresh read through the path
  // both confirm it.
  ASSERT_TRUE(file->set_length(4));
  ASSERT_TRUE(file->sync());
  auto info = file->metadata();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 4u);
  EXPECT_TRUE(info->is_regular_file);
  EXPECT_EQ(read_file(dir / "f"), "0123");

  auto folder = metadata(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_directory);
  EXPECT_EQ(metadata(dir / "none").error(), std::errc::no_such_file_or_directory);
}

TEST(FsFile, CreateTruncatesAndOpenForWritingRequiresTheFile) {
  TempDir dir;
  write_file(dir / "f", "old contents");
  ASSERT_TRUE(File::create(dir / "f"));
  // create on an existing file leaves it empty.
  EXPECT_EQ(read_file(dir / "f"), "");
  // open_read_write does not create, so a missing file fails.
  EXPECT_FALSE(File::open_read_write(dir / "absent"));
}

// Other handles may read, write and delete a file that is open. (Whether the name goes at once or
// with the last handle is the system's business; once every handle is closed it is gone.)
TEST(FsFile, OpenFilesAreSharedForReadingWritingAndDeleting) {
  TempDir dir;
  auto writer = File::create(dir / "f");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_all(bytes_of("abc")));
  auto reader = File::open_read(dir / "f");
  ASSERT_TRUE(reader);
  auto second_writer = File::open_read_write(dir / "f");
  ASSERT_TRUE(second_writer);
  // Removing the name must succeed while three handles hold the file, and the reader and second
  // writer keep working afterward.
  ASSERT_TRUE(remove_file(dir / "f"));
  std::byte out[3];
  ASSERT_TRUE(reader->read_exact(out));
  EXPECT_EQ(text_of(out), "abc");
  ASSERT_TRUE(second_writer->write_all(bytes_of("more")));
  writer->close();
  reader->close();
  second_writer->close();
  // Only once every handle is closed is the name sure to be gone, and a second removal then
  // reports not found.
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  EXPECT_EQ(remove_file(dir / "f").error(), std::errc::no_such_file_or_directory);
}

TEST(FsFile, RenameReplace) {
  TempDir dir;
  // The target is longer than the source, so any bytes left past the third would show up in the
  // read below.
  write_file(dir / "b", "something longer that the rename must not leave behind");
  write_file(dir / "new", "new");
  ASSERT_TRUE(rename_replace(dir / "new", dir / "b"));
  EXPECT_EQ(read_file(dir / "b"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  ASSERT_TRUE(sync_directory(dir.path()));
}

// Names that a planted link or a leftover could redirect: an exclusive creation never writes
// through either, and an open that does not follow links refuses one.
TEST(FsFile, ExclusiveCreationAndOpeningWithoutFollowingLinks) {
  TempDir dir;
  write_file(dir / "victim", "keep");
  // links is false where the system makes no symbolic links; then the loop only tries the plain
  // file and the no-follow checks at the end are skipped.
  const bool links = test::make_symlink(dir / "victim", dir / "link") &&
                     test::make_symlink(dir / "nowhere", dir / "dangling");  // wine makes none
  for (const char* taken : {"victim", "link", "dangling"}) {
    if (!links && taken != std::string_view("victim")) continue;
    // create_new must also fail on a dangling link and must not create the file it points to,
    // which the check on nowhere below confirms.
    auto created = File::open(dir / taken, {.write = true, .create_new = true});
    ASSERT_FALSE(created) << taken;
    EXPECT_TRUE(is_already_exists(created.error())) << taken;
  }
  EXPECT_EQ(read_file(dir / "victim"), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

  auto fresh = File::open(dir / "fresh", {.write = true, .create_new = true});
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->write_all(bytes_of("new")));
  EXPECT_EQ(read_file(dir / "fresh"), "new");

  EXPECT_TRUE(is_not_found(File::open_read(dir / "absent").error()));
  if (!links) return;
  // no_follow refuses the link itself with not_regular_file, while the same open without it
  // follows the link to victim.
  auto through_link = File::open(dir / "link", {.read = true, .no_follow = true});
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error(), Errc::not_regular_file);
  EXPECT_EQ(describe(through_link.error()), "not a regular file");
  EXPECT_TRUE(File::open(dir / "link", {.read = true}));
}

// The lock excludes a second handle in the same process as firmly as one in another process, and
// leaves handles that do not ask for it alone.
TEST(FsFile, OneHandleAtATimeHoldsTheLock) {
  TempDir dir;
  write_file(dir / "f", "abc");
  auto first = File::open_read_write(dir / "f");
  auto second = File::open_read_write(dir / "f");
  ASSERT_TRUE(first && second);
  // try_lock answers true when this handle took the lock and false when another handle already
  // holds it.
  EXPECT_EQ(first->try_lock(), true);
  EXPECT_EQ(second->try_lock(), false);
  std::byte out[3];
  // The lock held by first blocks neither reads nor writes through second.
  ASSERT_TRUE(second->read_exact(out));
  ASSERT_TRUE(second->write_all(bytes_of("d")));
  // Closing first releases its lock, so second can now take it.
  first->close();
  EXPECT_EQ(second->try_lock(), true);
}

TEST(FsFile, KnowsWhetherAPathStillNamesIt) {
  TempDir dir;
  write_file(dir / "f", "old");
  auto held = File::open_read(dir / "f");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->is_at(dir / "f"), true);
  if (test::make_symlink(dir / "f", dir / "link")) {
    // is_at resolves a link, so a link to the held file counts as naming it.
    EXPECT_EQ(held->is_at(dir / "link"), true);
  }
  write_file(dir / "g", "new");
  // Windows refuses to replace a file that a handle holds open (test_fs_windows.cpp), so there the
  // path cannot come to name another file this way.
  if (auto replaced = rename_replace(dir / "g", dir / "f"); replaced) {
    // After the rename the path names g's file, no longer the held one.
    EXPECT_EQ(held->is_at(dir / "f"), false);
  } else {
    EXPECT_EQ(replaced.error(), std::errc::permission_denied);
    EXPECT_STREQ(os_category().name(), "windows") << "only Windows refuses: " << describe(replaced.error());
  }
  ASSERT_TRUE(remove_file(dir / "f"));
  // Windows (wine always) keeps the name of a file deleted while a handle holds it until that
  // handle closes; there the name still leads to the held file.
  if (std::string_view(os_category().name()) != "windows") {
    EXPECT_EQ(held->is_at(dir / "f"), false);
  }
}

// A free function can reach only globals, so the hook records its calls here.
std::vector<ChangeCall> announced;
std::error_code record_change(ChangeCall call) {
  announced.push_back(call);
  return {};
}
// Refuses every call with EIO; the hooked operations must hand that error back unchanged.
std::error_code refuse_change(ChangeCall) { return os_error(EIO); }

// Fault-injection tests stop a process at these calls, so each one that changes a file or a
// folder must be announced before it runs, and nothing else.
TEST(FsChangeHook, AnnouncesEveryChangeBeforeItHappens) {
  TempDir dir;
  write_file(dir / "old", "x");
  announced.clear();
  // From here on, each call that changes a file or a folder is appended to announced before it
  // runs.
  set_change_hook(record_change);
  {
    auto file = File::open(dir / "f", {.read = true, .write = true, .create = true});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(bytes_of("abc")));
    ASSERT_TRUE(file->seek(0, Whence::start));
    std::byte out[3];
    ASSERT_TRUE(file->read_exact(out));
    ASSERT_TRUE(file->set_length(1));
    ASSERT_TRUE(file->sync());
    // Seeking, reading and this open for reading change nothing, so the expected list has no
    // entries for them.
    ASSERT_TRUE(File::open_read(dir / "f"));
    ASSERT_TRUE(rename_replace(dir / "f", dir / "g"));
    ASSERT_TRUE(sync_directory(dir.path()));
    ASSERT_TRUE(remove_file(dir / "old"));
  }
  // The hook is cleared before cleanup so removing g is not recorded and later tests run without
  // it.
  set_change_hook(nullptr);
  ASSERT_TRUE(remove_file(dir / "g"));
  // Seven entries: the open with create is announced as create, and the folder sync shows up as a
  // second sync after the rename.
  EXPECT_EQ(announced,
            (std::vector<ChangeCall>{ChangeCall::create, ChangeCall::write, ChangeCall::set_length, ChangeCall::sync,
                                     ChangeCall::rename, ChangeCall::sync, ChangeCall::remove}));
}

TEST(FsChangeHook, ARefusedCallFailsWithoutRunning) {
  TempDir dir;
  write_file(dir / "f", "abc");
  auto file = File::open_read_write(dir / "f");
  ASSERT_TRUE(file);
  set_change_hook(refuse_change);
  const std::error_code io = os_error(EIO);
  // Each operation returns the hook's error. The file still reads abc at the end, so none of them
  // ran: not the write, the truncation, create's truncating, the rename or the removal.
  EXPECT_EQ(file->write_all(bytes_of("x")).error(), io);
  EXPECT_EQ(file->set_length(0).error(), io);
  EXPECT_EQ(File::create(dir / "f").error(), io);
  EXPECT_EQ(rename_replace(dir / "f", dir / "g").error(), io);
  EXPECT_EQ(remove_file(dir / "f").error(), io);
  EXPECT_EQ(sync_directory(dir.path()).error(), io);
  set_change_hook(nullptr);
  EXPECT_EQ(read_file(dir / "f"), "abc");
}

TEST(FsDirectory, ListsEveryEntryOnceWithItsFullPath) {
  TempDir dir;
  write_file(dir / "one", "");
  write_file(dir / ".hidden", "");
  std::filesystem::create_directory(dir / "sub");
  auto listing = DirectoryReader::open(dir.path());
  ASSERT_TRUE(listing);
  std::multiset<std::filesystem::path> seen;
  // next yields a Result holding an optional entry: an error fails the test and an empty optional
  // marks the end of the listing.
  for (;;) {
    auto next = listing->next();
    ASSERT_TRUE(next);
    if (!*next) break;
    seen.insert((*next)->path);
  }
  // A multiset makes a duplicated entry fail the check. The expected set holds the hidden name and
  // the subfolder but no . or .. entries.
  EXPECT_EQ(seen, (std::multiset<std::filesystem::path>{dir / "one", dir / ".hidden", dir / "sub"}));
}

TEST(FsDirectory, ListingSomethingThatIsNoReadableFolderFails) {
  TempDir dir;
  write_file(dir / "file", "");
  EXPECT_EQ(DirectoryReader::open(dir / "missing").error(), std::errc::no_such_file_or_directory);
  // A regular file given as a folder fails with not_a_directory rather than not found.
  EXPECT_EQ(DirectoryReader::open(dir / "file").error(), std::errc::not_a_directory);
}

TEST(FsBuffer, BufferedReadsMatchTheSourceAndCostFewerCalls) {
  struct CountingReader final : Reader {
    MemoryReader inner;
    int calls = 0;
    explicit CountingReader(std::span<const std::byte> data) : inner(data) {}
    Result<std::size_t> read(std::span<std::byte> out) override {
      ++calls;
      return inner.read(out);
    }
  };
  std::string data;
  // A thousand letters cycling a to z, so any byte out of place changes the text.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>('a' + i % 26);
  CountingReader source(bytes_of(data));
  BufferedReader buffered(source, 64);
  std::string got;
  for (std::size_t piece : {1, 3, 63, 64, 65, 200}) {  // straddle the buffer's edges and exceed it
    std::vector<std::byte> out(piece);
    ASSERT_TRUE(buffered.read_exact(out));
    got += text_of(out);
  }
  EXPECT_EQ(got, data.substr(0, got.size()));
  // The pieces total 396 bytes (1+3+63+64+65+200); through a 64-byte buffer that must take fewer
  // than twelve reads of the source.
  EXPECT_LT(source.calls, 12);
  // One byte more than the 604 that remain, so read_exact runs off the end of the thousand and
  // reports unexpected_eof.
  std::vector<std::byte> rest(data.size() - got.size() + 1);
  EXPECT_EQ(buffered.read_exact(rest).error(), Errc::unexpected_eof);
}

}  // namespace
}  // namespace tarvo::fs
