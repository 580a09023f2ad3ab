// File dialogs through the desktop's dialog program.
#include <cstdio>

#include "dialog_program.hpp"

namespace tarvo::dialogs {
namespace {

// For example, "PNG files" with png and jpg gives "--file-filter=PNG files | *.png *.jpg"; with no
// extensions it gives "PNG files |".
std::string filter_argument(const FileFilter& filter) {
  std::string argument = "--file-filter=" + filter.name + " |";
  for (const std::string& extension : filter.extensions) argument += " *." + extension;
  return argument;
}

std::vector<std::string> dialog_arguments(const FileDialog& dialog) {
  std::vector<std::string> argv = {"--file-selection"};
  // A save dialog also asks before it replaces an existing file.
  if (dialog.mode == FileDialogMode::save_file) {
    argv.emplace_back("--save");
    argv.emplace_back("--confirm-overwrite");
  }
  for (const FileFilter& filter : dialog.filters) argv.push_back(filter_argument(filter));
  return argv;
}

}  // namespace

std::expected<std::optional<std::filesystem::path>, DialogUnavailable> show_file_dialog(const FileDialog& dialog) {
  auto result = run_dialog_program(dialog_arguments(dialog), dialog.parent);
  if (!result) return std::unexpected(std::move(result.error()));

  // An empty answer, once the newline is removed, counts as a cancel.
  if (result->exit_status == kExitAccepted) {
    std::string& path = result->output;
    // The program ends its answer with one newline; anything else belongs to the path.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(std::move(path));
  }
  // Any other status, such as -1 when a signal ended the program, is reported on standard error
  // but still means no file was chosen.
  if (result->exit_status != kExitRefused)
    std::fprintf(stderr, "%s ended with status %d; no file was chosen\n", kDialogProgram, result->exit_status);
  return std::nullopt;
}

}  // namespace tarvo::dialogs
