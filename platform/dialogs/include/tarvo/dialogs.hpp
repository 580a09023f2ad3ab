// The platform's file dialogs, question box and warning message box. Each call blocks its thread
// until the user answers, so callers run them on a thread of their own, never on the thread of the
// event loop.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::dialogs {

// The window a dialog belongs to: kept above it and modal to it.
struct ParentWindow {
  std::uintptr_t native = 0;       // the X11 window id or the HWND; 0 when unknown
  void* toolkit_window = nullptr;  // the SDL_Window* on Linux, for SDL's own message box
};

struct FileFilter {
  std::string name;                     // shown to the user, e.g. "PNG files (*.png)"
  std::vector<std::string> extensions;  // without the dot, e.g. "png"
};

enum class FileDialogMode { open_file, save_file };

struct FileDialog {
  FileDialogMode mode = FileDialogMode::open_file;
  std::vector<FileFilter> filters;
  std::optional<ParentWindow> parent = std::nullopt;
};

// No dialog could be shown at all (on Linux: the dialog program is not installed, or not on PATH).
struct DialogUnavailable {
  std::string what;    // the dialog that is missing, e.g. the program "zenity"
  std::string reason;  // the system's message
};

// The chosen path exactly as the dialog gave it, or nothing when the user cancelled.
std::expected<std::optional<std::filesystem::path>, DialogUnavailable> show_file_dialog(const FileDialog& dialog);

// What a question box or a warning box shows. (Not "MessageBox": Windows' headers make that name a
// macro.)
struct BoxText {
  std::string title;
  std::string text;
  std::optional<ParentWindow> parent = std::nullopt;
};

// A question with the buttons Yes and No, No the default; true when the user answered Yes, false
// on No or when they closed the box.
std::expected<bool, DialogUnavailable> ask_question(const BoxText& box);

// A message box with the warning icon and a single OK button; returns when the user closes it.
// Call it on a thread of its own: it releases that thread's window-system state when done.
void show_warning_box(const BoxText& box);

}  // namespace tarvo::dialogs
