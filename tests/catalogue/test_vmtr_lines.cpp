/*
 * Tests the vmtr text reader. Single lines are checked against one expected entry or a skip, and
 * whole texts for line order and a last line with no line feed. Invalid UTF-8 must fail the read.
 * Feeding a VmtrReader in pieces must give the same entries as reading the text whole.
 */
#include <gtest/gtest.h>

#include "vmtr.hpp"

namespace tarvo {
namespace {

using namespace std::string_literals;

// An empty entry means the line parses but yields nothing.
struct LineCase {
  std::string line;
  std::optional<VmtrEntry> entry;  // nothing: the line is skipped
};

// The cases show that a line needs at least eight tokens. The first four are unsigned decimals
// that fit 32 bits, with an optional plus sign and leading zeros. Tokens five to seven are
// ignored, and the rest makes the name. There, the first two tokens join with no space, and quotes
// are removed, so "n1 n2 n3 n4" gives "n1n2 n3 n4".
TEST(VmtrLine, TokensNumbersAndNames) {
  const LineCase cases[] = {
      {"1 2 3 4 a b c name", VmtrEntry{"name", 1, 2, 3, 4}},
      {"1 2 3 4 a b c", std::nullopt},  // seven tokens
      {"", std::nullopt},
      {" \t \r", std::nullopt},
      {"+1 2 3 4 a b c n", VmtrEntry{"n", 1, 2, 3, 4}},
      {"-1 2 3 4 a b c n", std::nullopt},
      {"+ 2 3 4 a b c n", std::nullopt},
      {"1 ++2 3 4 a b c n", std::nullopt},
      {"1 2 3.5 4 a b c n", std::nullopt},
      {"1 2 3 4x a b c n", std::nullopt},
      {"\xEF\xBB\xBF"
       "1 2 3 4 a b c n",
       std::nullopt},  // a byte-order mark sticks to token 0
      {"4294967295 0 0 0 a b c n", VmtrEntry{"n", 4294967295, 0, 0, 0}},
      {"0004294967295 0 0 0 a b c n", VmtrEntry{"n", 4294967295, 0, 0, 0}},
      {"4294967296 0 0 0 a b c n", std::nullopt},
      {"0 0 0 99999999999999999999999999 a b c n", std::nullopt},
      {"1\t2  3\t\t4 a b c n", VmtrEntry{"n", 1, 2, 3, 4}},
      {"  1 2 3 4 a b c n  ", VmtrEntry{"n", 1, 2, 3, 4}},
      {"1 2 3 4 a b c n\r", VmtrEntry{"n", 1, 2, 3, 4}},
      {"1\u00A02\u30003\u00854\u2028a\u2000b\u205Fc\u1680n", VmtrEntry{"n", 1, 2, 3, 4}},
      {"1\u200B2 3 4 a b c n", std::nullopt},  // a zero-width space is not white space
      {"1 2 3 4 a b c n1 n2 n3 n4", VmtrEntry{"n1n2 n3 n4", 1, 2, 3, 4}},
      {"1 2 3 4 a b c \"alpha beta gamma\"", VmtrEntry{"alphabeta gamma", 1, 2, 3, 4}},
      {"1 2 3 4 a b c \"word\"", VmtrEntry{"word", 1, 2, 3, 4}},
      {"1 2 3 4 a b c \"x\" y z", VmtrEntry{"x", 1, 2, 3, 4}},
      {"1 2 3 4 a b c \"", VmtrEntry{"", 1, 2, 3, 4}},
      {"1 2 3 4 a b c a\"b c\"d", VmtrEntry{"abc"
                                            "d",
                                            1, 2, 3, 4}},
      {"1 2 3 4 a b c n\0x"s, VmtrEntry{"n\0x"s, 1, 2, 3, 4}},
      {"1 2 3 4 \xC3\xA9 b c \xE5\x90\x8D\xE5\x89\x8D", VmtrEntry{"\xE5\x90\x8D\xE5\x89\x8D", 1, 2, 3, 4}},
  };
  // Every case must parse; a skipped line gives an empty list, not a failure.
  for (const auto& c : cases) {
    auto entries = read_vmtr_text(c.line);
    ASSERT_TRUE(entries) << c.line;
    if (c.entry) {
      ASSERT_EQ(entries->size(), 1u) << c.line;
      EXPECT_EQ(entries->front(), *c.entry) << c.line;
    } else {
      EXPECT_TRUE(entries->empty()) << c.line;
    }
  }
  // The worked example's name is fifteen characters long.
  EXPECT_EQ(read_vmtr_text("1 2 3 4 a b c \"alpha beta gamma\"")->front().name.size(), 15u);
}

// Blank and malformed lines are skipped without failing the text, a trailing carriage return is
// dropped, and a name seen twice gives two entries in order.
TEST(VmtrText, LinesKeepTheirOrderAndTheLastNeedsNoLineFeed) {
  auto entries = read_vmtr_text("1 1 1 1 a b c one\r\n\nskipped line\n2 2 2 2 a b c two\n3 3 3 3 a b c one");
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::vector<VmtrEntry>{{"one", 1, 1, 1, 1}, {"two", 2, 2, 2, 2}, {"one", 3, 3, 3, 3}}));
}

// Bad bytes fail the whole read even when they sit on a line that would be skipped.
TEST(VmtrText, InvalidUtf8AnywhereFailsTheWholeText) {
  const std::string cases[] = {
      "1 2 3 4 a b c n\n\xFF\n",      "1 2 3 4 a b c n\nskipped \xC3(\n",
      "1 2 3 4 a b c \xED\xA0\x80",    // an encoded surrogate
      "1 2 3 4 a b c \xC0\xAF",        // an overlong form
      "1 2 3 4 a b c \xE3\x80",        // cut short by the end of the file
      "1 2 3 4 a b c \xE3\n\x80\x80",  // cut by the end of the line
  };
  for (const auto& text : cases) EXPECT_FALSE(read_vmtr_text(text)) << text;
}

// A line split across reads of any size parses as if it came whole.
TEST(VmtrText, PiecesOfAnySizeGiveTheSameEntries) {
  // The text mixes multi-byte characters, a CRLF and trailing non-ASCII bytes, so pieces of 1, 2,
  // 3 and 7 bytes cut through multi-byte sequences and line ends.
  const std::string text = "1\u30002 3 4 a b c \"alpha beta gamma\"\r\n5 6 7 8 a b c \u540d x y\n\xEF\xBB\xBF";
  const auto whole = read_vmtr_text(text);
  ASSERT_TRUE(whole);
  for (std::size_t piece : {1, 2, 3, 7}) {
    std::vector<VmtrEntry> entries;
    VmtrReader reader(entries);
    // finish must flush the last line, which ends without a line feed.
    for (std::size_t at = 0; at < text.size(); at += piece) {
      ASSERT_TRUE(reader.feed(std::string_view(text).substr(at, piece)));
    }
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(entries, *whole) << piece;
  }
}

}  // namespace
}  // namespace tarvo
