// Bake and Defrag as update starts them, the tasks that wait for their jobs, and the defrag job.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs.hpp"
#include "png_writer.hpp"
#include "support.hpp"
#include "temp_dir.hpp"
#include "window_jobs.hpp"

namespace tarvo {
namespace {

using test::run_job;

// Empties the receiver without blocking: try_recv gives an empty optional once nothing is queued,
// so the result is every message sent so far, in send order.
std::vector<Message> drain(gui::Receiver<Message>& receiver) {
  std::vector<Message> out;
  while (auto m = receiver.try_recv()) out.push_back(std::move(*m));
  return out;
}

class Jobs : public ::testing::Test {
 protected:
  // Each test gets a new project file in its own temp directory and a 120x120 RGBA c.png whose
  // channel value is (x + y * c) % 256; for example, channel 1 of pixel (3, 2) is 5.
  void SetUp() override {
    editor.window_id = gui::WindowId::unique();
    auto created = FerrowMegaX::create(dir / "project.zvt");
    ASSERT_TRUE(created) << created.error().display();
    project.emplace(std::move(*created));
    auto picture =
        test::rgba8_picture(120, 120, [](std::uint32_t x, std::uint32_t y, int c) { return (x + y * c) % 256; });
    test::write_file(dir / "c.png", test::encode_png(picture));
  }

  Task apply(Message m) { return update(editor, std::move(m), DialogLaunchers{}); }

  // Everything a bake needs; the worker's channel stays open through `worker`.
  void ready_to_bake() {
    // The editor gets the sending half of the fixture's channel, so whatever a job sends can be
    // read from channel.second with drain.
    apply(msg::WorkerReady{channel.first});
    editor.exe_valid = true;
    editor.project = *project;
    editor.selected = VmtrEntry{"floor", 0, 0, 120, 120};
    editor.diffuse_path = dir / "c.png";
  }

  void store_one_raw_record() {
    // Writes one raw "floor" record straight through the locked project, with a single diffuse
    // tile of TILE_BYTES bytes that are all 7, so a defrag has data to copy.
    auto written = project->lock()->write_entry("floor", 1, 0, 0, 120, 120, false, {Tile(TILE_BYTES, 7)}, {}, {}, {});
    ASSERT_TRUE(written) << written.error().display();
  }

  test::TempDir dir;
  Editor editor;
  std::optional<SharedProject> project;
  std::pair<MessageSender, gui::Receiver<Message>> channel = gui::unbounded_channel<Message>();
};

TEST_F(Jobs, BakeRunsOnItsOwnCopiesAndEndsInWorkFinished) {
  ready_to_bake();
  Task task = apply(msg::Bake{});
  EXPECT_TRUE(editor.busy);
  EXPECT_EQ(editor.progress, 0.0f);
  // Nothing runs yet; the job only runs when run_job is called, after the changes below.
  ASSERT_TRUE(task.is<Task::Job>());

  // Changes made while the job runs do not reach it.
  apply(msg::MegaTextureSelected{VmtrEntry{"wall", 0, 0, 240, 240}});
  apply(msg::ClearTexture{"diffuse"});
  EXPECT_EQ(run_job(task), Message(msg::WorkFinished{{Job::bake, std::nullopt}}));
  EXPECT_TRUE(project->lock()->entries.contains("floor"));
  const auto sent = drain(channel.second);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), Message(msg::Progress{100})) << "the store's last report";

  // Progress sets the value as given; WorkFinished clears busy, stores the outcome and puts
  // progress back to 0.
  apply(msg::Progress{42.5f});
  EXPECT_EQ(editor.progress, 42.5f);
  apply(msg::WorkFinished{});
  EXPECT_FALSE(editor.busy);
  EXPECT_EQ(editor.last_job, (JobOutcome{Job::bake, std::nullopt}));
  EXPECT_EQ(editor.progress, 0.0f);
}

TEST_F(Jobs, AFailedBakeEndsInWorkFinishedWithItsError) {
  ready_to_bake();
  // A 240x240 selection over the 120x120 picture makes the bake fail, and the error arrives both
  // in WorkFinished and as the only message sent, a ShowError.
  editor.selected = VmtrEntry{"floor", 0, 0, 240, 240};
  Task task = apply(msg::Bake{});
  EXPECT_EQ(run_job(task), Message(msg::WorkFinished{{Job::bake, "Bad image size!"}}));
  EXPECT_EQ(
      drain(channel.second),
      (std::vector<Message>{msg::ShowError{"Tarvo | Failed to bake", "Failed to bake mega texture: Bad image size!"}}));
}

