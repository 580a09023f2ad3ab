// File dialogs through the desktop's dialog program. Running it as a separate process keeps the
// toolkit of the dialog out of ours, so a dialog can be shown from any thread.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

#include "child_process.hpp"
#include "tarvo/dialogs.hpp"

namespace tarvo::dialogs {
namespace {

constexpr const char* kDialogProgram = "zenity";
constexpr int kExitChosen = 0;
constexpr int kExitCancelled = 1;

std::string filter_argument(const FileFilter& filter) {
  std::string argument = "--file-filter=" + filter.name + " |";
  for (const std::string& extension : filter.extensions) argument += " *." + extension;
  return argument;
}

// The X11 id of the parent, so the dialog stays above it; other window systems get no parent.
std::optional<unsigned long> x11_window_of(const std::optional<ParentWindow>& parent) {
  if (!parent || parent->toolkit_window == nullptr) return std::nullopt;
  auto* window = static_cast<SDL_Window*>(parent->toolkit_window);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return static_cast<unsigned long>(info.info.x11.window);
}

std::vector<std::string> dialog_arguments(const FileDialog& dialog) {
  std::vector<std::string> argv = {kDialogProgram, "--file-selection"};
  if (dialog.mode == FileDialogMode::save_file) {
    argv.emplace_back("--save");
    argv.emplace_back("--confirm-overwrite");
  }
  for (const FileFilter& filter : dialog.filters) argv.push_back(filter_argument(filter));
  if (const auto parent = x11_window_of(dialog.parent)) {
    argv.emplace_back("--modal");
    argv.push_back("--attach=" + std::to_string(*parent));
  }
  return argv;
}

}  // namespace

std::expected<std::optional<std::filesystem::path>, DialogUnavailable> show_file_dialog(const FileDialog& dialog) {
  auto result = run_child(dialog_arguments(dialog));
  if (!result)
    return std::unexpected(
        DialogUnavailable{std::string("the program \"") + kDialogProgram + "\"", result.error().message()});

  if (result->exit_status == kExitChosen) {
    std::string& path = result->output;
    // The program ends its answer with one newline; anything else belongs to the path.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(std::move(path));
  }
  if (result->exit_status != kExitCancelled)
    std::fprintf(stderr, "%s ended with status %d; no file was chosen\n", kDialogProgram, result->exit_status);
  return std::nullopt;
}

}  // namespace tarvo::dialogs
