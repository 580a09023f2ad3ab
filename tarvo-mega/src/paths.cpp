#include <string>
#include <tarvo/mega/paths.hpp>

namespace tarvo {

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return path;
  // A dot at the start of the name begins the name, not an extension (".a" -> ".a.zvt").
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  name += '.';
  name += extension;
  return path.parent_path() / name;
}

std::filesystem::path project_file_path(const std::filesystem::path& chosen) { return with_extension(chosen, "zvt"); }

std::filesystem::path data_file_path(const std::filesystem::path& chosen) { return with_extension(chosen, "zvtd"); }

}  // namespace tarvo
