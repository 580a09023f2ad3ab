#include <gtest/gtest.h>

#include <string>
#include <tarvo/utf8.hpp>

namespace tarvo {
namespace {

// Decodes well-formed text back into its code points.
std::u32string decoded(std::string_view text) {
  std::u32string out;
  Utf8Decoder decoder;
  for (char c : text)
    if (decoder.feed(static_cast<std::uint8_t>(c)) == Utf8Decoder::Step::code_point) out += decoder.code_point();
  return out;
}

TEST(Utf8, EncodesEveryLengthBoundaryAsWellFormedText) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, c.bytes) << std::hex << static_cast<std::uint32_t>(c.code_point);
    EXPECT_TRUE(is_valid_utf8(out));
    EXPECT_EQ(decoded(out), std::u32string(1, c.code_point));
  }
}

// Each byte that begins no well-formed sequence becomes one U+FFFD, and decoding resumes at the
// byte after it, so the bytes that follow a broken sequence are judged on their own.
TEST(Utf8, ReplacesEachByteThatBeginsNoWellFormedSequence) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain", "a/b.png", "a/b.png"},
      {"well-formed multi-byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + r + "z"},
      {"overlong slash", "\xC0\xAF", r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"cut at the end", "x\xE2\x82", "x" + r + r},
      {"cut by a new lead byte", "\xE2\x82\xC3\xA9", r + r + "\xC3\xA9"},
      {"invalid lead byte", "\xFF\xFE", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_invalid_utf8(c.bytes), c.shown) << c.what;
    EXPECT_TRUE(is_valid_utf8(replace_invalid_utf8(c.bytes))) << c.what;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.shown) << c.what;
  }
}

// Windows file names may hold surrogates without their partner; each becomes one U+FFFD.
TEST(Utf8, ReplacesEachUtf16SurrogateWithoutItsPartner) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::u16string units;
    std::string shown;
  } cases[] = {
      {u"C:\\Spiele\\caf\u00E9-\u65E5", "C:\\Spiele\\caf\xC3\xA9-\xE6\x97\xA5"},
      {u"\U0001F600.png", "\xF0\x9F\x98\x80.png"},
      {std::u16string(u"a") + char16_t(0xD83D) + u"b", std::string("a") + r + "b"},  // high alone
      {std::u16string(u"a") + char16_t(0xDE00) + u"b", std::string("a") + r + "b"},  // low alone
      {std::u16string(u"a") + char16_t(0xD83D), std::string("a") + r},               // high at the end
      {std::u16string(u"") + char16_t(0xDE00) + char16_t(0xD83D), r + r},            // reversed
  };
  for (const auto& c : cases) EXPECT_EQ(replace_invalid_utf16(c.units), c.shown) << c.shown;
}

// Text for the system's UTF-16 calls: pairs beyond the first plane, U+FFFD for what does not
// decode, and back again unchanged.
TEST(Utf8, BecomesUtf16UnitsAndBackUnchanged) {
  const struct {
    std::string text;
    std::u16string units;
  } cases[] = {
      {"caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC", u"caf\u00E9-\u65E5\u672C"},
      {"\xF0\x9F\x98\x80.png", u"\U0001F600.png"},
      {"a\xE9z", u"a\uFFFDz"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(utf16_from_utf8(c.text) == c.units) << c.text;
    EXPECT_EQ(replace_invalid_utf16(c.units), replace_invalid_utf8(c.text)) << c.text;
  }
}

// The characters a text shows, one per code point, whatever plane it lies in.
TEST(Utf8, BecomesCodePoints) {
  const struct {
    std::string text;
    std::u32string code_points;
  } cases[] = {
      {"caf\xC3\xA9-\xE6\x97\xA5\xEA\xB2\xBD", U"caf\u00E9-\u65E5\uACBD"},
      {"\xF0\x9F\x98\x80.png", U"\U0001F600.png"},
      {"a\xE9z\xE6\x97", U"a\uFFFDz\uFFFD\uFFFD"},
      {"", U""},
  };
  for (const auto& c : cases) EXPECT_TRUE(utf32_from_utf8(c.text) == c.code_points) << c.text;
}

}  // namespace
}  // namespace tarvo
