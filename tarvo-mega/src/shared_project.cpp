#include <tarvo/mega/shared_project.hpp>

namespace tarvo {

SharedProject::SharedProject(FerrowMegaX project) : state_(std::make_shared<State>(std::move(project))) {}

SharedProject::Guard SharedProject::lock() const { return Guard(state_->mutex, state_->project); }

std::expected<FerrowMegaX, SharedProject> SharedProject::take(SharedProject&& handle) {
  // Copies are made only from live handles, so a count of one cannot grow behind our back.
  if (handle.state_.use_count() != 1) return std::unexpected(std::move(handle));
  std::shared_ptr<State> state = std::move(handle.state_);
  std::lock_guard lock(state->mutex);
  return std::move(state->project);
}

}  // namespace tarvo
