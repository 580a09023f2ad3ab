// The platform's file dialogs, question box and warning message box. Each call blocks its thread
// until the user answers, so callers run them on a thread of their own, never on the thread of the
// event loop.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

namespace tarvo::dialogs {

struct FileFilter {
  std::string name;                     // shown to the user, e.g. "PNG files (*.png)"
  std::vector<std::string> extensions;  // without the dot, e.g. "png"
};

enum class FileDialogMode { open_file, save_file };

struct FileDialog {
  FileDialogMode mode = FileDialogMode::open_file;
  std::vector<FileFilter> filters;
  SDL_Window* parent = nullptr;  // the dialog is kept above this window when set
};

// The dialog program could not be started at all (it is not installed, or not on PATH).
struct DialogUnavailable {
  std::string program;
  std::string reason;  // the system's message
};

// The chosen path exactly as the dialog gave it, or nothing when the user cancelled.
std::expected<std::optional<std::filesystem::path>, DialogUnavailable> show_file_dialog(const FileDialog& dialog);

struct MessageBox {
  std::string title;
  std::string text;
  SDL_Window* parent = nullptr;
};

// A question with the buttons Yes and No, No the default; true when the user answered Yes, false
// on No or when they closed the box.
std::expected<bool, DialogUnavailable> ask_question(const MessageBox& box);

// A message box with the warning icon and a single OK button; returns when the user closes it.
// Call it on a thread of its own: it releases that thread's window-system state when done.
void show_warning_box(const MessageBox& box);

}  // namespace tarvo::dialogs
