// UTF-8 as the system reads and writes it: checked one byte at a time, so that text arriving in
// pieces of any size can be validated and split at code points without holding it whole; and
// encoded from code points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

class Utf8Decoder {
 public:
  enum class Step { need_more, code_point, invalid };

  // On code_point, code_point() holds it. After invalid the decoder starts afresh.
  Step feed(std::uint8_t byte) noexcept;
  char32_t code_point() const noexcept { return code_point_; }
  // True while a multi-byte sequence has begun and not ended; text that ends here is invalid.
  bool in_sequence() const noexcept { return pending_ != 0; }

 private:
  char32_t code_point_ = 0;
  int pending_ = 0;  // continuation bytes still expected
  std::uint8_t low_ = 0x80;
  std::uint8_t high_ = 0xBF;
};

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// Appends the code point, which must be a Unicode scalar value, in UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The bytes with every well-formed sequence kept and each byte that begins none replaced by
// U+FFFD: what text of unknown encoding shows as.
std::string replace_invalid_utf8(std::string_view bytes);

// UTF-16 units as UTF-8, each surrogate without its partner replaced by U+FFFD (Windows file
// names may hold such units).
std::string replace_invalid_utf16(std::u16string_view units);

// UTF-8 text as UTF-16 units (what Windows takes), each byte that begins no well-formed sequence
// as one U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

// UTF-8 text as its code points, each byte that begins no well-formed sequence as one U+FFFD.
std::u32string utf32_from_utf8(std::string_view text);

}  // namespace tarvo
