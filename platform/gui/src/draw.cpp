/*
 * Walks a Node tree once per frame, issuing ImGui widgets and sizing each child from the width its
 * parent passes down. Rows split their width between fixed-width children and those that fill,
 * while columns and containers stack their children with empty items as gaps. Activated buttons
 * and combo options append message numbers to fired_, which the caller takes after the frame. With
 * a record, each widget's kind, texts, rectangle and missing-glyph count are appended too.
 */
#include "draw.hpp"

#include <imgui_stdlib.h>

#include <algorithm>

#include "glyphs.hpp"
#include "tarvo/gui/combo.hpp"

namespace tarvo::gui::detail {

namespace {

ImVec4 to_imgui(Color c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); }

// The option list shows at most this many rows before it scrolls.
constexpr int visible_options = 12;

}  // namespace

void collect_text_sizes(const Node& node, std::vector<float>& sizes) {
  // Only text nodes with an explicit size count, and each size is listed once.
  if (node.kind == Node::Kind::text && node.size && std::find(sizes.begin(), sizes.end(), *node.size) == sizes.end())
    sizes.push_back(*node.size);
  for (const Node& child : node.children) collect_text_sizes(child, sizes);
}

void collect_searches(const Node& node, std::vector<std::shared_ptr<ComboSearch>>& searches) {
  if (node.search) searches.push_back(node.search);
  for (const Node& child : node.children) collect_searches(child, searches);
}

// Drawn with the current font, which is the widget's own.
void Painter::note(const char* kind, const std::string& label, const std::string& value, bool enabled, ImVec2 min,
                   ImVec2 max) {
  if (!record_) return;
  const ImFont& font = *ImGui::GetFont();
  record_->push_back(WidgetInfo{kind, label, value, min.x, min.y, max.x - min.x, max.y - min.y, enabled,
                                glyphs_missing(font, label) + glyphs_missing(font, value)});
}

void Painter::note_last(const char* kind, const std::string& label, const std::string& value, bool enabled) {
  note(kind, label, value, enabled, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

float Painter::natural_width(const Node& node) const {
  switch (node.kind) {
    case Node::Kind::text: {
      ImGui::PushFont(font_for_(node.size));
      // Measured in the node's own font, since its size may differ from the current one; the true
      // argument stops at a ## so hidden id text adds no width.
      float w = ImGui::CalcTextSize(node.text.c_str(), nullptr, true).x;
      ImGui::PopFont();
      return w;
    }
    case Node::Kind::button:
      // Buttons use the current font and add frame padding on both sides, matching how ImGui sizes
      // them.
      return ImGui::CalcTextSize(node.text.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
    default:
      return -1;
  }
}

void Painter::draw(const Node& node, float width) {
  switch (node.kind) {
    case Node::Kind::text:
      ImGui::PushFont(font_for_(node.size));
      if (node.color) ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(*node.color));
      ImGui::TextUnformatted(node.text.c_str(), node.text.c_str() + node.text.size());
      if (node.color) ImGui::PopStyleColor();
      // Noted before PopFont so missing glyphs are counted against the font the text was drawn
      // with.
      note_last("text", node.text);
      ImGui::PopFont();
      break;
    case Node::Kind::text_input: {
      // ImGui wants a writable buffer even for a read-only field.
      std::vector<char> buffer(node.value.begin(), node.value.end());
      buffer.push_back('\0');
      ImGui::SetNextItemWidth(width);
      // The ## label hides any visible label; node.text shows as the placeholder while the value
      // is empty.
      ImGui::InputTextWithHint("##field", node.text.c_str(), buffer.data(), buffer.size(),
                               ImGuiInputTextFlags_ReadOnly);
      note_last("text_input", node.text, node.value);
      break;
    }
    case Node::Kind::button:
      // A negative message marks a button with nothing to send: it is drawn disabled and reported
      // as not enabled.
      ImGui::BeginDisabled(node.message < 0);
      if (ImGui::Button(node.text.c_str()) && node.message >= 0) fired_.push_back(node.message);
      ImGui::EndDisabled();
      note_last("button", node.text, {}, node.message >= 0);
      break;
    case Node::Kind::progress_bar: {
      float span = node.max - node.min;
      // A zero or negative span would divide by zero, so the bar shows empty; min 0, max 200 and
      // progress 50 give 0.25.
      float fraction = span > 0 ? (node.progress - node.min) / span : 0.0f;
      ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(width, 0), "");
      note_last("progress_bar", {}, std::to_string(node.progress));
      break;
    }
    case Node::Kind::combo_box:
      draw_combo(node, width);
      break;
    case Node::Kind::row:
      draw_row(node, width);
      break;
    case Node::Kind::column:
    case Node::Kind::container:
      draw_padded(node, width);
      break;
    case Node::Kind::scrollable:
      // The child takes all the remaining height, and only the first child node is drawn inside
      // it, at the child's own width.
      ImGui::BeginChild("##scroll", ImVec2(width, ImGui::GetContentRegionAvail().y), false);
      if (!node.children.empty()) draw(node.children.front(), ImGui::GetContentRegionAvail().x);
      ImGui::EndChild();
      break;
  }
}

void Painter::draw_row(const Node& node, float width) {
  std::vector<float> widths;
  float fixed = node.spacing * static_cast<float>(node.children.empty() ? 0 : node.children.size() - 1);
  int fills = 0;
  for (const Node& child : node.children) {
    widths.push_back(natural_width(child));
    if (widths.back() < 0)
      ++fills;
    else
      fixed += widths.back();
  }
  // Fill children split what the fixed ones and the spacing leave, at least 1 each: width 400,
  // spacing 8, a 100-wide text and two fills give (400 - 116) / 2 = 142.
  float share = fills ? std::max(1.0f, (width - fixed) / static_cast<float>(fills)) : 0;
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, node.spacing);
    // PushID keeps same-named widgets in sibling children, such as two ##field inputs, distinct;
    // the group makes SameLine follow the whole child.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginGroup();
    draw(node.children[i], widths[i] < 0 ? share : widths[i]);
    ImGui::EndGroup();
    ImGui::PopID();
  }
}

