/*
 * Builds the dialog program's command line and starts it as a child process. x11_window_of turns
 * the parent's SDL window into an X11 id when SDL reports X11. run_dialog_program puts the program
 * name first, adds modal and attach arguments after the caller's when an id was found, and turns a
 * failed start into DialogUnavailable naming the program.
 */
#include "dialog_program.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <optional>

namespace tarvo::dialogs {
namespace {

// The X11 id of the parent, so the dialog stays above it; other window systems get no parent.
std::optional<unsigned long> x11_window_of(const std::optional<ParentWindow>& parent) {
  // Without a toolkit window there is no parent, even when native is set.
  if (!parent || parent->toolkit_window == nullptr) return std::nullopt;
  auto* window = static_cast<SDL_Window*>(parent->toolkit_window);
  SDL_SysWMinfo info;
  // SDL needs the version filled in before SDL_GetWindowWMInfo.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return static_cast<unsigned long>(info.info.x11.window);
}

}  // namespace

std::expected<ChildResult, DialogUnavailable> run_dialog_program(std::vector<std::string> arguments,
                                                                 const std::optional<ParentWindow>& parent) {
  arguments.insert(arguments.begin(), kDialogProgram);
  if (const auto window = x11_window_of(parent)) {
    arguments.emplace_back("--modal");
    arguments.push_back("--attach=" + std::to_string(*window));
  }
  auto result = run_child(arguments);
  // Only a failed start is an error here; any exit status goes back to the caller in ChildResult.
  if (!result)
    return std::unexpected(
        DialogUnavailable{std::string("the program \"") + kDialogProgram + "\"", result.error().message()});
  return std::move(*result);
}

}  // namespace tarvo::dialogs
