#pragma once
// The widget tree that view returns: plain values that compare by content, so that a test can
// build the view of a state and inspect or compare it without a window.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tarvo/gui/combo.hpp"

namespace tarvo::gui {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Padding {
  float top = 0, right = 0, bottom = 0, left = 0;
  static Padding all(float p) { return {p, p, p, p}; }
  friend bool operator==(const Padding&, const Padding&) = default;
};

// A heap-held value with value semantics, for the one child of a container.
template <class T>
class Box {
 public:
  explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    *ptr_ = *other.ptr_;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

struct Text {
  std::string content;
  std::optional<float> size;   // absent: the application's default text size
  std::optional<Color> color;  // absent: the theme's text colour
  friend bool operator==(const Text&, const Text&) = default;
};

// A field that only displays its value, or its placeholder while the value is empty.
struct TextInput {
  std::string placeholder;
  std::string value;
  friend bool operator==(const TextInput&, const TextInput&) = default;
};

// Without a press message the button is drawn disabled and produces nothing.
template <class Msg>
struct Button {
  std::string label;
  std::optional<Msg> on_press;
  friend bool operator==(const Button&, const Button&) = default;
};

template <class Msg>
struct ComboBox {
  std::shared_ptr<const std::vector<std::string>> labels;
  std::vector<Msg> on_select;  // one per option, in option order
  std::string placeholder;
  std::optional<std::string> selected;  // the label shown in the field
  std::shared_ptr<ComboSearch> search;

  friend bool operator==(const ComboBox& a, const ComboBox& b) {
    return *a.labels == *b.labels && a.on_select == b.on_select && a.placeholder == b.placeholder &&
           a.selected == b.selected && *a.search == *b.search;
  }
};

struct ProgressBar {
  float min = 0, max = 100, value = 0;
  friend bool operator==(const ProgressBar&, const ProgressBar&) = default;
};

template <class Msg>
struct Element;

template <class Msg>
struct Row {
  std::vector<Element<Msg>> children;
  float spacing = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

template <class Msg>
struct Column {
  std::vector<Element<Msg>> children;
  float spacing = 0;
  Padding padding;
  friend bool operator==(const Column&, const Column&) = default;
};

template <class Msg>
struct Container {
  Box<Element<Msg>> content;
  Padding padding;
  friend bool operator==(const Container&, const Container&) = default;
};

// Scrolls vertically when its content is taller than the space it is given.
template <class Msg>
struct Scrollable {
  Box<Element<Msg>> content;
  friend bool operator==(const Scrollable&, const Scrollable&) = default;
};

namespace detail {

template <class W, class Variant>
struct is_alternative : std::false_type {};
template <class W, class... Ts>
struct is_alternative<W, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<W, Ts> || ...)> {};

}  // namespace detail

template <class Msg>
struct Element {
  using Node = std::variant<Text, TextInput, Button<Msg>, ComboBox<Msg>, ProgressBar, Row<Msg>, Column<Msg>,
                            Container<Msg>, Scrollable<Msg>>;

  template <class W>
  requires detail::is_alternative<std::decay_t<W>, Node>::value Element(W&& widget) : node(std::forward<W>(widget)) {}

  template <class W>
  const W* as() const {
    return std::get_if<W>(&node);
  }

  Node node;
  friend bool operator==(const Element&, const Element&) = default;
};

// Builders that read like the tree they make.

inline Text text(std::string content, std::optional<float> size = std::nullopt,
                 std::optional<Color> color = std::nullopt) {
  return Text{std::move(content), size, color};
}

inline TextInput text_input(std::string placeholder, std::string value) {
  return TextInput{std::move(placeholder), std::move(value)};
}

template <class Msg>
Button<Msg> button(std::string label, std::optional<Msg> on_press) {
  return Button<Msg>{std::move(label), std::move(on_press)};
}

// Values outside the range are shown at its nearest end.
inline ProgressBar progress_bar(float min, float max, float value) {
  if (!(value >= min)) value = min;  // also catches NaN
  if (value > max) value = max;
  return ProgressBar{min, max, value};
}

template <class Msg>
Row<Msg> row(std::vector<Element<Msg>> children, float spacing = 0) {
  return Row<Msg>{std::move(children), spacing};
}

template <class Msg>
Column<Msg> column(std::vector<Element<Msg>> children, float spacing = 0, Padding padding = {}) {
  return Column<Msg>{std::move(children), spacing, padding};
}

template <class Msg>
Container<Msg> container(Element<Msg> content, Padding padding = {}) {
  return Container<Msg>{Box<Element<Msg>>(std::move(content)), padding};
}

template <class Msg>
Scrollable<Msg> scrollable(Element<Msg> content) {
  return Scrollable<Msg>{Box<Element<Msg>>(std::move(content))};
}

// on_select maps a chosen option to its message.
template <class Msg, class T, class OnSelect>
ComboBox<Msg> combo_box(const ComboState<T>& state, std::string placeholder, std::optional<std::string> selected,
                        OnSelect on_select) {
  ComboBox<Msg> combo{state.labels(), {}, std::move(placeholder), std::move(selected), state.search()};
  combo.on_select.reserve(state.options().size());
  for (const T& option : state.options()) combo.on_select.push_back(on_select(option));
  return combo;
}

// Calls f on every element of the tree, parents before their children.
template <class Msg, class F>
void for_each_element(const Element<Msg>& element, F&& f) {
  f(element);
  std::visit(
      [&](const auto& w) {
        if constexpr (requires { w.children; }) {
          for (const auto& child : w.children) for_each_element(child, f);
        } else if constexpr (requires { *w.content; }) {
          for_each_element(*w.content, f);
        }
      },
      element.node);
}

}  // namespace tarvo::gui
