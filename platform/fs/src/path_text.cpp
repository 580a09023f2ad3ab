/*
 * Turns native paths into UTF-8 for display, replacing invalid sequences, and builds paths from
 * UTF-8 text.
 */
#include <tarvo/path_text.hpp>
#include <tarvo/utf8.hpp>
#include <type_traits>

namespace tarvo::fs {
namespace {

// Only the branch of the system's own character type is compiled.
template <class Char>
std::string display_text(const std::basic_string<Char>& native) {
  if constexpr (std::is_same_v<Char, char>) {
    return replace_invalid_utf8(native);
  } else {
    // A wide native string is reread as UTF-16 units, so its character must be two bytes wide.
    static_assert(sizeof(Char) == sizeof(char16_t));
    return replace_invalid_utf16({reinterpret_cast<const char16_t*>(native.data()), native.size()});
  }
}

}  // namespace

std::string path_display_text(const std::filesystem::path& path) { return display_text(path.native()); }

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // Going through char8_t makes the path decode the bytes as UTF-8, not the narrow system
  // encoding.
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace tarvo::fs
