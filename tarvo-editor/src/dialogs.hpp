#pragma once
// The native dialogs as update asks for them. A launcher runs on the main thread with the
// window's native handle, starts a thread of its own that shows the dialog, and answers Noop at
// once; a file dialog's thread sends its message through the sender when the user chose a file.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/gui/window.hpp"
#include "window.hpp"

namespace tarvo {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};

// No title, starting folder or preset file name: the platform's defaults apply.
struct FileDialog {
  std::vector<DialogFilter> filters;
  std::optional<gui::NativeHandle> parent;  // set by the launcher
};

// A message box: the warning icon and the single OK button; a question: Yes and No, No the default.
struct MessageBoxDialog {
  std::string title;
  std::string text;
  std::optional<gui::NativeHandle> parent;  // set by the launcher
};

Message launch_exe_dialog(FileDialog dialog, MessageSender sender, const gui::NativeHandle& window);
Message launch_open_project_dialog(FileDialog dialog, MessageSender sender, const gui::NativeHandle& window);
Message launch_create_project_dialog(FileDialog dialog, MessageSender sender, const gui::NativeHandle& window);
Message launch_texture_dialog(FileDialog dialog, MessageSender sender, std::string slot,
                              const gui::NativeHandle& window);
Message launch_message_box(MessageBoxDialog dialog, const gui::NativeHandle& window);
// Sends `yes` when the user answers Yes; nothing on No, on closing the box, or when no box can be shown.
Message launch_question_box(MessageBoxDialog dialog, MessageSender sender, Message yes,
                            const gui::NativeHandle& window);

// The launchers update calls; tests put recording ones in their place.
struct DialogLaunchers {
  std::function<Message(FileDialog, MessageSender, const gui::NativeHandle&)> exe;
  std::function<Message(FileDialog, MessageSender, const gui::NativeHandle&)> open_project;
  std::function<Message(FileDialog, MessageSender, const gui::NativeHandle&)> create_project;
  std::function<Message(FileDialog, MessageSender, std::string, const gui::NativeHandle&)> texture;
  std::function<Message(MessageBoxDialog, const gui::NativeHandle&)> message_box;
  std::function<Message(MessageBoxDialog, MessageSender, Message, const gui::NativeHandle&)> question_box;
};

// The table of the launch_* functions above.
DialogLaunchers platform_dialog_launchers();

}  // namespace tarvo
