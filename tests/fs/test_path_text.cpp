// Paths as the text a user sees, and text back to paths, for both systems' forms of a path.
#include <gtest/gtest.h>

#include <tarvo/path_text.hpp>

namespace tarvo::fs {
namespace {

constexpr const char* replacement = "\xEF\xBF\xBD";

TEST(PathText, BytesThatDoNotDecodeAreReplacedOneByOne) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"plain/ascii.png", "plain/ascii.png"},
      {"caf\xC3\xA9-\xE6\x97\xA5", "caf\xC3\xA9-\xE6\x97\xA5"},
      {"\xE9t\xE9", std::string(replacement) + "t" + replacement},          // Latin-1, not UTF-8
      {"\xC0\xAF", std::string(replacement) + replacement},                 // overlong '/'
      {"\xED\xA0\x80", std::string(replacement) + replacement + replacement},  // an encoded surrogate
      {"\xF4\x90\x80\x80", std::string(replacement) + replacement + replacement + replacement},  // past U+10FFFF
      {"\xF0\x9F\x98", std::string(replacement) + replacement + replacement},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_from_bytes_lossy(c.bytes), c.shown) << c.bytes;
}

TEST(PathText, Utf16UnitsThatDoNotPairAreReplacedOneByOne) {
  const struct {
    std::u16string units;
    std::string shown;
  } cases[] = {
      {u"C:\\Spiele\\caf\u00E9-\u65E5", "C:\\Spiele\\caf\xC3\xA9-\xE6\x97\xA5"},
      {u"\U0001F600.png", "\xF0\x9F\x98\x80.png"},
      {std::u16string(u"a") + char16_t(0xD83D) + u"b", std::string("a") + replacement + "b"},    // high alone
      {std::u16string(u"a") + char16_t(0xDE00) + u"b", std::string("a") + replacement + "b"},    // low alone
      {std::u16string(u"a") + char16_t(0xD83D), std::string("a") + replacement},                 // high at the end
      {std::u16string(u"") + char16_t(0xDE00) + char16_t(0xD83D), std::string(replacement) + replacement},  // reversed
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_from_utf16_lossy(c.units), c.shown) << c.shown;
}

// UTF-8 text names the same file on every system, never through a narrow code page.
TEST(PathText, Utf8TextBecomesThePathItNamesAndIsShownUnchanged) {
  for (std::string text : {"C:\\Mods\\caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC\\project.zvt", "/home/u/\xC3\xA9t\xC3\xA9/a.png",
                           "\xF0\x9F\x98\x80"}) {
    const std::filesystem::path path = path_from_utf8(text);
    const std::u8string units = path.u8string();
    EXPECT_EQ(std::string(units.begin(), units.end()), text);
    EXPECT_EQ(path_display_text(path), text);
  }
}

}  // namespace
}  // namespace tarvo::fs
