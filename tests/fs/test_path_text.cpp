// Paths as the text a user sees, and text back to paths.
#include <gtest/gtest.h>

#include <tarvo/path_text.hpp>

namespace tarvo::fs {
namespace {

// UTF-8 text names the same file on every system, never through a narrow code page.
TEST(PathText, Utf8TextBecomesThePathItNamesAndIsShownUnchanged) {
  for (std::string text : {"C:\\Mods\\caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC\\project.zvt",
                           "/home/u/\xC3\xA9t\xC3\xA9/a.png", "\xF0\x9F\x98\x80"}) {
    const std::filesystem::path path = path_from_utf8(text);
    const std::u8string units = path.u8string();
    EXPECT_EQ(std::string(units.begin(), units.end()), text);
    EXPECT_EQ(path_display_text(path), text);
  }
}

}  // namespace
}  // namespace tarvo::fs
