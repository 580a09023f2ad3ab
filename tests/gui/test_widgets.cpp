/*
 * Tests the windowless parts of the widget tree. It checks content equality of element trees, and
 * how combo_box turns a ComboState into labels and one selection message per option. It also
 * checks the search state that copies of a ComboState share, the filtering and keyboard helpers
 * combo_matches and combo_step, progress bar clamping, and the parents-first walk
 * for_each_element. tree() builds one nested layout that several tests reuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarvo/gui/element.hpp"

namespace tarvo::gui {
namespace {

using Msg = std::string;

struct Option {
  std::string name;
  int size = 0;
  friend bool operator==(const Option&, const Option&) = default;
};

// Labels join name and size, so {"floor", 2} becomes "floor (2)"; filtering matches against these
// strings, size part included.
std::string label(const Option& o) { return o.name + " (" + std::to_string(o.size) + ")"; }

// The names differ in case ("Wall_A" against "wall_b"), so the filter tests can show that matching
// ignores case.
ComboState<Option> options() { return ComboState<Option>({{"Wall_A", 1}, {"floor", 2}, {"wall_b", 3}}, label); }

Element<Msg> tree(const ComboState<Option>& combo, std::optional<Msg> press) {
  return scrollable<Msg>(container<Msg>(
      column<Msg>({text("Title", 20.0f), row<Msg>({text_input("hint", ""), button<Msg>("Go", press)}, 4),
                   combo_box<Msg>(combo, "pick", std::nullopt, [](const Option& o) { return "picked " + o.name; }),
                   progress_bar(0, 100, 30)},
                  8, Padding::all(4)),
      Padding::all(8)));
}

TEST(Widgets, TreesCompareByContent) {
  ComboState<Option> a = options(), b = options();
  EXPECT_EQ(tree(a, "go"), tree(b, "go"));
  EXPECT_NE(tree(a, "go"), tree(b, std::nullopt)) << "a disabled button differs from an enabled one";
  EXPECT_NE(tree(a, "go"), tree(b, "stop"));
  // Only b's search is changed; a was built by its own options() call, so the two trees now
  // differ.
  b.search()->text = "wall";
  EXPECT_NE(tree(a, "go"), tree(b, "go")) << "the search text is part of what the combo box shows";
}

TEST(Widgets, ComboBoxCarriesOneSelectionMessagePerOption) {
  auto combo = combo_box<Msg>(options(), "pick", std::string("floor (2)"), [](const Option& o) { return o.name; });
  EXPECT_EQ(*combo.labels, (std::vector<std::string>{"Wall_A (1)", "floor (2)", "wall_b (3)"}));
  // on_select holds the mapping function's result for each option, in option order, not the
  // labels.
  EXPECT_EQ(combo.on_select, (std::vector<Msg>{"Wall_A", "floor", "wall_b"}));
  // selected keeps the string passed to combo_box, here a label.
  EXPECT_EQ(combo.selected, "floor (2)");
}

TEST(Widgets, CopiesOfAComboStateShareTheSearchTheWidgetTypesInto) {
  ComboState<Option> state = options();
  // The copy shares the search object with state: text written through the widget built from state
  // is read back through copy.
  ComboState<Option> copy = state;
  auto combo = combo_box<Msg>(state, "pick", std::nullopt, [](const Option& o) { return o.name; });
  combo.search->text = "fl";
  EXPECT_EQ(copy.search()->text, "fl");
  EXPECT_EQ(state, copy);
}

TEST(Widgets, ComboFiltersByLabelIgnoringCaseAndKeepsOrder) {
  const std::vector<std::string> labels = *options().labels();
  struct Case {
    std::string text;
    std::vector<std::size_t> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"", {0, 1, 2}}, {"wall", {0, 2}}, {"WALL_B", {2}}, {"(2)", {1}}, {"roof", {}}, {"a (1", {0}}}) {
    EXPECT_EQ(combo_matches(labels, c.text), c.expected) << "search '" << c.text << "'";
  }
}

TEST(Widgets, ComboKeyboardSelectionStaysWithinTheMatches) {
  EXPECT_EQ(combo_step(0, +1, 3), 1u);
  EXPECT_EQ(combo_step(2, +1, 3), 2u);
  EXPECT_EQ(combo_step(0, -1, 3), 0u);
  // From 7 with 3 matches, the step first clamps to the last index 2, then moves down to 1.
  EXPECT_EQ(combo_step(7, -1, 3), 1u) << "a highlight left behind by a narrower filter is pulled back first";
  // With no matches, the result stays 0.
  EXPECT_EQ(combo_step(0, +1, 0), 0u);
}

TEST(Widgets, ProgressValueIsClampedToItsRange) {
  struct Case {
    float value, shown;
  };
  // Values outside [0, 100] are clamped to the nearer end, and NaN shows as the minimum 0.
  for (Case c : {Case{42, 42}, Case{150, 100}, Case{-5, 0}, Case{std::nanf(""), 0}, Case{100, 100}}) {
    ProgressBar bar = progress_bar(0, 100, c.value);
    EXPECT_EQ(bar.value, c.shown) << "value " << c.value;
  }
}

TEST(Widgets, ForEachVisitsEveryElementParentsFirst) {
  std::vector<std::string> seen;
  for_each_element(tree(options(), "go"), [&](const Element<Msg>& e) {
    if (auto* t = e.as<Text>()) seen.push_back("text:" + t->content);
    if (auto* b = e.as<Button<Msg>>()) seen.push_back("button:" + b->label);
    if (e.as<Scrollable<Msg>>()) seen.push_back("scrollable");
  });
  // Only text, button and scrollable elements are recorded, so the root scrollable comes first and
  // its descendants follow in tree order.
  EXPECT_EQ(seen, (std::vector<std::string>{"scrollable", "text:Title", "button:Go"}));
}

}  // namespace
}  // namespace tarvo::gui
