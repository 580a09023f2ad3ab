#pragma once
// The outside sources that feed update. The runtime asks for the subscription again after every
// batch of messages and keeps each stream running for as long as a stream with its id is returned.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tarvo/gui/channel.hpp"
#include "tarvo/gui/event.hpp"
#include "tarvo/gui/window.hpp"

namespace tarvo::gui {

// Where a stream yields its messages; send waits while the output is full and returns false
// once the runtime has stopped the stream.
template <class Msg>
using Output = Sender<Msg>;

template <class Msg>
class Subscription {
 public:
  struct Events {
    std::function<std::optional<Msg>(const Event&, EventStatus, WindowId)> filter;
  };
  // The body runs on a thread of its own for as long as the stream lives.
  struct Stream {
    std::string id;
    std::size_t capacity = 1;
    std::function<void(Output<Msg>)> body;
  };
  using Item = std::variant<Events, Stream>;

  Subscription() = default;

  static Subscription none() { return Subscription(); }
  static Subscription events(std::function<std::optional<Msg>(const Event&, EventStatus, WindowId)> filter) {
    return Subscription(Events{std::move(filter)});
  }
  static Subscription stream(std::string id, std::size_t capacity, std::function<void(Output<Msg>)> body) {
    return Subscription(Stream{std::move(id), capacity == 0 ? 1 : capacity, std::move(body)});
  }
  static Subscription batch(std::vector<Subscription> parts) {
    Subscription all;
    for (auto& part : parts)
      for (auto& item : part.items_) all.items_.push_back(std::move(item));
    return all;
  }

  const std::vector<Item>& items() const { return items_; }

 private:
  explicit Subscription(Item item) { items_.push_back(std::move(item)); }

  std::vector<Item> items_;
};

}  // namespace tarvo::gui
