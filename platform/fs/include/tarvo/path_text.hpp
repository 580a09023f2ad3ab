// Paths as text. A path holds what the system holds (bytes on Linux, UTF-16 on Windows); text in
// the program is UTF-8. These are the only crossings between the two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo::fs {

// The UTF-8 text a user is shown: every byte or UTF-16 unit that does not decode (a stray byte
// on Linux, an unpaired surrogate on Windows) becomes U+FFFD; nothing else changes.
std::string path_display_text(const std::filesystem::path& path);

// The path that UTF-8 text names (never through the system's narrow code page).
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace tarvo::fs
