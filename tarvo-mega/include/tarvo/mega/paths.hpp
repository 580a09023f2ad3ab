// A project is named by any path the user picks; its two files sit beside it, told apart by
// extension.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarvo {

// Replaces the text after the last dot of the file name, or appends a dot and `extension` when
// the name has none (no dot, or a single dot that is its first character): a -> a.zvt,
// a.b.c -> a.b.zvt, .a -> .a.zvt. The folder part stays as it is; a path without a file name
// (empty, a root, "." or "..") is returned unchanged.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

std::filesystem::path project_file_path(const std::filesystem::path& chosen);  // extension "zvt"
std::filesystem::path data_file_path(const std::filesystem::path& chosen);     // extension "zvtd"

}  // namespace tarvo
