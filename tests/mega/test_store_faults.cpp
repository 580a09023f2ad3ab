// A bake, a save and a defrag stopped before each call that changes a file, by a kill of the
// process or by a failure of the call, and killed at random moments: the project opens again
// every time (finishing a defrag's swap that a marker records) and holds, tile for tile, what it
// held before one of the store's calls or after it. TARVO_FAULT_ROUNDS sets how many random
// kills run (a few by default; raise it for long runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <tarvo/mega/paths.hpp>
#include <thread>

#include "child_process.hpp"
#include "project_fixture.hpp"
#include "store_runs.hpp"
#include "temp_dir.hpp"

namespace tarvo {
namespace {

using test::TempDir;
using testing::Child;
using testing::content_of;
using testing::ProjectContent;
using testing::release;
using testing::run_store_calls;
using testing::saved_entries;

constexpr int DEFAULT_RANDOM_KILLS = 12;

// Kills need no flush to reach a disk, and a run flushes dozens of times: a folder in memory,
// where there is one, keeps thousands of runs from waiting on the disk.
std::filesystem::path scratch_base() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// The change hook's orders: stop at the given call (counting from 1; 0 never), by a kill or by
// failing it.
std::size_t calls_seen = 0;
std::size_t stop_at = 0;
bool stop_by_kill = false;

std::error_code stopping_hook(fs::ChangeCall) {
  if (++calls_seen != stop_at) return {};
  if (stop_by_kill) std::raise(SIGKILL);
  return fs::os_error(EIO);
}

void install_stop(std::size_t call, bool kill) {
  calls_seen = 0;
  stop_at = call;
  stop_by_kill = kill;
  fs::set_change_hook(stopping_hook);
}

// Undisturbed runs, made once per test program: the project every run starts from, the states a
// run passes through, how many changes it makes and how long a child making them lives.
struct Reference {
  TempDir start{scratch_base()};
  std::vector<ProjectContent> states;
  std::size_t changes = 0;
  std::chrono::steady_clock::duration child_life{};
};

const Reference& reference() {
  static const Reference* made = [] {
    auto* ref = new Reference;
    auto written = testing::write_initial_project(ref->start.path());
    EXPECT_TRUE(written) << written.error().display();
    {
      auto opened = FerrowMegaX::open(ref->start / "p");
      EXPECT_TRUE(opened) << opened.error().display();
      if (opened) ref->states.push_back(content_of(*opened));
    }
    TempDir counted(scratch_base());
    std::filesystem::copy(ref->start.path(), counted.path());
    install_stop(0, false);
    auto run = run_store_calls(counted.path(), &ref->states);
    fs::set_change_hook(nullptr);
    ref->changes = calls_seen;
    EXPECT_FALSE(run.failure) << run.failure->display();

    // A child's life from the fork to its end, which the random kills fall into.
    TempDir timed(scratch_base());
    std::filesystem::copy(ref->start.path(), timed.path());
    const auto began = std::chrono::steady_clock::now();
    Child child([&] {
      run_store_calls(timed.path());
      return 0;
    });
    child.wait();
    ref->child_life = std::chrono::steady_clock::now() - began;
    return ref;
  }();
  return *made;
}

// A fresh copy of the starting project.
struct RunFolder {
  TempDir dir{scratch_base()};
  RunFolder() { std::filesystem::copy(reference().start.path(), dir.path()); }
  std::filesystem::path operator/(std::string_view name) const { return dir / name; }
};

// The project opens, finishing a recorded swap, holds one of the states of the run, and keeps no
// marker or staged file beside it.
std::optional<FerrowMegaX> expect_whole(const RunFolder& folder) {
  auto project = FerrowMegaX::open(folder / "p");
  EXPECT_TRUE(project) << project.error().display();
  if (!project) return std::nullopt;
  const auto& states = reference().states;
  EXPECT_NE(std::find(states.begin(), states.end(), content_of(*project)), states.end())
      << "the project holds a state that no call of the store left";
  for (const char* name : {"p.zvt.swap", "p.zvt.defragged", "p.zvtd.defragged"}) {
    EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  }
  return std::move(*project);
}

bool temporary_project_left(const RunFolder& folder) {
  return std::filesystem::exists(folder / "defrag-tmp.zvt") || std::filesystem::exists(folder / "defrag-tmp.zvtd");
}

TEST(StoreFaults, AKillBeforeAnyChangeLeavesAProjectThatOpensWhole) {
  const auto& ref = reference();
  ASSERT_GT(ref.changes, 0u);
  for (std::size_t call = 1; call <= ref.changes; ++call) {
    SCOPED_TRACE("killed before change " + std::to_string(call) + " of " + std::to_string(ref.changes));
    RunFolder folder;
    Child child([&] {
      install_stop(call, true);
      run_store_calls(folder.dir.path());
      return 0;
    });
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before the change";
    auto project = expect_whole(folder);
    if (!project || !temporary_project_left(folder)) continue;
    // What the killed defrag left is nobody's now: the next defrag replaces it and removes it.
    const ProjectContent before = content_of(*project);
    auto defragged = FerrowMegaX::defrag(std::move(*project), {});
    ASSERT_TRUE(defragged) << defragged.error().display();
    EXPECT_EQ(content_of(*defragged), before);
    EXPECT_FALSE(temporary_project_left(folder));
  }
}

// A failure also leaves the open project in memory agreeing with its file, and takes the
// temporary files with it.
TEST(StoreFaults, AFailedChangeLeavesTheProjectWholeAndInMemoryAsOnDisk) {
  const auto& ref = reference();
  for (std::size_t call = 1; call <= ref.changes; ++call) {
    SCOPED_TRACE("change " + std::to_string(call) + " of " + std::to_string(ref.changes) + " failed");
    RunFolder folder;
    install_stop(call, false);
    auto run = run_store_calls(folder.dir.path());
    fs::set_change_hook(nullptr);
    ASSERT_TRUE(run.failure) << "the failed change went unreported";
    EXPECT_NE(run.failure->display().find(fs::describe(fs::os_error(EIO))), std::string::npos)
        << run.failure->display();
    if (run.project && run.project->data_file.is_open()) {  // still open: the failure hit a write
      EXPECT_EQ(run.project->entries, saved_entries(folder / "p.zvt"));
      release(*run.project);
    }
    EXPECT_FALSE(temporary_project_left(folder));
    for (const char* name : {"p.zvt.saving", "defrag-tmp.zvt.saving"}) {
      EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    expect_whole(folder);
  }
}

TEST(StoreFaults, AKillAtARandomMomentLeavesAProjectThatOpensWhole) {
  const auto& ref = reference();
  int rounds = DEFAULT_RANDOM_KILLS;
  if (const char* asked = std::getenv("TARVO_FAULT_ROUNDS")) rounds = std::atoi(asked);
  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // A little past a child's life, so that some kills come after it ended.
  const auto life = std::chrono::duration_cast<std::chrono::microseconds>(ref.child_life).count();
  std::uniform_int_distribution<long long> delay(0, life * 5 / 4);
  for (int round = 0; round < rounds; ++round) {
    const auto wait = std::chrono::microseconds(delay(random));
    SCOPED_TRACE("killed after " + std::to_string(wait.count()) + " us");
    RunFolder folder;
    Child child([&] {
      run_store_calls(folder.dir.path());
      return 0;
    });
    std::this_thread::sleep_for(wait);
    child.kill();
    child.wait();
    expect_whole(folder);
  }
}

}  // namespace
}  // namespace tarvo
