// The launchers bind the editor's dialog requests to the platform's dialogs. Each dialog blocks
// the thread that shows it, so every one gets a thread of its own and the event loop runs on.
#include "dialogs.hpp"

#include <cstdio>
#include <thread>
#include <utility>

#include "fatal.hpp"
#include "tarvo/dialogs.hpp"

namespace tarvo {
namespace {

// Both the native window and the toolkit's window go to the platform, which can parent the dialog
// to either.
dialogs::ParentWindow parent_of(const gui::NativeHandle& window) {
  return dialogs::ParentWindow{window.window, window.toolkit_window};
}

dialogs::FileDialog platform_dialog(const FileDialog& dialog, dialogs::FileDialogMode mode) {
  // Starts with no filters and no parent; each is filled in below only when the editor's dialog
  // has it.
  dialogs::FileDialog platform{mode, {}, std::nullopt};
  for (const DialogFilter& filter : dialog.filters) platform.filters.push_back({filter.name, filter.extensions});
  if (dialog.parent) platform.parent = parent_of(*dialog.parent);
  return platform;
}

// Without its dialog the user could not choose any file, nor answer a question: say what is
// missing rather than let the button do nothing. `needing` is what could not be done.
void report_unavailable(const dialogs::DialogUnavailable& missing, const std::string& needing,
                        const std::optional<dialogs::ParentWindow>& parent) {
  // The same failure goes to standard error and to a warning box parented like the dialog that
  // failed, e.g. "Choosing a file needs …, which could not be started: …".
  std::fprintf(stderr, "cannot show a dialog, %s: %s\n", missing.what.c_str(), missing.reason.c_str());
  dialogs::show_warning_box({"Tarvo | No dialog program",
                             needing + " needs " + missing.what + ", which could not be started: " + missing.reason,
                             parent});
}

template <class Body, class... Args>
void start_thread(Body body, Args&&... args) {
  try {
    // The thread holds its own copies of the arguments and is detached, so the launcher returns at
    // once and nothing waits for it.
    std::thread(body, std::forward<Args>(args)...).detach();
  } catch (...) {
    // The std::thread constructor throws when no thread can be started; that ends the process
    // rather than leaving a request without an answer.
    fatal("failed to start a dialog thread");
  }
}

// The path the user chose, or nothing when they cancelled or no dialog could be shown.
std::optional<std::filesystem::path> choose_file(const dialogs::FileDialog& dialog) {
  auto chosen = dialogs::show_file_dialog(dialog);
  // An error means no dialog could be shown; it is reported here, and callers get the same empty
  // result as for a cancel.
  if (!chosen) {
    report_unavailable(chosen.error(), "Choosing a file", dialog.parent);
    return std::nullopt;
  }
  return std::move(*chosen);
}

void exe_dialog_thread(dialogs::FileDialog dialog, MessageSender sender) {
  // Sent from the dialog thread; nothing is sent when no path came back.
  if (auto path = choose_file(dialog)) sender.send(msg::ExeChosen{std::move(*path)});
}

void open_project_dialog_thread(dialogs::FileDialog dialog, MessageSender sender) {
  // The flag is false here and true for the create dialog, which is the only one in save mode.
  if (auto path = choose_file(dialog)) sender.send(msg::ProjectChosen{std::move(*path), false});
}

void create_project_dialog_thread(dialogs::FileDialog dialog, MessageSender sender) {
  if (auto path = choose_file(dialog)) sender.send(msg::ProjectChosen{std::move(*path), true});
}

void texture_dialog_thread(dialogs::FileDialog dialog, MessageSender sender, std::string slot) {
  // The slot travels with the answer, so the message names the slot that asked for the file.
  if (auto path = choose_file(dialog)) sender.send(msg::TextureChosen{std::move(slot), std::move(*path)});
}

// The box has only OK, so there is no answer to send.
void message_box_thread(dialogs::BoxText box) { dialogs::show_warning_box(box); }

void question_box_thread(dialogs::BoxText box, MessageSender sender, Message yes) {
  auto answer = dialogs::ask_question(box);
  // A box that could not be shown counts as no answer: `yes` is not sent.
  if (!answer) {
    report_unavailable(answer.error(), "Asking a question", box.parent);
    return;
  }
  // Only Yes sends the message; No and closing the box send nothing.
  if (*answer) sender.send(std::move(yes));
}

dialogs::BoxText platform_box(MessageBoxDialog dialog, const gui::NativeHandle& window) {
  return {std::move(dialog.title), std::move(dialog.text), parent_of(window)};
}

dialogs::FileDialog with_parent(const FileDialog& dialog, dialogs::FileDialogMode mode,
                                const gui::NativeHandle& window) {
  // A copy, so the caller's dialog is untouched; any parent it held is replaced by the launching
  // window.
  FileDialog parented = dialog;
  parented.parent = window;
  return platform_dialog(parented, mode);
}

}  // namespace

Message launch_exe_dialog(FileDialog dialog, MessageSender sender, const gui::NativeHandle& window) {
  // Noop goes back at once; ExeChosen arrives later through the sender, if a file is chosen.
  start_thread(exe_dialog_thread, with_parent(dialog, dialogs::FileDialogMode::open_file, window), std::move(sender));
  return msg::Noop{};
}

Message launch_open_project_dialog(FileDialog dialog, MessageSender sender, const gui::NativeHandle& window) {
  start_thread(open_project_dialog_thread, with_parent(dialog, dialogs::FileDialogMode::open_file, window),
               std::move(sender));
  return msg::Noop{};
}

Message launch_create_project_dialog(FileDialog dialog, MessageSender sender, const gui::NativeHandle& window) {
  // Save mode, unlike the other file dialogs, since the user names a project that may not exist
  // yet.
  start_thread(create_project_dialog_thread, with_parent(dialog, dialogs::FileDialogMode::save_file, window),
               std::move(sender));
  return msg::Noop{};
}

Message launch_texture_dialog(FileDialog dialog, MessageSender sender, std::string slot,
                              const gui::NativeHandle& window) {
  start_thread(texture_dialog_thread, with_parent(dialog, dialogs::FileDialogMode::open_file, window),
               std::move(sender), std::move(slot));
  return msg::Noop{};
}

Message launch_message_box(MessageBoxDialog dialog, const gui::NativeHandle& window) {
  start_thread(message_box_thread, platform_box(std::move(dialog), window));
  return msg::Noop{};
}

Message launch_question_box(MessageBoxDialog dialog, MessageSender sender, Message yes,
                            const gui::NativeHandle& window) {
  // `yes` is moved into the thread, which sends it only on a Yes answer.
  start_thread(question_box_thread, platform_box(std::move(dialog), window), std::move(sender), std::move(yes));
  return msg::Noop{};
}

}  // namespace tarvo
