#pragma once
// An Elm-style application: one state, updated by one message at a time on the main thread; after
// every batch of messages the view is rebuilt and the subscription asked for again.

#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "tarvo/gui/channel.hpp"
#include "tarvo/gui/detail/node.hpp"
#include "tarvo/gui/detail/runtime.hpp"
#include "tarvo/gui/element.hpp"
#include "tarvo/gui/executor.hpp"
#include "tarvo/gui/input.hpp"
#include "tarvo/gui/settings.hpp"
#include "tarvo/gui/subscription.hpp"
#include "tarvo/gui/task.hpp"

namespace tarvo::gui {

template <class State, class Msg>
struct Application {
  std::function<std::string(const State&, WindowId)> title;
  std::function<Task<Msg>(State&, Msg)> update;
  std::function<Element<Msg>(const State&)> view;
  std::function<Subscription<Msg>(const State&)> subscription;
  Settings settings;
};

namespace detail {

template <class State, class Msg>
class Program {
 public:
  Program(Application<State, Msg> app, Runtime& runtime)
      : app_(std::move(app)), runtime_(runtime), inbox_(make_channel<Msg>(0, runtime.waker())) {}

  std::expected<void, std::string> run(std::pair<State, Task<Msg>> booted) {
    State state = std::move(booted.first);
    if (auto done = perform(std::move(booted.second)); !done) return done;
    refresh(state);
    while (!exit_) {
      bool busy = !queue_.empty() || runtime_.frame_due();
      for (auto& polled : runtime_.poll(busy ? 0 : idle_wait_ms))
        for (auto& filter : filters_)
          if (auto msg = filter(polled.event, polled.status, polled.window)) queue_.push_back(std::move(*msg));
      for (int index : runtime_.frame()) queue_.push_back(messages_[static_cast<std::size_t>(index)]);
      collect();
      if (queue_.empty()) continue;
      while (!queue_.empty() && !exit_) {
        Msg msg = std::move(queue_.front());
        queue_.pop_front();
        if (auto done = perform(app_.update(state, std::move(msg))); !done) return done;
      }
      if (!exit_) refresh(state);
    }
    return {};
  }

 private:
  // Long enough to keep an idle window cheap; any event or message wakes the loop at once.
  static constexpr int idle_wait_ms = 500;

  std::expected<void, std::string> perform(Task<Msg> task) {
    return std::visit(
        [&](auto& action) -> std::expected<void, std::string> {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, typename Task<Msg>::Exit>) {
            exit_ = true;
          } else if constexpr (std::is_same_v<A, typename Task<Msg>::Job>) {
            executor_.spawn([run = std::move(action.run), out = inbox_.first]() mutable { out.send(run()); });
          } else if constexpr (std::is_same_v<A, typename Task<Msg>::WithHandle>) {
            // A window that is not (or no longer) open has no handle: the task does nothing.
            if (auto handle = runtime_.native_handle(action.window)) queue_.push_back(action.run(*handle));
          } else if constexpr (std::is_same_v<A, typename Task<Msg>::OpenWindow>) {
            if (auto opened = runtime_.open_window(action.window, action.settings); !opened) return opened;
            window_ = action.window;
            queue_.push_back(action.on_open(action.window));
          } else if constexpr (std::is_same_v<A, typename Task<Msg>::Batch>) {
            for (auto& part : action.tasks)
              if (auto done = perform(std::move(part)); !done) return done;
          }
          return {};
        },
        task.action());
  }

  void collect() {
    while (auto msg = inbox_.second.try_recv()) queue_.push_back(std::move(*msg));
    for (auto& [id, output] : streams_) {
      // Take at most one output's worth per pass so a busy stream cannot starve the window.
      for (std::size_t n = 0; n < output.capacity; ++n) {
        auto msg = output.receiver.try_recv();
        if (!msg) break;
        queue_.push_back(std::move(*msg));
      }
    }
  }

  void refresh(const State& state) {
    messages_.clear();
    runtime_.set_tree(flatten(app_.view(state), messages_));
    if (app_.title && window_) runtime_.set_title(app_.title(state, *window_));
    subscribe(app_.subscription ? app_.subscription(state) : Subscription<Msg>::none());
  }

  void subscribe(const Subscription<Msg>& subscription) {
    filters_.clear();
    std::map<std::string, RunningStream> kept;
    for (const auto& item : subscription.items()) {
      if (auto* events = std::get_if<typename Subscription<Msg>::Events>(&item)) {
        filters_.push_back(events->filter);
        continue;
      }
      const auto& stream = std::get<typename Subscription<Msg>::Stream>(item);
      if (kept.contains(stream.id)) continue;
      if (auto running = streams_.find(stream.id); running != streams_.end()) {
        kept.emplace(stream.id, std::move(running->second));
        streams_.erase(running);
        continue;
      }
      auto [output, receiver] = make_channel<Msg>(stream.capacity, runtime_.waker());
      std::thread(stream.body, std::move(output)).detach();
      kept.emplace(stream.id, RunningStream{std::move(receiver), stream.capacity});
    }
    // Streams whose id is no longer asked for lose their receiver, so their sends fail.
    streams_ = std::move(kept);
  }

  struct RunningStream {
    Receiver<Msg> receiver;
    std::size_t capacity;
  };

  Application<State, Msg> app_;
  Runtime& runtime_;
  Executor executor_;
  std::pair<Sender<Msg>, Receiver<Msg>> inbox_;
  std::deque<Msg> queue_;
  std::vector<Msg> messages_;
  std::vector<std::function<std::optional<Msg>(const Event&, EventStatus, WindowId)>> filters_;
  std::map<std::string, RunningStream> streams_;
  std::optional<WindowId> window_;
  bool exit_ = false;
};

}  // namespace detail

// Runs the application on the calling thread until update returns the exit task. The boot step
// runs once, before the event loop, and returns the initial state with the task that opens the
// window. Fails when the window system or a renderer cannot be started.
template <class State, class Msg>
std::expected<void, std::string> run(Application<State, Msg> app, std::function<std::pair<State, Task<Msg>>()> boot) {
  detail::Runtime runtime(app.settings);
  if (auto started = runtime.start(); !started) return started;
  detail::Program<State, Msg> program(std::move(app), runtime);
  return program.run(boot());
}

}  // namespace tarvo::gui
