/*
 * flatten walks an element tree depth first, copying each widget's fields into a Node of the
 * matching kind and appending its messages to one shared list, so a Node holds only indices. The
 * list must be empty beforehand, as refresh ensures, because frame reports positions in it and the
 * program looks messages up by those positions.
 */
#pragma once
// The renderer's copy of a view tree, with every message replaced by its index in one list, so
// that drawing and layout need not know the application's message type.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/gui/element.hpp"

namespace tarvo::gui::detail {

struct Node {
  enum class Kind { text, text_input, button, combo_box, progress_bar, row, column, container, scrollable };
  Kind kind = Kind::text;
  std::string text;  // content, label or placeholder
  std::string value;
  std::optional<float> size;
  std::optional<Color> color;
  int message = -1;  // button: press message; combo box: the first option's message
  std::shared_ptr<const std::vector<std::string>> labels;
  std::optional<std::string> selected;
  std::shared_ptr<ComboSearch> search;
  float min = 0, max = 0, progress = 0;
  float spacing = 0;
  Padding padding;
  std::vector<Node> children;
};

template <class Msg>
Node flatten(const Element<Msg>& element, std::vector<Msg>& messages) {
  Node n;
  // Returns the index the message was just stored at, so indices count up from wherever the list
  // already stands.
  auto add = [&](const Msg& m) {
    messages.push_back(m);
    return static_cast<int>(messages.size() - 1);
  };
  auto children = [&](const std::vector<Element<Msg>>& list) {
    // Each child is flattened in turn and appends to the same list, so indices follow depth-first
    // order.
    for (const auto& child : list) n.children.push_back(flatten(child, messages));
  };
  std::visit(
      [&](const auto& w) {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, Text>) {
          n.kind = Node::Kind::text;
          n.text = w.content;
          n.size = w.size;
          n.color = w.color;
        } else if constexpr (std::is_same_v<W, TextInput>) {
          n.kind = Node::Kind::text_input;
          n.text = w.placeholder;
          n.value = w.value;
        } else if constexpr (std::is_same_v<W, Button<Msg>>) {
          n.kind = Node::Kind::button;
          n.text = w.label;
          // Without a press message the index stays -1.
          if (w.on_press) n.message = add(*w.on_press);
        } else if constexpr (std::is_same_v<W, ComboBox<Msg>>) {
          n.kind = Node::Kind::combo_box;
          n.text = w.placeholder;
          // The label list and search state are shared, not copied, so the widget's edits to
          // search reach the application's ComboState.
          n.labels = w.labels;
          n.selected = w.selected;
          n.search = w.search;
          // Option i's message sits at index message + i: with 3 messages already listed and two
          // options, message is 3 and they take 3 and 4.
          n.message = static_cast<int>(messages.size());
          messages.insert(messages.end(), w.on_select.begin(), w.on_select.end());
        } else if constexpr (std::is_same_v<W, ProgressBar>) {
          n.kind = Node::Kind::progress_bar;
          n.min = w.min;
          n.max = w.max;
          n.progress = w.value;
        } else if constexpr (std::is_same_v<W, Row<Msg>>) {
          n.kind = Node::Kind::row;
          n.spacing = w.spacing;
          children(w.children);
        } else if constexpr (std::is_same_v<W, Column<Msg>>) {
          n.kind = Node::Kind::column;
          n.spacing = w.spacing;
          n.padding = w.padding;
          children(w.children);
        } else if constexpr (std::is_same_v<W, Container<Msg>>) {
          n.kind = Node::Kind::container;
          n.padding = w.padding;
          n.children.push_back(flatten(*w.content, messages));
        } else {
          n.kind = Node::Kind::scrollable;
          n.children.push_back(flatten(*w.content, messages));
        }
      },
      element.node);
  return n;
}

}  // namespace tarvo::gui::detail
