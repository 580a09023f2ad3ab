/*
 * Copies a path's native bytes, keeping each well-formed UTF-8 sequence as it stands and putting
 * U+FFFD in place of any byte that begins none.
 */
#include "path_text.hpp"

namespace tarvo {

std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    auto b = static_cast<unsigned char>(raw[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. A stray continuation byte, or 0xF8 and above, gives 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= raw.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(raw[i + k]) >> 6) == 0x2;
    if (ok && len > 1) {
      // Refuse overlong forms, surrogates and values past U+10FFFF.
      char32_t c = b & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(raw[i + k]) & 0x3F);
      static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = c >= least[len] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    }
    if (ok) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so the next byte may still start a sequence: "\xC3A" gives
      // U+FFFD and then "A".
      ++i;
    }
  }
  return out;
}

}  // namespace tarvo
