#include <string>
#include <tarvo/mega/paths.hpp>

namespace tarvo {

// Works on the path's own characters (bytes or UTF-16), so that a name is kept exactly as it was
// chosen, whatever it holds.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
  using Char = std::filesystem::path::value_type;
  std::filesystem::path::string_type name = path.filename().native();
  const std::filesystem::path::string_type dot(1, Char('.'));
  if (name.empty() || name == dot || name == dot + dot) return path;
  // A dot at the start of the name begins the name, not an extension (".a" -> ".a.zvt").
  std::size_t found = name.find_last_of(Char('.'));
  if (found != name.npos && found != 0) name.resize(found);
  name += dot;
  for (char c : extension) name += static_cast<Char>(c);  // the extensions are ASCII
  return path.parent_path() / name;
}

std::filesystem::path project_file_path(const std::filesystem::path& chosen) { return with_extension(chosen, "zvt"); }

std::filesystem::path data_file_path(const std::filesystem::path& chosen) { return with_extension(chosen, "zvtd"); }

}  // namespace tarvo
