#pragma once
// Shared pieces of the editor tests: recording dialog launchers, and ways to take tasks and view
// trees apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs.hpp"
#include "temp_dir.hpp"
#include "window.hpp"

namespace tarvo::test {

// One launcher call as update asked for it.
struct LaunchCall {
  std::string launcher;
  std::vector<DialogFilter> filters;
  std::optional<MessageSender> sender;
  std::string slot;
  std::string title, text;
  std::optional<Message> yes;  // what a question box sends on Yes
};

struct RecordingLaunchers {
  std::vector<LaunchCall> calls;

  DialogLaunchers table() {
    auto file = [this](std::string name) {
      return [this, name](FileDialog d, MessageSender s, const gui::NativeHandle&) -> Message {
        calls.push_back({name, d.filters, s, "", "", "", std::nullopt});
        return msg::Noop{};
      };
    };
    return DialogLaunchers{
        file("exe"),
        file("open_project"),
        file("create_project"),
        [this](FileDialog d, MessageSender s, std::string slot, const gui::NativeHandle&) -> Message {
          calls.push_back({"texture", d.filters, s, slot, "", "", std::nullopt});
          return msg::Noop{};
        },
        [this](MessageBoxDialog d, const gui::NativeHandle&) -> Message {
          calls.push_back({"message_box", {}, std::nullopt, "", d.title, d.text, std::nullopt});
          return msg::Noop{};
        },
        [this](MessageBoxDialog d, MessageSender s, Message yes, const gui::NativeHandle&) -> Message {
          calls.push_back({"question_box", {}, s, "", d.title, d.text, std::move(yes)});
          return msg::Noop{};
        },
    };
  }
};

// Runs a task's job on the calling thread and returns the message it yields.
inline Message run_job(Task& task) {
  auto* job = task.get<Task::Job>();
  if (!job) {
    ADD_FAILURE() << "the task is not a job";
    return msg::Noop{};
  }
  return job->run();
}

// Runs a run-with-handle task as the runtime would for the given window.
inline Message run_with_handle(Task& task, gui::WindowId expected_window) {
  auto* with = task.get<Task::WithHandle>();
  if (!with) {
    ADD_FAILURE() << "the task is not a run-with-handle task";
    return msg::Noop{};
  }
  EXPECT_EQ(with->window, expected_window);
  return with->run(gui::NativeHandle{});
}

inline gui::Event event(gui::EventKind kind, int x = 0, int y = 0, int code = 0) {
  gui::Event e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.code = code;
  return e;
}

inline Editor fresh_editor() { return boot(gui::WindowSettings{}).first; }

// Hands the editor a worker sender, as the worker's first message does; the receiver keeps the
// channel open.
inline std::pair<MessageSender, gui::Receiver<Message>> give_sender(Editor& editor) {
  auto channel = gui::unbounded_channel<Message>();
  update(editor, msg::WorkerReady{channel.first}, DialogLaunchers{});
  return channel;
}

// Every element of one kind in tree order.
template <class W>
std::vector<W> all_of(const Element& tree) {
  std::vector<W> out;
  gui::for_each_element(tree, [&](const Element& e) {
    if (auto* w = e.as<W>()) out.push_back(*w);
  });
  return out;
}

}  // namespace tarvo::test
