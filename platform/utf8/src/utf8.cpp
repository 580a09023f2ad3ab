#include <tarvo/utf8.hpp>

namespace tarvo {

Utf8Decoder::Step Utf8Decoder::feed(std::uint8_t byte) noexcept {
  if (pending_ == 0) {
    low_ = 0x80;
    high_ = 0xBF;
    if (byte < 0x80) {
      code_point_ = byte;
      return Step::code_point;
    }
    // The bounds of the second byte rule out overlong forms, surrogates and values past U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
      pending_ = 1;
      code_point_ = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      pending_ = 2;
      code_point_ = byte & 0x0F;
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      pending_ = 3;
      code_point_ = byte & 0x07;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    } else {
      return Step::invalid;
    }
    return Step::need_more;
  }
  if (byte < low_ || byte > high_) {
    pending_ = 0;
    return Step::invalid;
  }
  low_ = 0x80;
  high_ = 0xBF;
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  return --pending_ == 0 ? Step::code_point : Step::need_more;
}

bool is_valid_utf8(std::string_view text) noexcept {
  Utf8Decoder decoder;
  for (char c : text) {
    if (decoder.feed(static_cast<std::uint8_t>(c)) == Utf8Decoder::Step::invalid) return false;
  }
  return !decoder.in_sequence();
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string replace_invalid_utf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // One sequence from `at`; a failed one costs only its first byte, and decoding resumes at the
    // byte after it.
    Utf8Decoder decoder;
    std::size_t end = at;
    Utf8Decoder::Step step;
    do {
      step = decoder.feed(static_cast<std::uint8_t>(bytes[end++]));
    } while (step == Utf8Decoder::Step::need_more && end < bytes.size());
    if (step == Utf8Decoder::Step::code_point) {
      out.append(bytes.substr(at, end - at));
      at = end;
    } else {
      out += kReplacement;
      ++at;
    }
  }
  return out;
}

}  // namespace tarvo
