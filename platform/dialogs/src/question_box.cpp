#include <cstdio>

#include "dialog_program.hpp"

namespace tarvo::dialogs {

std::expected<bool, DialogUnavailable> ask_question(const BoxText& box) {
  // No markup, so every character of the text is shown as it is; No is the default answer, so a
  // stray Enter replaces nothing.
  auto result = run_dialog_program(
      {"--question", "--title=" + box.title, "--text=" + box.text, "--no-markup", "--default-cancel"}, box.parent);
  if (!result) return std::unexpected(std::move(result.error()));
  if (result->exit_status != kExitAccepted && result->exit_status != kExitRefused)
    std::fprintf(stderr, "%s ended with status %d; taken as No\n", kDialogProgram, result->exit_status);
  return result->exit_status == kExitAccepted;
}

}  // namespace tarvo::dialogs
