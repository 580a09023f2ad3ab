#pragma once
// What update asks the runtime to do next. A task is a plain description: it runs only when the
// runtime performs it, so tests can take a task apart and run its pieces themselves.

#include <functional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tarvo/gui/window.hpp"

namespace tarvo::gui {

template <class Msg>
class Task {
 public:
  struct None {};
  struct Exit {};
  // Runs on an executor thread; its result goes to update.
  struct Job {
    std::move_only_function<Msg()> run;
  };
  // Runs on the main thread with the native handle of an open window.
  struct WithHandle {
    WindowId window;
    std::move_only_function<Msg(const NativeHandle&)> run;
  };
  struct OpenWindow {
    WindowId window;
    WindowSettings settings;
    std::move_only_function<Msg(WindowId)> on_open;
  };
  struct Batch {
    std::vector<Task> tasks;
  };
  using Action = std::variant<None, Exit, Job, WithHandle, OpenWindow, Batch>;

  Task() = default;

  static Task none() { return Task(); }
  static Task exit() { return Task(Exit{}); }
  static Task job(std::move_only_function<Msg()> run) { return Task(Job{std::move(run)}); }
  static Task with_handle(WindowId window, std::move_only_function<Msg(const NativeHandle&)> run) {
    return Task(WithHandle{window, std::move(run)});
  }
  static Task open_window(WindowId window, WindowSettings settings, std::move_only_function<Msg(WindowId)> on_open) {
    return Task(OpenWindow{window, std::move(settings), std::move(on_open)});
  }
  static Task batch(std::vector<Task> tasks) { return Task(Batch{std::move(tasks)}); }
  // Tasks cannot be copied, so they cannot come in an initializer list.
  template <class... Tasks>
  requires(std::is_same_v<Tasks, Task>&&...) static Task batch(Tasks... tasks) {
    std::vector<Task> all;
    (all.push_back(std::move(tasks)), ...);
    return batch(std::move(all));
  }

  Action& action() { return action_; }
  const Action& action() const { return action_; }

  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(action_);
  }
  template <class Kind>
  Kind* get() {
    return std::get_if<Kind>(&action_);
  }

 private:
  explicit Task(Action action) : action_(std::move(action)) {}

  Action action_ = None{};
};

}  // namespace tarvo::gui
