#include "window.hpp"

namespace tarvo {

Task load_project_task(std::filesystem::path path, bool create) {
  return Task::job([path = std::move(path), create]() -> Message {
    auto project = create ? FerrowMegaX::create(path) : FerrowMegaX::open(path);
    if (!project) return msg::ShowError{"Tarvo | Failed to load", "Failed to load zvt file!"};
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