void Painter::draw_padded(const Node& node, float width) {
  const Padding& pad = node.padding;
  // The theme's item spacing is zero, so vertical gaps are made with empty items.
  if (pad.top > 0) ImGui::Dummy(ImVec2(0, pad.top));
  if (pad.left > 0) ImGui::Indent(pad.left);  // Indent(0) would indent by the theme's default
  float inner = std::max(1.0f, width - pad.left - pad.right);
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0 && node.spacing > 0) ImGui::Dummy(ImVec2(0, node.spacing));
    ImGui::PushID(static_cast<int>(i));
    draw(node.children[i], inner);
    ImGui::PopID();
  }
  if (pad.left > 0) ImGui::Unindent(pad.left);
  if (pad.bottom > 0) ImGui::Dummy(ImVec2(0, pad.bottom));
}

void Painter::draw_combo(const Node& node, float width) {
  // Combo box nodes must carry both search state and a label list; both are dereferenced here.
  ComboSearch& search = *node.search;
  const std::vector<std::string>& labels = *node.labels;
  const bool has_selection = node.selected.has_value();

  // The combo box's own frame: once its list is open the last item is the list's, not the frame.
  ImVec2 frame = ImGui::GetCursorScreenPos();
  note("combo_box", node.text, has_selection ? *node.selected : std::string(), true, frame,
       ImVec2(frame.x + width, frame.y + ImGui::GetFrameHeight()));
  ImGui::SetNextItemWidth(width);
  // With no selection the placeholder text stands in for it, drawn in the disabled colour.
  if (!has_selection) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  bool open = ImGui::BeginCombo("##combo", has_selection ? node.selected->c_str() : node.text.c_str(),
                                ImGuiComboFlags_HeightLargest);
  if (!has_selection) ImGui::PopStyleColor();
  // While the list is closed only the frame is drawn; EndCombo is reached only when BeginCombo
  // returned true.
  if (!open) return;

  // Focus goes to the search field on the frame the list opens, so typing filters at once.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-1);
  // Editing the search text moves the highlight back to the first match.
  if (ImGui::InputTextWithHint("##search", node.text.c_str(), &search.text)) search.highlighted = 0;

  std::vector<std::size_t> matches = combo_matches(labels, search.text);
  bool moved = false;
  if (key_pressed(ImGuiKey_DownArrow))
    search.highlighted = combo_step(search.highlighted, +1, matches.size()), moved = true;
  if (key_pressed(ImGuiKey_UpArrow))
    search.highlighted = combo_step(search.highlighted, -1, matches.size()), moved = true;
  std::optional<std::size_t> chosen;
  if ((key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) && !matches.empty())
    chosen = matches[std::min(search.highlighted, matches.size() - 1)];

  float row_height = ImGui::GetTextLineHeightWithSpacing();
  // The list is one to visible_options rows tall, so an empty match list still keeps one row of
  // space.
  float list_height = row_height * static_cast<float>(std::clamp<std::size_t>(matches.size(), 1, visible_options));
  ImGui::BeginChild("##options", ImVec2(std::max(width, 1.0f), list_height));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(matches.size()), row_height);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      auto position = static_cast<std::size_t>(i);
      const std::string& label = labels[matches[position]];
      ImGui::PushID(i);
      // Labels come from outside data: drawn as plain text, never parsed for ImGui's id syntax.
      if (ImGui::Selectable("##option", position == search.highlighted, 0, ImVec2(0, row_height)))
        chosen = matches[position];
      note_last("option", label);
      ImGui::GetWindowDrawList()->AddText(ImGui::GetItemRectMin(), ImGui::GetColorU32(ImGuiCol_Text), label.c_str(),
                                          label.c_str() + label.size());
      ImGui::PopID();
    }
  }
  if (moved && !matches.empty())
    ImGui::SetScrollY(row_height * static_cast<float>(search.highlighted) - list_height / 2 + row_height / 2);
  ImGui::EndChild();

  if (chosen) {
    // The fired number is the node's message plus the chosen index into labels, not into matches:
    // message 40 and label 3 fire 43.
    fired_.push_back(node.message + static_cast<int>(*chosen));
    // Clearing the search leaves the next opening with empty text and the first match highlighted.
    search = ComboSearch{};
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndCombo();
}

}  // namespace tarvo::gui::detail
