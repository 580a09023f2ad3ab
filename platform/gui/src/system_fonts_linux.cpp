// On Linux the stand-in glyphs come from Debian's CJK font packages: the one the program's
// package list installs first, then others a system may hold instead.
#include <stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "system_fonts.hpp"

namespace tarvo::gui::detail {

namespace {

struct Candidate {
  const char* path;
  int index;
};

constexpr Candidate candidates[] = {
    {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},             // fonts-wqy-microhei
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},     // fonts-noto-cjk
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0},  // fonts-droid-fallback
};

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has_any(const std::vector<std::uint8_t>& data, int index, std::span<const ImWchar> characters) {
  if (data.size() < 12) return false;  // not even a font file's header
  const int offset = stbtt_GetFontOffsetForIndex(data.data(), index);
  stbtt_fontinfo font;
  if (offset < 0 || !stbtt_InitFont(&font, data.data(), offset)) return false;
  for (ImWchar c : characters)
    if (stbtt_FindGlyphIndex(&font, c) != 0) return true;
  return false;
}

}  // namespace

struct SystemFonts::Impl {
  std::vector<const char*> handed_out;
};

SystemFonts::SystemFonts() : impl_(std::make_unique<Impl>()) {}
SystemFonts::~SystemFonts() = default;

std::optional<SystemFont> SystemFonts::font_for(std::span<const ImWchar> characters) {
  for (const Candidate& candidate : candidates) {
    if (std::find(impl_->handed_out.begin(), impl_->handed_out.end(), candidate.path) != impl_->handed_out.end())
      continue;
    // Read anew each time: this runs only when a text brings characters that no font in use has.
    auto data = std::make_shared<std::vector<std::uint8_t>>(read_file(candidate.path));
    if (!has_any(*data, candidate.index, characters)) continue;
    impl_->handed_out.push_back(candidate.path);
    return SystemFont{candidate.path, std::move(data), candidate.index};
  }
  return std::nullopt;
}

}  // namespace tarvo::gui::detail
