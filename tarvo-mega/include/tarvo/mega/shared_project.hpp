// The open project as the editor and a bake job share it: a counted handle to a mutex that
// guards one FerrowMegaX. The project is dropped, and its files closed, with its last handle.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <tarvo/mega/project.hpp>

namespace tarvo {

class SharedProject {
 public:
  // Exclusive access for as long as it lives.
  class Guard {
   public:
    FerrowMegaX& operator*() const noexcept { return *project_; }
    FerrowMegaX* operator->() const noexcept { return project_; }

   private:
    friend class SharedProject;
    Guard(std::mutex& mutex, FerrowMegaX& project) : lock_(mutex), project_(&project) {}
    std::unique_lock<std::mutex> lock_;
    FerrowMegaX* project_;
  };

  explicit SharedProject(FerrowMegaX project);

  // Blocks until no other handle holds the lock.
  Guard lock() const;

  // Hands the project out when `handle` is its only handle; otherwise hands the handle back, so
  // that a job still holding the project keeps it.
  static std::expected<FerrowMegaX, SharedProject> take(SharedProject&& handle);

  // Two handles are equal when they share one project.
  friend bool operator==(const SharedProject& a, const SharedProject& b) noexcept { return a.state_ == b.state_; }

 private:
  struct State {
    explicit State(FerrowMegaX p) : project(std::move(p)) {}
    std::mutex mutex;
    FerrowMegaX project;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tarvo
