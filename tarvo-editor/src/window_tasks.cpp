#include "window.hpp"

namespace tarvo {

Task load_project_task(std::filesystem::path path, bool create) {
  return Task::job([path = std::move(path), create]() -> Message {
    auto project = create ? FerrowMegaX::create(path) : FerrowMegaX::open(path);
    if (!project) {
      std::string text = "Failed to load zvt file!";
      // Nothing is wrong with a project that another writer holds, so the box says what stands in the way.
      if (project.error().kind() == ErrorKind::busy) text += " (" + project.error().display() + ")";
      return msg::ShowError{"Tarvo | Failed to load", std::move(text)};
    }
    return msg::ProjectLoaded{SharedProject(std::move(*project))};
  });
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
