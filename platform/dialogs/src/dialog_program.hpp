// The desktop's dialog program, which shows every dialog of this library. It runs as a separate
// process, so its toolkit stays out of ours and a dialog can be shown from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "tarvo/dialogs.hpp"

namespace tarvo::dialogs {

inline constexpr const char* kDialogProgram = "zenity";
inline constexpr int kExitAccepted = 0;  // a file was chosen, or Yes was answered
inline constexpr int kExitRefused = 1;   // cancelled, No, or the dialog was closed

// Runs the program with `arguments` after its name, the dialog kept above `parent` when that is an
// X11 window (other window systems get no parent).
std::expected<ChildResult, DialogUnavailable> run_dialog_program(std::vector<std::string> arguments,
                                                                 const std::optional<ParentWindow>& parent);

}  // namespace tarvo::dialogs
