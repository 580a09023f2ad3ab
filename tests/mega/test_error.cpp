/*
 * Checks the kind and display text of each way an Error is built: with its own text, wrapping a
 * decoder message, from a bare kind, from an OS code, or from filesystem error codes. It also
 * checks how the path helpers turn a chosen name into the index path (.zvt) and the data path
 * (.zvtd).
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <tarvo/fs.hpp>
#include <tarvo/mega/error.hpp>
#include <tarvo/mega/paths.hpp>

namespace tarvo {
namespace {

TEST(StoreError, DisplayTextOfEachForm) {
  struct Case {
    Error error;
    ErrorKind kind;
    std::string display;
  };
  // An OS code, whether from from_os or from fs::os_error, gives the kind system with
  // fs::describe's text. Bare kinds and the two short-transfer codes give fixed phrases.
  const Case cases[] = {
      {Error::with_text(ErrorKind::invalid_input, "magic"), ErrorKind::invalid_input, "magic"},
      {Error::wrapping(ErrorKind::invalid_data, "bad map"), ErrorKind::invalid_data, "bad map"},
      {Error::of_kind(ErrorKind::out_of_memory), ErrorKind::out_of_memory, "out of memory"},
      {Error::of_kind(ErrorKind::invalid_input), ErrorKind::invalid_input, "invalid input parameter"},
      {Error::from_os(2), ErrorKind::system, fs::describe(fs::os_error(2))},
      {fs::os_error(13), ErrorKind::system, fs::describe(fs::os_error(13))},
      {fs::make_error_code(fs::Errc::unexpected_eof), ErrorKind::unexpected_eof, "failed to fill whole buffer"},
      {fs::make_error_code(fs::Errc::write_zero), ErrorKind::write_zero, "failed to write whole buffer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.display;
    EXPECT_EQ(c.error.display(), c.display);
  }
  // OS descriptions end with the code in parentheses; test_project searches display texts for that
  // suffix.
  EXPECT_TRUE(fs::describe(fs::os_error(13)).ends_with(" (os error 13)"));
  EXPECT_EQ(Error(fs::os_error(ENOSPC)).os_code(), ENOSPC);
  // is_wrapped separates wrapping from with_text, even when the kind and the text are the same.
  EXPECT_TRUE(Error::wrapping(ErrorKind::invalid_data, "x").is_wrapped());
  EXPECT_FALSE(Error::with_text(ErrorKind::invalid_data, "x").is_wrapped());
}

TEST(ProjectPaths, ExtensionIsReplacedOrAppended) {
  // Only the last extension of the file name is replaced, and dots in folder names are left alone.
  // For example, "a.b.c" becomes "a.b.zvt" and "a." becomes "a.zvt", while ".a" has no extension
  // and gets ".zvt" appended.
  const std::pair<std::string, std::string> cases[] = {
      {"a", "a.zvt"},
      {"a.bin", "a.zvt"},
      {"a.b.c", "a.b.zvt"},
      {".a", ".a.zvt"},
      {"a.", "a.zvt"},
      {"a.zvt", "a.zvt"},
      {"dir.with.dots/name.png", "dir.with.dots/name.zvt"},
      {"/abs/dir/name", "/abs/dir/name.zvt"},
  };
  for (const auto& [chosen, expected] : cases) {
    EXPECT_EQ(project_file_path(chosen), std::filesystem::path(expected)) << chosen;
  }
  // The data path follows the same rule with .zvtd, and it replaces .zvt as well.
  EXPECT_EQ(data_file_path("dir/name.png"), std::filesystem::path("dir/name.zvtd"));
  EXPECT_EQ(data_file_path("dir/name.zvt"), std::filesystem::path("dir/name.zvtd"));
  EXPECT_EQ(data_file_path(".a"), std::filesystem::path(".a.zvtd"));
}

}  // namespace
}  // namespace tarvo
