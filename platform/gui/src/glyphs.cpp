#include "glyphs.hpp"

#include <algorithm>

#include "tarvo/utf8.hpp"

namespace tarvo::gui::detail {

namespace {

// Latin, general punctuation and the replacement character that stands in for path bytes that
// cannot be shown: what typing and the program's own texts need without a rebuild.
const ImWchar held_from_start[] = {0x0020, 0x024F, 0x2000, 0x206F, 0xFFFD, 0xFFFD, 0};

// The atlas holds characters of the first plane only (ImGui's glyph ranges are 16-bit).
constexpr char32_t last_in_ranges = 0xFFFF;

// Control characters are layout (line breaks), never drawn as glyphs.
bool drawn(char32_t c) { return c >= 0x20; }

}  // namespace

GlyphNeeds::GlyphNeeds() { wanted_.AddRanges(held_from_start); }

bool GlyphNeeds::add(std::string_view utf8) {
  bool grew = false;
  for (char32_t c : utf32_from_utf8(utf8)) {
    if (!drawn(c) || c > last_in_ranges || wanted_.GetBit(c)) continue;
    wanted_.AddChar(static_cast<ImWchar>(c));
    added_.push_back(static_cast<ImWchar>(c));
    grew = true;
  }
  ranges_stale_ = ranges_stale_ || grew;
  return grew;
}

bool GlyphNeeds::add(const Node& tree) {
  std::vector<std::shared_ptr<const std::vector<std::string>>> labels;
  bool grew = false;
  auto visit = [&](auto& self, const Node& node) -> void {
    grew = add(node.text) || grew;
    grew = add(node.value) || grew;
    if (node.selected) grew = add(*node.selected) || grew;
    if (node.search) grew = add(node.search->text) || grew;
    if (node.labels) {
      if (std::find(noted_labels_.begin(), noted_labels_.end(), node.labels) == noted_labels_.end())
        for (const std::string& label : *node.labels) grew = add(label) || grew;
      labels.push_back(node.labels);
    }
    for (const Node& child : node.children) self(self, child);
  };
  visit(visit, tree);
  noted_labels_ = std::move(labels);
  return grew;
}

const ImWchar* GlyphNeeds::ranges() {
  if (ranges_stale_) {
    ranges_.clear();
    wanted_.BuildRanges(&ranges_);
    ranges_stale_ = false;
  }
  return ranges_.Data;
}

std::vector<ImWchar> GlyphNeeds::lacking(const ImFont& font) const {
  std::vector<ImWchar> out;
  for (ImWchar c : added_)
    if (!font.FindGlyphNoFallback(c)) out.push_back(c);
  return out;
}

int glyphs_missing(const ImFont& font, std::string_view utf8) {
  int missing = 0;
  for (char32_t c : utf32_from_utf8(utf8))
    missing += drawn(c) && (c > last_in_ranges || !font.FindGlyphNoFallback(static_cast<ImWchar>(c)));
  return missing;
}

}  // namespace tarvo::gui::detail
