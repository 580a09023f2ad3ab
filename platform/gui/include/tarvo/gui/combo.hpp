#pragma once
// The searchable combo box keeps its options in the application's state; the search text and the
// highlighted option are written by the widget while the user types, so they sit behind a shared
// pointer that every copy of the state and every view tree built from it see alike.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::gui {

struct ComboSearch {
  std::string text;
  std::size_t highlighted = 0;  // position within the current matches

  friend bool operator==(const ComboSearch&, const ComboSearch&) = default;
};

// Positions of the labels that contain the text, ignoring ASCII letter case, in list order.
std::vector<std::size_t> combo_matches(const std::vector<std::string>& labels, std::string_view text);

// The highlighted position after moving by delta through count matches (clamped, not wrapped).
std::size_t combo_step(std::size_t highlighted, int delta, std::size_t count);

template <class T>
class ComboState {
 public:
  ComboState() : labels_(std::make_shared<const std::vector<std::string>>()) {}

  template <class Label>
  ComboState(std::vector<T> options, Label label) : options_(std::move(options)) {
    std::vector<std::string> labels;
    labels.reserve(options_.size());
    for (const T& option : options_) labels.push_back(label(option));
    labels_ = std::make_shared<const std::vector<std::string>>(std::move(labels));
  }

  const std::vector<T>& options() const { return options_; }
  const std::shared_ptr<const std::vector<std::string>>& labels() const { return labels_; }
  const std::shared_ptr<ComboSearch>& search() const { return search_; }

  friend bool operator==(const ComboState& a, const ComboState& b) {
    return a.options_ == b.options_ && *a.labels_ == *b.labels_ && *a.search_ == *b.search_;
  }

 private:
  std::vector<T> options_;
  std::shared_ptr<const std::vector<std::string>> labels_;
  std::shared_ptr<ComboSearch> search_ = std::make_shared<ComboSearch>();
};

}  // namespace tarvo::gui
