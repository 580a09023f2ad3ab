#include <gtest/gtest.h>

#include "support.hpp"

namespace tarvo {
namespace {

using test::all_of;
using test::fresh_editor;
using test::give_sender;
using test::run_job;
using test::run_with_handle;

class Update : public ::testing::Test {
 protected:
  Task apply(Message m) { return update(editor, std::move(m), dialogs); }

  test::RecordingLaunchers recorder;
  DialogLaunchers dialogs = recorder.table();
  Editor editor = fresh_editor();
  test::TempDir dir;
};

TEST_F(Update, MessagesThatChangeNothing) {
  gui::WindowId other = gui::WindowId::unique();
  const std::vector<Message> quiet{
      msg::Noop{},
      msg::WindowOpened{editor.window_id},
      msg::Event{test::event(gui::EventKind::window_resized, 800, 800), editor.window_id},
      msg::Event{test::event(gui::EventKind::window_focused), editor.window_id},
      msg::Event{test::event(gui::EventKind::window_redraw_requested), editor.window_id},
      msg::Event{test::event(gui::EventKind::window_close_requested), editor.window_id},
      msg::Event{test::event(gui::EventKind::key_pressed, 0, 0, 27), other},
      msg::Progress{50},  // no job runs
      msg::Bake{},        // no sender, no project
      msg::Defrag{},
  };
  for (const Message& m : quiet) {
    Editor before = editor;
    Task task = apply(m);
    EXPECT_TRUE(task.is<Task::None>()) << "variant " << m.value.index();
    EXPECT_EQ(editor, before) << "variant " << m.value.index();
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Update, TheWindowClosedEventExitsWhateverTheWindow) {
  for (gui::WindowId id : {editor.window_id, gui::WindowId::unique()})
    EXPECT_TRUE(apply(msg::Event{test::event(gui::EventKind::window_closed), id}).is<Task::Exit>());
  editor.busy = true;
  EXPECT_TRUE(apply(msg::Event{test::event(gui::EventKind::window_closed), editor.window_id}).is<Task::Exit>());
}

TEST_F(Update, DialogRequestsDoNothingWithoutASender) {
  for (const Message& m : std::vector<Message>{msg::BrowseExe{}, msg::OpenProject{}, msg::CreateProject{},
                                               msg::BrowseTexture{"diffuse"}}) {
    Editor before = editor;
    EXPECT_TRUE(apply(m).is<Task::None>());
    EXPECT_EQ(editor, before);
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Update, DialogRequestsLaunchTheirDialogWithTheSender) {
  auto [sender, receiver] = give_sender(editor);
  EXPECT_EQ(editor.worker_sender, sender);
  struct Case {
    Message request;
    std::string launcher, filter, extension, slot;
  };
  const std::vector<Case> cases{
      {msg::BrowseExe{}, "exe", "DOOMx64vk.exe", "exe", ""},
      {msg::OpenProject{}, "open_project", "Ferrow Mega X Files (*.zvt)", "zvt", ""},
      {msg::CreateProject{}, "create_project", "Ferrow Mega X Files (*.zvt)", "zvt", ""},
      {msg::BrowseTexture{"specular"}, "texture", "PNG files (*.png)", "png", "specular"},
  };
  for (const Case& c : cases) {
    recorder.calls.clear();
    Editor before = editor;
    Task task = apply(c.request);
    EXPECT_TRUE(recorder.calls.empty()) << "the launcher runs only when the runtime runs the task";
    EXPECT_EQ(run_with_handle(task, editor.window_id), Message(msg::Noop{}));
    ASSERT_EQ(recorder.calls.size(), 1u) << c.launcher;
    const test::LaunchCall& call = recorder.calls.front();
    EXPECT_EQ(call.launcher, c.launcher);
    EXPECT_EQ(call.filters, (std::vector<DialogFilter>{{c.filter, {c.extension}}}));
    EXPECT_EQ(call.sender, sender);
    EXPECT_EQ(call.slot, c.slot);
    EXPECT_EQ(editor, before);
  }
}

TEST_F(Update, ShowErrorOpensTheMessageBoxEvenWithoutASender) {
  Task task = apply(msg::ShowError{"Tarvo | Failed to load", "Failed to load zvt file!"});
  run_with_handle(task, editor.window_id);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].launcher, "message_box");
  EXPECT_EQ(recorder.calls[0].title, "Tarvo | Failed to load");
  EXPECT_EQ(recorder.calls[0].text, "Failed to load zvt file!");
}

TEST_F(Update, WorkerReadyReplacesTheSender) {
  auto first = give_sender(editor);
  auto second = give_sender(editor);
  EXPECT_EQ(editor.worker_sender, second.first);
  EXPECT_NE(editor.worker_sender, first.first);
}

TEST_F(Update, ExeChosenLoadsTheCatalogueOfThePathAsGiven) {
  auto exe = dir.write("game/DOOMx64vk.exe", "");
  dir.write("game/virtualtextures/a.vmtr", "1 2 30 40 t u v wall\n");
  Task task = apply(msg::ExeChosen{exe});
  EXPECT_EQ(run_job(task), Message(msg::VmtrsLoaded{exe, {VmtrEntry{"wall", 1, 2, 30, 40}}}));

  Task bad = apply(msg::ExeChosen{dir.path() / "game" / "doomx64vk.exe"});
  EXPECT_EQ(run_job(bad), Message(msg::ShowError{"Tarvo | Invalid Exe", "The exe you provided was invalid!"}));

  dir.write("bare/DOOMx64vk.exe", "");
  Task no_catalogue = apply(msg::ExeChosen{dir.path() / "bare" / "DOOMx64vk.exe"});
  EXPECT_EQ(run_job(no_catalogue),
            Message(msg::ShowError{"Tarvo | Failed to load vmtrs", "Could not load vmtrs from the provided path!"}));
}

TEST_F(Update, VmtrsLoadedReplacesTheCatalogueAndKeepsTheSelection) {
  const VmtrEntry a{"a", 0, 0, 240, 240}, b{"b", 0, 0, 480, 240};
  apply(msg::VmtrsLoaded{"/g/DOOMx64vk.exe", {a, b}});
  EXPECT_TRUE(editor.exe_valid);
  EXPECT_EQ(editor.exe_path, "/g/DOOMx64vk.exe");
  EXPECT_EQ(editor.vmtr_combo.options(), (std::vector<VmtrEntry>{a, b}));
  EXPECT_EQ(*editor.vmtr_combo.labels(), (std::vector<std::string>{"a (240x240)", "b (480x240)"}));

  apply(msg::MegaTextureSelected{b});
  editor.vmtr_combo.search()->text = "typed";
  apply(msg::VmtrsLoaded{"/other/DOOMx64vk.exe", {a}});
  EXPECT_EQ(editor.exe_path, "/other/DOOMx64vk.exe");
  EXPECT_EQ(editor.vmtr_combo.options(), (std::vector<VmtrEntry>{a}));
  EXPECT_EQ(editor.vmtr_combo.search()->text, "") << "a new list starts with an empty search";
  EXPECT_EQ(editor.selected, b) << "the selection stays even though the new list lacks it";
}

TEST_F(Update, ProjectChosenCreatesOrOpensTheProject) {
  Task create = apply(msg::ProjectChosen{dir.path() / "mods.png", true});
  Message created = run_job(create);
  auto* loaded = created.as<msg::ProjectLoaded>();
  ASSERT_TRUE(loaded) << "variant " << created.value.index();
  EXPECT_EQ(loaded->project.lock()->project_path, dir.path() / "mods.zvt");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "mods.zvtd"));

