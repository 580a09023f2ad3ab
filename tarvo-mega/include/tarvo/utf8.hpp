// UTF-8 checked one byte at a time, so that text arriving in pieces of any size can be validated
// and split at code points without holding it whole.
#pragma once

#include <cstdint>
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

}  // namespace tarvo
