// Two processes on one project, and on two projects in one folder. The first bakes or defrags and
// stops before each of its changes while the second tries its own work: the second is refused
// with a clear error at every one of those instants and changes nothing, and the first's work
// comes out whole.
#include <gtest/gtest.h>

#include <tarvo/mega/paths.hpp>

#include "child_process.hpp"
#include "project_fixture.hpp"
#include "store_runs.hpp"
#include "temp_dir.hpp"

namespace tarvo {
namespace {

using test::read_file;
using test::TempDir;
using testing::Child;
using testing::content_of;
using testing::Pipe;
using testing::ProjectContent;
using testing::release;
using testing::StoreCall;

const StoreCall& BAKE = testing::STORE_CALLS[0];
const StoreCall& DEFRAG = testing::STORE_CALLS[3];

// The first process's side: before each change it tells the parent and waits for leave to go on.
Pipe* paused = nullptr;
Pipe* go_on = nullptr;
std::error_code pausing_hook(fs::ChangeCall) {
  paused->send();
  go_on->receive();
  return {};
}

// Runs `call` on the project "p" in `folder` in a child that pauses before each change, and makes
// `attempt` in this process at every pause. Answers the child's exit status.
int with_writer_paused_at_each_change(const std::filesystem::path& folder, StoreCall call,
                                      const std::function<void()>& attempt) {
  Pipe to_parent;
  Pipe to_child;
  paused = &to_parent;
  go_on = &to_child;
  Child writer([&] {
    auto project = FerrowMegaX::open(folder / "p");
    if (!project) return 2;
    fs::set_change_hook(pausing_hook);
    return call(*project) ? 0 : 1;
  });
  to_parent.stop_sending();
  int pauses = 0;
  while (to_parent.receive()) {
    ++pauses;
    attempt();
    to_child.send();
  }
  EXPECT_GT(pauses, 0);
  const int status = writer.wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProjectContent content_in(const std::filesystem::path& folder) {
  auto project = FerrowMegaX::open(folder / "p");
  EXPECT_TRUE(project) << project.error().display();
  return project ? content_of(*project) : ProjectContent{};
}

// The content of a fresh project after `call`, made undisturbed.
ProjectContent content_after(StoreCall call) {
  TempDir dir;
  EXPECT_TRUE(testing::write_initial_project(dir.path()));
  auto project = FerrowMegaX::open(dir / "p");
  EXPECT_TRUE(project && call(*project));
  return project ? content_of(*project) : ProjectContent{};
}

TEST(TwoWriters, WhileOneBakesOrDefragsNoOtherProcessOpensOrCreatesTheProject) {
  struct Case {
    const char* first;
    StoreCall call;
  };
  for (const Case& c : {Case{"bake", BAKE}, Case{"defrag", DEFRAG}}) {
    SCOPED_TRACE(std::string("the first process's ") + c.first);
    TempDir dir;
    ASSERT_TRUE(testing::write_initial_project(dir.path()));
    int refusals = 0;
    const int status = with_writer_paused_at_each_change(dir.path(), c.call, [&] {
      const std::string index = read_file(dir / "p.zvt");
      const std::string data = read_file(dir / "p.zvtd");
      // A second bake or defrag would open the project first; Create New would make it anew.
      for (auto* second_writer : {&FerrowMegaX::open, &FerrowMegaX::create}) {
        auto second = second_writer(dir / "p");
        ASSERT_FALSE(second) << "a second writer got the project";
        EXPECT_EQ(second.error().kind(), ErrorKind::busy);
        EXPECT_EQ(second.error().display(), "project is already open");
        ++refusals;
      }
      EXPECT_EQ(read_file(dir / "p.zvt"), index);
      EXPECT_EQ(read_file(dir / "p.zvtd"), data);
    });
    EXPECT_EQ(status, 0) << "the first writer's work failed";
    EXPECT_GT(refusals, 0);
    EXPECT_EQ(content_in(dir.path()), content_after(c.call));
  }
}

// Each project's defrag keeps its own; one temporary project serves the folder at a time.
TEST(TwoWriters, TwoProjectsInOneFolderDefragOneAtATime) {
  TempDir dir;
  ASSERT_TRUE(testing::write_initial_project(dir.path()));
  {
    auto other = FerrowMegaX::create(dir / "q");
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->write_entry("q", 1, 0, 0, 120, 120, false, {testing::raw_tile(42)}, {}, {}, {}));
  }
  const ProjectContent before = content_in(dir.path());
  auto content_of_q = [&] {
    auto q = FerrowMegaX::open(dir / "q");
    EXPECT_TRUE(q) << q.error().display();
    return q ? content_of(*q) : ProjectContent{};
  };
  const ProjectContent q_before = content_of_q();

  int refused = 0;
  int done = 0;
  const int status = with_writer_paused_at_each_change(dir.path(), DEFRAG, [&] {
    auto q = FerrowMegaX::open(dir / "q");
    ASSERT_TRUE(q) << q.error().display();
    auto defragged = FerrowMegaX::defrag(std::move(*q), {});
    if (defragged) {
      ++done;
    } else {
      EXPECT_EQ(defragged.error().kind(), ErrorKind::busy);
      EXPECT_EQ(defragged.error().display(), "defrag-tmp.zvt is in use by another defrag");
      ++refused;
    }
  });
  EXPECT_EQ(status, 0) << "the first project's defrag failed";
  EXPECT_GT(refused, 0) << "the second defrag never met the first one's temporary project";
  EXPECT_GT(done, 0) << "the second defrag never found the folder free";
  EXPECT_EQ(content_in(dir.path()), before);
  EXPECT_EQ(content_of_q(), q_before);
  EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvtd"));
}

}  // namespace
}  // namespace tarvo
