#include <windows.h>

#include "tarvo/dialogs.hpp"
#include "windows_text.hpp"

namespace tarvo::dialogs {

void show_warning_box(const WarningBox& box) {
  HWND parent = box.parent ? reinterpret_cast<HWND>(box.parent->native) : nullptr;
  // The answer does not matter: the box only informs.
  MessageBoxW(parent, utf16(box.text).c_str(), utf16(box.title).c_str(), MB_ICONWARNING | MB_OK);
}

}  // namespace tarvo::dialogs
