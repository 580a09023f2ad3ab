#pragma once
// Which characters the font atlas must hold. It holds Latin and punctuation from the start and
// every other character once a text that is shown needs it, so a path in any script costs glyphs
// for its own characters only, never a whole script's.

#include <imgui.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo/gui/detail/node.hpp"

namespace tarvo::gui::detail {

class GlyphNeeds {
 public:
  GlyphNeeds();

  // Notes the characters of the text, or of every text the tree shows (contents, labels,
  // placeholders, values and options); true when one of them was not needed before.
  bool add(std::string_view utf8);
  bool add(const Node& tree);

  // What the atlas is built for: the characters held from the start and those needed since.
  const ImWchar* ranges();
  // The characters needed since the start that `font` has no glyph for.
  std::vector<ImWchar> lacking(const ImFont& font) const;

 private:
  ImFontGlyphRangesBuilder wanted_;
  std::vector<ImWchar> added_;  // in the order they were first needed
  ImVector<ImWchar> ranges_;
  bool ranges_stale_ = true;
  // The option lists already noted: a list that stays the same need not be read again.
  std::vector<std::shared_ptr<const std::vector<std::string>>> noted_labels_;
};

// How many characters of the text `font` cannot draw, which it then shows as its fallback glyph:
// those it has no glyph for and those beyond the characters that fit a glyph range.
int glyphs_missing(const ImFont& font, std::string_view utf8);

}  // namespace tarvo::gui::detail
