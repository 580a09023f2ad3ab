#include <system_error>
#include <tarvo/mega/paths.hpp>

#include "window.hpp"

namespace tarvo {
namespace {

Message loaded(Result<FerrowMegaX> project) {
  if (!project) {
    std::string text = "Failed to load zvt file!";
    // Nothing is wrong with a project that another writer holds, so the box says what stands in the way.
    if (project.error().kind() == ErrorKind::busy) text += " (" + project.error().display() + ")";
    return msg::ShowError{"Tarvo | Failed to load", std::move(text)};
  }
  return msg::ProjectLoaded{SharedProject(std::move(*project))};
}

// The existing files that creating a project at `chosen` would empty without the user's say. The
// save dialog has asked about the name typed only: when that is the project file itself, replacing
// it replaces the pair; otherwise each file of the pair that is there counts. A file whose
// presence cannot be told counts as there.
std::vector<std::filesystem::path> unconfirmed_replacements(const std::filesystem::path& chosen) {
  const std::filesystem::path project = project_file_path(chosen);
  auto present = [](const std::filesystem::path& path) {
    std::error_code unknown;
    return std::filesystem::exists(path, unknown) || unknown;
  };
  if (chosen == project && present(project)) return {};
  std::vector<std::filesystem::path> existing;
  for (std::filesystem::path path : {project, data_file_path(chosen)})
    if (present(path)) existing.push_back(std::move(path));
  return existing;
}

}  // namespace

Task load_project_task(std::filesystem::path path, bool create) {
  return Task::job([path = std::move(path), create]() -> Message {
    if (!create) return loaded(FerrowMegaX::open(path));
    auto existing = unconfirmed_replacements(path);
    if (!existing.empty()) return msg::ConfirmReplace{path, std::move(existing)};
    return loaded(FerrowMegaX::create(path));
  });
}

Task replace_project_task(std::filesystem::path path) {
  return Task::job([path = std::move(path)]() -> Message { return loaded(FerrowMegaX::create(path)); });
}

Task load_vmtrs_task(std::filesystem::path path) {
  return Task::job([path = std::move(path)]() mutable -> Message {
    auto entries = load_vmtrs(path);
    if (!entries)
      return msg::ShowError{std::string(error_title(entries.error())), std::string(error_text(entries.error()))};
    return msg::VmtrsLoaded{std::move(path), std::move(*entries)};
  });
}

}  // namespace tarvo
