// The question and warning boxes through the system's message box, owned by the parent window.
#include <windows.h>

#include "tarvo/dialogs.hpp"
#include "windows_text.hpp"

namespace tarvo::dialogs {
namespace {

int show_box(const BoxText& box, UINT style) {
  HWND parent = box.parent ? reinterpret_cast<HWND>(box.parent->native) : nullptr;
  return MessageBoxW(parent, utf16(box.text).c_str(), utf16(box.title).c_str(), style);
}

}  // namespace

std::expected<bool, DialogUnavailable> ask_question(const BoxText& box) {
  // No is the default answer, so a stray Enter replaces nothing.
  const int answer = show_box(box, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
  if (answer == 0) return std::unexpected(DialogUnavailable{"the system's message box", system_message(GetLastError())});
  return answer == IDYES;
}

// The answer does not matter: the box only informs.
void show_warning_box(const BoxText& box) { show_box(box, MB_ICONWARNING | MB_OK); }

}  // namespace tarvo::dialogs
