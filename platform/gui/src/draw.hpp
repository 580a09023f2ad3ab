#pragma once
// Turns the renderer's tree into Dear ImGui calls for one frame. Layout is explicit: the theme's
// item spacing is zero and every gap comes from a row's or column's spacing or a padding.

#include <imgui.h>

#include <functional>
#include <vector>

#include "tarvo/gui/detail/node.hpp"
#include "tarvo/gui/input.hpp"

namespace tarvo::gui::detail {

class Painter {
 public:
  // font_for answers the font for a text size; absent sizes mean the default one.
  // With `record`, every widget drawn is noted there for a test that drives the window.
  Painter(std::function<ImFont*(std::optional<float>)> font_for, std::vector<WidgetInfo>* record)
      : font_for_(std::move(font_for)), record_(record) {}

  void draw(const Node& node, float width);
  std::vector<int> take_fired() { return std::move(fired_); }

 private:
  float natural_width(const Node& node) const;  // negative: the node fills what it is given
  void draw_row(const Node& node, float width);
  void draw_padded(const Node& node, float width);
  void draw_combo(const Node& node, float width);

  void note(const char* kind, const std::string& label, const std::string& value, bool enabled, ImVec2 min, ImVec2 max);
  void note_last(const char* kind, const std::string& label, const std::string& value = {}, bool enabled = true);

  std::function<ImFont*(std::optional<float>)> font_for_;
  std::vector<WidgetInfo>* record_;
  std::vector<int> fired_;
};

// Every text size a tree uses, so the font atlas can hold each before the frame is drawn.
void collect_text_sizes(const Node& node, std::vector<float>& sizes);
// The search state of every combo box in the tree.
void collect_searches(const Node& node, std::vector<std::shared_ptr<ComboSearch>>& searches);

}  // namespace tarvo::gui::detail