TEST_F(Jobs, BakeAndDefragDoNothingWithoutASenderOrProjectOrWhileBusy) {
  ready_to_bake();
  struct Case {
    const char* name;
    std::function<void(Editor&)> change;
  };
  const std::vector<Case> cases{
      {"no sender", [](Editor& e) { e.worker_sender.reset(); }},
      {"no project", [](Editor& e) { e.project.reset(); }},
      {"a job runs", [](Editor& e) { e.busy = true; }},
  };
  for (const Case& c : cases) {
    for (Message m : {Message(msg::Bake{}), Message(msg::Defrag{})}) {
      // Each case changes its own copy of the ready editor, so the fixture's editor is still
      // complete for the final Bake check.
      Editor e = editor;
      c.change(e);
      const Editor before = e;
      // The index of the message's alternative tells Bake from Defrag in failure output.
      EXPECT_TRUE(update(e, m, DialogLaunchers{}).is<Task::None>()) << c.name << " " << m.value.index();
      EXPECT_EQ(e, before) << c.name << " " << m.value.index();
    }
  }
  EXPECT_TRUE(apply(msg::Bake{}).is<Task::Job>()) << "once everything is there, the same press starts the bake";
}

TEST_F(Jobs, BakeWithoutASelectionIsAViolatedAssumption) {
  ready_to_bake();
  editor.selected.reset();
  // A Bake with no selection ends the process instead of returning no task; the empty pattern
  // accepts any death message.
  EXPECT_DEATH(apply(msg::Bake{}), "");
}

TEST_F(Jobs, DefragHandsTheReopenedProjectBack) {
  store_one_raw_record();
  ready_to_bake();
  // This leaves the editor's copy as the only holder; while another copy exists, Defrag starts
  // nothing (see the last Defrag test).
  project.reset();
  Task task = apply(msg::Defrag{});
  EXPECT_FALSE(editor.project) << "the job owns the project while it runs";
  EXPECT_TRUE(editor.busy);
  Message finished = run_job(task);
  EXPECT_EQ(finished, Message(msg::WorkFinished{{Job::defrag, std::nullopt}}));
  apply(std::move(finished));

  auto sent = drain(channel.second);
  ASSERT_EQ(sent.size(), 2u);
  // The project comes back as a message: after Progress 100, ProjectLoaded gives the editor the
  // reopened project at its old path, still with the one record, and the temporary file is gone.
  EXPECT_EQ(sent[0], Message(msg::Progress{100}));
  auto* loaded = sent[1].as<msg::ProjectLoaded>();
  ASSERT_TRUE(loaded);
  apply(std::move(sent[1]));
  ASSERT_TRUE(editor.project);
  EXPECT_EQ(editor.project->lock()->project_path, dir / "project.zvt");
  EXPECT_EQ(editor.project->lock()->entries.at("floor").tile_mips.size(), 1u);
  EXPECT_FALSE(editor.busy);
  EXPECT_FALSE(std::filesystem::exists(dir / "defrag-tmp.zvt"));
}

TEST_F(Jobs, AFailedDefragLeavesNoProjectOpen) {
  ready_to_bake();
  // A record whose tile lies past the end of the data file: the copy cannot read it.
  FerrowMegaEntryMip unreadable;
  unreadable.diffuse_offsets = {{0, 16}};
  project->lock()->entries["floor"].tile_mips.push_back(unreadable);
  project.reset();
  Task task = apply(msg::Defrag{});
  Message finished = run_job(task);
  EXPECT_EQ(finished, Message(msg::WorkFinished{{Job::defrag, "failed to fill whole buffer"}}));
  apply(std::move(finished));
  EXPECT_EQ(drain(channel.second),
            (std::vector<Message>{msg::ShowError{"Tarvo | Failed to defrag",
                                                 "Failed to defrag mega textures: failed to fill whole buffer"}}));
  // After a failed defrag the editor is left with no project; the job gave none back.
  EXPECT_FALSE(editor.project);
}

TEST_F(Jobs, DefragLeavesAProjectThatAJobStillHolds) {
  ready_to_bake();
  // A second SharedProject copy stands for a running job, so Defrag returns no task and leaves the
  // editor unchanged, with the same project.
  const SharedProject held_by_a_job = *project;
  const Editor before = editor;
  EXPECT_TRUE(apply(msg::Defrag{}).is<Task::None>());
  EXPECT_EQ(editor, before);
  EXPECT_EQ(editor.project, held_by_a_job);
}

TEST(SendProgress, OneProgressPerCallAndNothingWhenTheChannelHasGone) {
  // With no sender there is nothing to report to, so the ProgressFn is empty.
  EXPECT_FALSE(static_cast<bool>(send_progress(std::nullopt)));
  auto [sender, receiver] = gui::unbounded_channel<Message>();
  ProgressFn progress = send_progress(sender);
  progress(42.5f);
  progress(100);
  EXPECT_EQ(drain(receiver), (std::vector<Message>{msg::Progress{42.5f}, msg::Progress{100}}));
  { auto gone = std::move(receiver); }
  progress(7);  // dropped, without blocking
}

}  // namespace
}  // namespace tarvo
