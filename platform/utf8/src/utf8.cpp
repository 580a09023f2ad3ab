/*
 * Checks and converts UTF-8 around a decoder that takes one byte at a time. The decoder keeps the
 * number of continuation bytes still due and the allowed range of the next one; is_valid_utf8 runs
 * whole text through one decoder, while the conversions go through for_each_code_point, which
 * starts a fresh decoder at each position and turns each byte that begins no well-formed sequence
 * into U+FFFD. append_utf8 and the UTF-16 paths encode the resulting code points.
 */
#include <tarvo/utf8.hpp>

namespace tarvo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Hands each code point of the bytes to `emit`, and U+FFFD for each byte that begins no
// well-formed sequence; decoding resumes at the byte after it, so the bytes that follow a broken
// sequence are judged on their own.
template <class Emit>
void for_each_code_point(std::string_view bytes, Emit emit) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A fresh decoder for each attempt, so a failed sequence leaves no state behind.
    Utf8Decoder decoder;
    std::size_t end = at;
    Utf8Decoder::Step step;
    do {
      step = decoder.feed(static_cast<std::uint8_t>(bytes[end++]));
    } while (step == Utf8Decoder::Step::need_more && end < bytes.size());
    if (step == Utf8Decoder::Step::code_point) {
      emit(decoder.code_point());
      at = end;
    } else {
      emit(kReplacement);
      // For E2 82 41: E2 82 then 41 fails, giving U+FFFD; the retry at 82 fails alone, giving
      // another; then 41 gives 'A'.
      ++at;
    }
  }
}

}  // namespace

Utf8Decoder::Step Utf8Decoder::feed(std::uint8_t byte) noexcept {
  if (pending_ == 0) {
    // Resetting here also clears bounds that a sequence rejected partway may have left narrowed.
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
      // ED A0 80 would encode U+D800, a surrogate; the upper bound 9F rejects its A0.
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
    // The rejected byte is not taken as the start of a new sequence here; for_each_code_point
    // retries from the byte after the lead.
    pending_ = 0;
    return Step::invalid;
  }
  // Only the first continuation byte has narrowed bounds.
  low_ = 0x80;
  high_ = 0xBF;
  // For E2 82 AC: 0x02, then 0x82, then (0x82 << 6) | 0x2C = U+20AC.
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  return --pending_ == 0 ? Step::code_point : Step::need_more;
}

bool is_valid_utf8(std::string_view text) noexcept {
  Utf8Decoder decoder;
  for (char c : text) {
    if (decoder.feed(static_cast<std::uint8_t>(c)) == Utf8Decoder::Step::invalid) return false;
  }
  // Text that ends mid-sequence is invalid.
  return !decoder.in_sequence();
}

// No check is made; one to four bytes, e.g. U+20AC gives E2 82 AC.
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
  std::string out;
  // Only a starting size: each replaced byte grows into three.
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::string replace_invalid_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      append_utf8(out, unit);
    } else if (unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      // A lone low surrogate, or a high one without its partner, becomes one U+FFFD; the following
      // unit is judged on its own.
      append_utf8(out, kReplacement);
    }
  }
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // For U+1F600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  });
  return out;
}

std::u32string utf32_from_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // One element per code point, U+FFFD included.
  for_each_code_point(text, [&](char32_t c) { out += c; });
  return out;
}

}  // namespace tarvo
