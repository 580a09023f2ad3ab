// UTF-8 text as the UTF-16 that the system's dialogs take, and a failure's text.
#pragma once

#include <windows.h>

#include <string>
#include <tarvo/fs.hpp>
#include <tarvo/utf8.hpp>

namespace tarvo::dialogs {

inline std::wstring utf16(const std::string& utf8) {
  const std::u16string units = utf16_from_utf8(utf8);
  return {units.begin(), units.end()};
}

// The system's message for a failed call's result (an HRESULT or a system error code).
inline std::string system_message(long code) { return fs::os_error(static_cast<int>(code)).message(); }

}  // namespace tarvo::dialogs