  apply(std::move(created));
  const auto open_project = editor.project;
  ASSERT_TRUE(open_project);

  // The open project is its files' one writer: opening it again is refused, and the open one stays.
  Task reopen = apply(msg::ProjectChosen{dir.path() / "mods.zvt", false});
  Message failed = run_job(reopen);
  EXPECT_EQ(failed,
            Message(msg::ShowError{"Tarvo | Failed to load", "Failed to load zvt file! (project is already open)"}));
  apply(failed);
  EXPECT_EQ(editor.project, open_project);

  // A project that was created and never saved cannot be opened.
  ASSERT_TRUE(FerrowMegaX::create(dir.path() / "never"));
  Task never_saved = apply(msg::ProjectChosen{dir.path() / "never.zvt", false});
  EXPECT_EQ(run_job(never_saved), Message(msg::ShowError{"Tarvo | Failed to load", "Failed to load zvt file!"}));
}

TEST_F(Update, ProjectLoadedReplacesTheProjectHandleOnly) {
  auto first = FerrowMegaX::create(dir.path() / "one");
  auto second = FerrowMegaX::create(dir.path() / "two");
  ASSERT_TRUE(first && second);
  SharedProject held_by_job(std::move(*first));
  apply(msg::ProjectLoaded{held_by_job});
  apply(msg::ProjectLoaded{SharedProject(std::move(*second))});
  EXPECT_EQ(editor.project->lock()->project_path, dir.path() / "two.zvt");
  EXPECT_EQ(held_by_job.lock()->project_path, dir.path() / "one.zvt") << "a job's handle is its own";
}

TEST_F(Update, TexturePathsGoToTheSlotNamedExactly) {
  using Field = std::optional<std::filesystem::path> Editor::*;
  const std::vector<std::pair<std::string, Field>> slots{{"diffuse", &Editor::diffuse_path},
                                                         {"specular", &Editor::specular_path},
                                                         {"lightmap", &Editor::lightmap_path},
                                                         {"colormask", &Editor::colormask_path}};
  for (const auto& [slot, field] : slots) {
    Editor start = fresh_editor();
    editor = start;
    apply(msg::TextureChosen{slot, "/t/first.png"});
    apply(msg::TextureChosen{slot, "/t/second.png"});
    Editor expected = start;
    expected.*field = "/t/second.png";
    EXPECT_EQ(editor, expected) << slot << ": only its own field, the later path wins";
    apply(msg::ClearTexture{slot});
    EXPECT_EQ(editor, start) << slot;
    apply(msg::ClearTexture{slot});
    EXPECT_EQ(editor, start) << slot << ": clearing an empty slot leaves it empty";
  }
  Editor before = editor;
  for (std::string odd : {"Diffuse", "colour mask", "", "diffuse "}) {
    apply(msg::TextureChosen{odd, "/t/x.png"});
    apply(msg::ClearTexture{odd});
  }
  EXPECT_EQ(editor, before) << "a name that is none of the four changes nothing";
}

TEST_F(Update, MegaTextureSelectedSetsTheSelection) {
  apply(msg::MegaTextureSelected{VmtrEntry{"x", 1, 2, 3, 4}});
  EXPECT_EQ(editor.selected, (VmtrEntry{"x", 1, 2, 3, 4}));
}

TEST_F(Update, ProgressCountsOnlyWhileAJobRuns) {
  editor.busy = true;
  editor.has_run = true;
  apply(msg::Progress{42.5f});
  EXPECT_EQ(editor.progress, 42.5f);
  apply(msg::WorkFinished{});
  EXPECT_FALSE(editor.busy);
  EXPECT_EQ(editor.progress, 0.0f);
  EXPECT_TRUE(editor.has_run);
  apply(msg::Progress{99});
  EXPECT_EQ(editor.progress, 0.0f) << "a late report is ignored";
}

}  // namespace
}  // namespace tarvo
