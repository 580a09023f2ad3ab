/*
 * Drives the editor's update function one message at a time and checks both the state it leaves
 * behind and the task it returns. The Update fixture holds one editor, a recording table of dialog
 * launchers and a temporary folder, and apply passes each message to update together with that
 * table. update does not run its tasks. The tests run them afterwards through run_job or
 * run_with_handle, so a launcher is called, or a file is touched, only at that point. The tests
 * cover dialogs gated by the sender, loading the catalogue, creating and replacing projects,
 * texture slots, progress and the outcome of the last job.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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
  // Moves the message into update, which changes editor in place and returns the task for the test
  // to run or drop.
  Task apply(Message m) { return update(editor, std::move(m), dialogs); }

  test::RecordingLaunchers recorder;
  // This is set up after recorder because members are initialised in declaration order; declaring
  // it first would call table() on a recorder that does not exist yet.
  DialogLaunchers dialogs = recorder.table();
  Editor editor = fresh_editor();
  test::TempDir dir;
};

TEST_F(Update, MessagesThatChangeNothing) {
  gui::WindowId other = gui::WindowId::unique();
  // Window events other than window_closed stay quiet even for the editor's own window, and the
  // key press is addressed to a window other than the editor's.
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
    // The variant index names the message that broke the expectation.
    EXPECT_TRUE(task.is<Task::None>()) << "variant " << m.value.index();
    EXPECT_EQ(editor, before) << "variant " << m.value.index();
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Update, TheWindowClosedEventExitsWhateverTheWindow) {
  // The exit does not depend on which window closed.
  for (gui::WindowId id : {editor.window_id, gui::WindowId::unique()})
    EXPECT_TRUE(apply(msg::Event{test::event(gui::EventKind::window_closed), id}).is<Task::Exit>());
  // A running job does not hold off the exit.
  editor.busy = true;
  EXPECT_TRUE(apply(msg::Event{test::event(gui::EventKind::window_closed), editor.window_id}).is<Task::Exit>());
}

TEST_F(Update, DialogRequestsDoNothingWithoutASender) {
  // Every dialog request here needs a worker sender, and with none the editor stays unchanged and
  // no launcher is recorded.
  for (const Message& m :
       std::vector<Message>{msg::BrowseExe{}, msg::OpenProject{}, msg::CreateProject{}, msg::BrowseTexture{"diffuse"},
                            msg::ConfirmReplace{"/p/mod", {"/p/mod.zvt"}}}) {
    Editor before = editor;
    EXPECT_TRUE(apply(m).is<Task::None>());
    EXPECT_EQ(editor, before);
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Update, DialogRequestsLaunchTheirDialogWithTheSender) {
  // The sender is stored in the editor; the receiver stays in scope until the end of the test.
  auto [sender, receiver] = give_sender(editor);
  EXPECT_EQ(editor.worker_sender, sender);
  struct Case {
    Message request;
    std::string launcher, filter, extension, slot;
  };
  // Each request maps to one launcher with a single filter holding one extension, and only the
  // texture request carries a slot, taken from the message.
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
    // Running the task with the window's handle is what calls the launcher. The task itself
    // answers Noop, so the dialog's choice does not come back through this task.
    EXPECT_EQ(run_with_handle(task, editor.window_id), Message(msg::Noop{}));
    ASSERT_EQ(recorder.calls.size(), 1u) << c.launcher;
    const test::LaunchCall& call = recorder.calls.front();
    EXPECT_EQ(call.launcher, c.launcher);
    EXPECT_EQ(call.filters, (std::vector<DialogFilter>{{c.filter, {c.extension}}}));
    EXPECT_EQ(call.sender, sender);
    EXPECT_EQ(call.slot, c.slot);
    // Asking for a dialog changes no state.
    EXPECT_EQ(editor, before);
  }
}

TEST_F(Update, ShowErrorOpensTheMessageBoxEvenWithoutASender) {
  // Unlike the other dialogs, the message box needs no sender, so the fresh editor is enough here.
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
  // A later worker-ready message replaces the earlier sender instead of being ignored.
  EXPECT_EQ(editor.worker_sender, second.first);
  EXPECT_NE(editor.worker_sender, first.first);
}

TEST_F(Update, ExeChosenLoadsTheCatalogueOfThePathAsGiven) {
  // Only the file's name is checked, so the executable can be empty. The catalogue is read from a
  // virtualtextures folder beside it: the line "1 2 30 40 t u v wall" gives the entry {"wall", 1,
  // 2, 30, 40}, taking the last word as the name and the first four numbers in order.
  auto exe = dir.write("game/DOOMx64vk.exe", "");
  dir.write("game/virtualtextures/a.vmtr", "1 2 30 40 t u v wall\n");
  Task task = apply(msg::ExeChosen{exe});
  EXPECT_EQ(run_job(task), Message(msg::VmtrsLoaded{exe, {VmtrEntry{"wall", 1, 2, 30, 40}}}));

  // This path differs only in letter case and is still rejected, so the name is compared exactly
  // as given.
  Task bad = apply(msg::ExeChosen{dir.path() / "game" / "doomx64vk.exe"});
  EXPECT_EQ(run_job(bad), Message(msg::ShowError{"Tarvo | Invalid Exe", "The exe you provided was invalid!"}));

  dir.write("bare/DOOMx64vk.exe", "");
  // A correct name without a catalogue folder gives a different error from a wrong name.
  Task no_catalogue = apply(msg::ExeChosen{dir.path() / "bare" / "DOOMx64vk.exe"});
  EXPECT_EQ(run_job(no_catalogue),
            Message(msg::ShowError{"Tarvo | Failed to load vmtrs", "Could not load vmtrs from the provided path!"}));
}

TEST_F(Update, VmtrsLoadedReplacesTheCatalogueAndKeepsTheSelection) {
  const VmtrEntry a{"a", 0, 0, 240, 240}, b{"b", 0, 0, 480, 240};
  // The returned task is dropped: VmtrsLoaded only stores state.
  apply(msg::VmtrsLoaded{"/g/DOOMx64vk.exe", {a, b}});
  EXPECT_TRUE(editor.exe_valid);
  EXPECT_EQ(editor.exe_path, "/g/DOOMx64vk.exe");
  EXPECT_EQ(editor.vmtr_combo.options(), (std::vector<VmtrEntry>{a, b}));
  // A label is the name followed by width x height, so {"b", 0, 0, 480, 240} shows as "b
  // (480x240)".
  EXPECT_EQ(*editor.vmtr_combo.labels(), (std::vector<std::string>{"a (240x240)", "b (480x240)"}));

  apply(msg::MegaTextureSelected{b});
  editor.vmtr_combo.search()->text = "typed";
  // A new catalogue resets the search text of the combo but leaves editor.selected alone.
  apply(msg::VmtrsLoaded{"/other/DOOMx64vk.exe", {a}});
  EXPECT_EQ(editor.exe_path, "/other/DOOMx64vk.exe");
  EXPECT_EQ(editor.vmtr_combo.options(), (std::vector<VmtrEntry>{a}));
  EXPECT_EQ(editor.vmtr_combo.search()->text, "") << "a new list starts with an empty search";
  EXPECT_EQ(editor.selected, b) << "the selection stays even though the new list lacks it";
}

TEST_F(Update, ProjectChosenCreatesOrOpensTheProject) {
  // Creating takes the typed name with its extension swapped: mods.png becomes mods.zvt, and
  // mods.zvtd is written beside it.
  Task create = apply(msg::ProjectChosen{dir.path() / "mods.png", true});
  Message created = run_job(create);
  auto* loaded = created.as<msg::ProjectLoaded>();
  ASSERT_TRUE(loaded) << "variant " << created.value.index();
  EXPECT_EQ(loaded->project.lock()->project_path, dir.path() / "mods.zvt");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "mods.zvtd"));

  // Feeding ProjectLoaded back is what stores the handle in editor.project; running the job alone
  // does not.
  apply(std::move(created));
  const auto open_project = editor.project;
  ASSERT_TRUE(open_project);

  // The open project is its files' one writer: opening it again is refused, and the open one stays.
  Task reopen = apply(msg::ProjectChosen{dir.path() / "mods.zvt", false});
  // The refusal comes from running the job, which answers with ShowError instead of ProjectLoaded.
  Message failed = run_job(reopen);
  EXPECT_EQ(failed,
            Message(msg::ShowError{"Tarvo | Failed to load", "Failed to load zvt file! (project is already open)"}));
  // Applying the error only shows a message box, and the handle that is open stays.
  apply(failed);
  EXPECT_EQ(editor.project, open_project);

  // Closed before its first bake, a new project opens again, empty.
  ASSERT_TRUE(FerrowMegaX::create(dir.path() / "never"));
  Task never_baked = apply(msg::ProjectChosen{dir.path() / "never.zvt", false});
  Message reopened = run_job(never_baked);
  auto* again = reopened.as<msg::ProjectLoaded>();
  ASSERT_TRUE(again) << "variant " << reopened.value.index();
  EXPECT_EQ(again->project.lock()->project_path, dir.path() / "never.zvt");
  EXPECT_TRUE(again->project.lock()->entries.empty());
  EXPECT_EQ(editor.project, open_project) << "the open project stays until the new one has arrived";
}

// The save dialog asks before replacing the name typed; creating takes that name with the extension
// set and empties both files of the pair, so every other file of the pair that is there needs the
// user's say first.
TEST_F(Update, CreatingOverAnExistingProjectAsksFirst) {
  struct Case {
    std::string typed;
    std::vector<std::string> present;  // files of the pair on disk before
    std::vector<std::string> asked;    // what the question names; empty: created at once
  };
  // With "victim.png" typed and only victim.zvt on disk, the question names victim.zvt, because
  // the extension is swapped before the pair is looked for. An existing file is named in zvt, zvtd
  // order.
  const std::vector<Case> cases{
      {"victim", {"victim.zvt", "victim.zvtd"}, {"victim.zvt", "victim.zvtd"}},
      {"victim", {"victim.zvtd"}, {"victim.zvtd"}},
      {"victim.png", {"victim.zvt"}, {"victim.zvt"}},
      {"victim.zvtd", {"victim.zvt", "victim.zvtd"}, {"victim.zvt", "victim.zvtd"}},
      {"victim.zvt", {"victim.zvtd"}, {"victim.zvtd"}},
      {"victim.zvt", {"victim.zvt", "victim.zvtd"}, {}},  // the dialog asked about this very file
      {"victim", {}, {}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so files from one case cannot affect the next.
    const test::TempDir folder;
    for (const std::string& name : c.present) folder.write(name, "precious " + name);
    const std::filesystem::path typed = folder.path() / c.typed;
    Task task = apply(msg::ProjectChosen{typed, true});
    Message answer = run_job(task);
    if (c.asked.empty()) {
      EXPECT_TRUE(answer.as<msg::ProjectLoaded>()) << c.typed << ": variant " << answer.value.index();
      continue;
    }
    std::vector<std::filesystem::path> asked;
    for (const std::string& name : c.asked) asked.push_back(folder.path() / name);
    // The question carries the typed path unchanged together with the full paths it asks about.
    EXPECT_EQ(answer, Message(msg::ConfirmReplace{typed, asked})) << c.typed;
    for (const std::string& name : c.present) {
      std::ifstream in(folder.path() / name);
      // The whole file is read back to show that its content is still the marker written above.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious " + name)
          << c.typed << ": nothing is replaced before the user's say";
    }
  }
}

TEST_F(Update, AReplacementHappensOnlyOnYes) {
  auto [sender, receiver] = give_sender(editor);
  const auto index = dir.write("victim.zvt", "precious index");
  const auto tiles = dir.write("victim.zvtd", "precious tiles");
  const auto typed = dir.path() / "victim";

  // Launching the question box needs the sender given above.
  Task question = apply(msg::ConfirmReplace{typed, {index, tiles}});
  EXPECT_EQ(run_with_handle(question, editor.window_id), Message(msg::Noop{}));
  ASSERT_EQ(recorder.calls.size(), 1u);
  const test::LaunchCall& call = recorder.calls[0];
  EXPECT_EQ(call.launcher, "question_box");
  EXPECT_EQ(call.title, "Tarvo | Replace project");
  // Two files are joined with " and " in a plural sentence, while a single file gets the singular
  // form checked at the end.
  EXPECT_EQ(call.text,
            index.string() + " and " + tiles.string() + " already exist. Replace them with a new, empty project?");
  EXPECT_EQ(call.sender, sender);
  // No sends nothing, so only Yes goes on.
  ASSERT_EQ(call.yes, Message(msg::ReplaceProject{typed}));
  // 14 bytes is the length of "precious tiles", so asking wrote nothing.
  EXPECT_EQ(std::filesystem::file_size(tiles), 14u);

  // Applying the Yes message starts the replacement job, which runs only in run_job below.
  Task replace = apply(*call.yes);
  Message replaced = run_job(replace);
  auto* loaded = replaced.as<msg::ProjectLoaded>();
  ASSERT_TRUE(loaded) << "variant " << replaced.value.index();
  EXPECT_EQ(loaded->project.lock()->project_path, index);
  EXPECT_EQ(std::filesystem::file_size(index), 17u) << "a new, empty project";
  // The tiles file is cut to zero bytes, down from its 14.
  EXPECT_EQ(std::filesystem::file_size(tiles), 0u);

  recorder.calls.clear();
  Task single = apply(msg::ConfirmReplace{typed, {tiles}});
  run_with_handle(single, editor.window_id);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].text, tiles.string() + " already exists. Replace it with a new, empty project?");
}

TEST_F(Update, ProjectLoadedReplacesTheProjectHandleOnly) {
  auto first = FerrowMegaX::create(dir.path() / "one");
  auto second = FerrowMegaX::create(dir.path() / "two");
  ASSERT_TRUE(first && second);
  // The test holds this handle in the way a running job would. Another ProjectLoaded must only
  // rebind editor.project and leave this handle on project one.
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
  // Each slot starts from a fresh copy, so comparing against start shows that only the named field
  // moved.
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
  // Slot names must match exactly: a different case, a space, another spelling or an empty name
  // all miss.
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
  // Progress is accepted only while busy is set.
  editor.busy = true;
  apply(msg::Progress{42.5f});
  EXPECT_EQ(editor.progress, 42.5f);
  const JobOutcome failed{Job::defrag, "failed to fill whole buffer"};
  // WorkFinished clears busy, resets progress to 0 and keeps the outcome, a failed one too.
  apply(msg::WorkFinished{failed});
  EXPECT_FALSE(editor.busy);
  EXPECT_EQ(editor.progress, 0.0f);
  EXPECT_EQ(editor.last_job, failed);
  apply(msg::Progress{99});
  EXPECT_EQ(editor.progress, 0.0f) << "a late report is ignored";
}

// The status tells of the last job only while the inputs on show are the ones it ran on.
TEST_F(Update, TheLastJobsOutcomeLastsUntilTheInputsChange) {
  const VmtrEntry floor{"floor", 0, 0, 240, 240};
  apply(msg::MegaTextureSelected{floor});
  apply(msg::TextureChosen{"diffuse", "/t/c.png"});
  const Editor start = editor;
  struct Case {
    const char* name;
    Message change;
    bool clears;
  };
  // Choosing the same file again still clears the outcome, while reselecting the same entry does
  // not. A texture choice therefore clears on every call to a known slot, and a selection clears
  // only when it changes.
  const std::vector<Case> cases{
      {"another selection", msg::MegaTextureSelected{VmtrEntry{"wall", 0, 0, 240, 240}}, true},
      {"the same selection", msg::MegaTextureSelected{floor}, false},
      {"a texture chosen", msg::TextureChosen{"specular", "/t/s.png"}, true},
      {"the same file chosen again", msg::TextureChosen{"diffuse", "/t/c.png"}, true},
      {"a texture cleared", msg::ClearTexture{"diffuse"}, true},
      {"an empty slot cleared", msg::ClearTexture{"lightmap"}, false},
      {"a slot that is none of the four", msg::TextureChosen{"Diffuse", "/t/c.png"}, false},
      {"a progress report", msg::Progress{50}, false},
  };
  // A success and a failure each go through every case, so whether the outcome clears does not
  // depend on what it was.
  for (const JobOutcome& outcome : {JobOutcome{Job::bake, std::nullopt}, JobOutcome{Job::bake, "Bad image size!"}}) {
    for (const Case& c : cases) {
      editor = start;
      editor.last_job = outcome;
      apply(c.change);
      EXPECT_EQ(editor.last_job, c.clears ? std::nullopt : std::optional(outcome)) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvo
