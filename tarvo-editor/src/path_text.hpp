// How a path is shown to the user: its text as UTF-8, every byte that does not decode replaced by
// U+FFFD, so that a label never receives text it cannot draw.
#pragma once

#include <filesystem>
#include <string>

namespace tarvo {

std::string path_text(const std::filesystem::path& path);

}  // namespace tarvo
