/*
 * Filters a combo box's option list by case-insensitive substring and moves its highlight by
 * clamped steps, as pure functions over label indices.
 */
#include "tarvo/gui/combo.hpp"

#include <algorithm>

namespace tarvo::gui {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_folded(std::string_view haystack, std::string_view needle) {
  auto hit = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                         [](char a, char b) { return fold(a) == fold(b); });
  // std::search finds an empty needle at begin, which equals end for an empty label; the second
  // test makes an empty text match every label.
  return hit != haystack.end() || needle.empty();
}

}  // namespace

std::vector<std::size_t> combo_matches(const std::vector<std::string>& labels, std::string_view text) {
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (contains_folded(labels[i], text)) matches.push_back(i);
  return matches;
}

std::size_t combo_step(std::size_t highlighted, int delta, std::size_t count) {
  if (count == 0) return 0;
  // The highlight is clamped before stepping, so a stale one still works: highlighted 7, count 3,
  // delta +1 gives 2 + 1 = 3, clamped to 2.
  auto target = static_cast<long long>(std::min(highlighted, count - 1)) + delta;
  return static_cast<std::size_t>(std::clamp<long long>(target, 0, static_cast<long long>(count) - 1));
}

}  // namespace tarvo::gui
