/*
 * Checks the widget tree that view builds from an editor: its layout, texts and placeholders, the
 * messages of its buttons, which buttons each state enables, the notice about modified textures,
 * the status line, the progress bar and the text of paths. all_of returns the widgets of one type
 * in tree order, so the tests pick buttons and text inputs by position. The View fixture owns an
 * editor and a temporary folder, and project_with creates a project in that folder with the given
 * entry names.
 */
#include <gtest/gtest.h>

#include "support.hpp"

namespace tarvo {
namespace {

using test::all_of;
using test::fresh_editor;
using Button = gui::Button<Message>;

// The expected colours: green for a success and for the modified notice, gold while a job runs,
// red for a failure.
const gui::Color green{50, 205, 50};
const gui::Color gold{212, 175, 55};
const gui::Color red{205, 50, 50};

// The buttons in tree order: step 1 Browse, Open Existing, Create New, four Browse/Clear pairs,
// Bake, Defrag.
std::vector<bool> enabled(const Editor& editor) {
  std::vector<bool> out;
  // A button counts as enabled when it carries an on_press message.
  for (const Button& b : all_of<Button>(view(editor))) out.push_back(b.on_press.has_value());
  return out;
}

// Returns the first text whose content matches exactly, or nullopt if none does.
std::optional<gui::Text> text_named(const Element& tree, const std::string& content) {
  for (const gui::Text& t : all_of<gui::Text>(tree))
    if (t.content == content) return t;
  return std::nullopt;
}

class View : public ::testing::Test {
 protected:
  SharedProject project_with(std::vector<std::string> names) {
    // The path is always proj in the fixture's folder, so each call makes the same project again.
    auto created = FerrowMegaX::create(dir.path() / "proj");
    EXPECT_TRUE(created);
    // operator[] inserts a default entry under each name, and an empty name is allowed.
    for (auto& name : names) created->entries[name];
    return SharedProject(std::move(*created));
  }

  Editor editor = fresh_editor();
  test::TempDir dir;
};

TEST_F(View, TheTreeHasTheFiveStepsInOnePaddedScrollingColumn) {
  Element tree = view(editor);
  auto* scroll = tree.as<gui::Scrollable<Message>>();
  ASSERT_TRUE(scroll);
  auto* padded = scroll->content->as<gui::Container<Message>>();
  ASSERT_TRUE(padded);
  // Expected nesting: Scrollable, then a Container with padding 8, then a Column with spacing 8
  // and padding 4 that holds the five step columns.
  EXPECT_EQ(padded->padding, gui::Padding::all(8));
  auto* steps = padded->content->as<gui::Column<Message>>();
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->spacing, 8);
  EXPECT_EQ(steps->padding, gui::Padding::all(4));
  ASSERT_EQ(steps->children.size(), 5u);
  // The 21 of step 4 is its 17 texts in the list below plus four more children.
  const std::size_t children[] = {2, 2, 3, 21, 3};
  for (std::size_t i = 0; i < 5; ++i) {
    auto* step = steps->children[i].as<gui::Column<Message>>();
    ASSERT_TRUE(step) << "step " << i + 1;
    EXPECT_EQ(step->spacing, 4);
    EXPECT_EQ(step->children.size(), children[i]) << "step " << i + 1;
    for (const gui::Row<Message>& r : all_of<gui::Row<Message>>(steps->children[i])) EXPECT_EQ(r.spacing, 4);
  }
}

TEST_F(View, TheStartStateShowsItsTextsAndPlaceholders) {
  Element tree = view(editor);
  std::vector<std::string> texts;
  for (const gui::Text& t : all_of<gui::Text>(tree)) {
    // A title is recognised by a dot as its second character, as in "1. ...", and only titles get
    // size 20. "- A (Normal X)" has a space there.
    bool is_title = t.content.size() > 2 && t.content[1] == '.';
    EXPECT_EQ(t.size, is_title ? std::optional(20.0f) : std::nullopt) << t.content;
    EXPECT_EQ(t.color, std::nullopt) << t.content;
    texts.push_back(t.content);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "1. Please select DOOMx64vk.exe",
                       "2. Create a new project or open an existing one",
                       "3. Select a mega texture to modify",
                       "This mega texure is using the source textures",
                       "4. Provide new textures",
                       "The diffuse texture (_c) should be:",
                       "- RGB (Albedo)",
                       "- A (Normal X)",
                       "The specular texture (_s) should be:",
                       "- RGB (Specular color)",
                       "- A (Normal Y)",
                       "The lightmap texture (_g) should be:",
                       "- R (Emissive)",
                       "- G (Subsurface Scattering)",
                       "- B (Cover)",
                       "- A (Smoothness)",
                       "The color mask texture (_m) should be:",
                       "- R (Primary / Bloom)",
                       "- G (Curvature)",
                       "- B (Secondary / Pattern)",
                       "- A (Empty)",
                       "5. Bake mega texture",
                       "Waiting for command.",
                   }));
  std::vector<gui::TextInput> fields = all_of<gui::TextInput>(tree);
  std::vector<gui::TextInput> expected{{"Select DOOMx64vk.exe", ""},  {"Project path here", ""},
                                       {"Diffuse texture path", ""},  {"Specular texture path", ""},
                                       {"Lightmap texture path", ""}, {"Color mask texture path", ""}};
  EXPECT_EQ(fields, expected);
  std::vector<std::string> labels;
  for (const Button& b : all_of<Button>(tree)) labels.push_back(b.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Browse", "Open Existing", "Create New", "Browse", "Clear", "Browse",
                                              "Clear", "Browse", "Clear", "Browse", "Clear", "Bake", "Defrag"}));
  auto combos = all_of<gui::ComboBox<Message>>(tree);
  ASSERT_EQ(combos.size(), 1u);
  EXPECT_EQ(combos[0].placeholder, "Select a mega texture to modify");
  EXPECT_TRUE(combos[0].labels->empty());
  EXPECT_EQ(combos[0].selected, std::nullopt);
  // Range 0 to 100 with the value at 0.
  EXPECT_EQ(all_of<gui::ProgressBar>(tree), (std::vector<gui::ProgressBar>{{0, 100, 0}}));
}

TEST_F(View, ButtonsProduceTheirMessages) {
  // Open and Create need an accepted exe, so they are checked on a second view with exe_valid set.
  editor.exe_valid = false;
  auto buttons = all_of<Button>(view(editor));
  EXPECT_EQ(buttons[0].on_press, Message(msg::BrowseExe{}));
  const char* slots[] = {"diffuse", "specular", "lightmap", "colormask"};
  for (int i = 0; i < 4; ++i) {
    // For each slot, Browse sits at 3 + 2i and Clear at 4 + 2i, so colormask (i = 3) has Browse at
    // 9 and Clear at 10.
    EXPECT_EQ(buttons[3 + 2 * i].on_press, Message(msg::BrowseTexture{slots[i]}));
    EXPECT_EQ(buttons[4 + 2 * i].on_press, Message(msg::ClearTexture{slots[i]}));
  }
  editor.exe_valid = true;
  buttons = all_of<Button>(view(editor));
  EXPECT_EQ(buttons[1].on_press, Message(msg::OpenProject{}));
  EXPECT_EQ(buttons[2].on_press, Message(msg::CreateProject{}));
}

TEST_F(View, EnablingRules) {
  const VmtrEntry entry{"wall_a", 0, 0, 4096, 2048};
  struct Case {
    const char* name;
    std::function<void(Editor&)> setup;
    std::vector<bool> expected;  // Browse, Open, Create, 4 x (Browse, Clear), Bake, Defrag
  };
  const bool T = true, F = false;
  SharedProject project = project_with({});
  // In these rows, busy turns off every button except the exe Browse, which is on only while no
  // exe is accepted. Defrag needs an exe and a project, and Bake needs a selection and at least
  // one texture as well.
  const std::vector<Case> cases{
      {"start", [](Editor&) {}, {T, F, F, T, T, T, T, T, T, T, T, F, F}},
      {"exe accepted", [](Editor& e) { e.exe_valid = true; }, {F, T, T, T, T, T, T, T, T, T, T, F, F}},
      {"busy without exe", [](Editor& e) { e.busy = true; }, {T, F, F, F, F, F, F, F, F, F, F, F, F}},
      {"everything set",
       [&](Editor& e) {
         e.exe_valid = true;
         e.project = project;
         e.selected = entry;
         e.colormask_path = "/t/m.png";
       },
       {F, T, T, T, T, T, T, T, T, T, T, T, T}},
      {"project open, nothing selected, no texture",
       [&](Editor& e) {
         e.exe_valid = true;
         e.project = project;
       },
       {F, T, T, T, T, T, T, T, T, T, T, F, T}},
      {"selected, no texture",
       [&](Editor& e) {
         e.exe_valid = true;
         e.project = project;
         e.selected = entry;
       },
       {F, T, T, T, T, T, T, T, T, T, T, F, T}},
      {"texture and selection, no project",
       [&](Editor& e) {
         e.exe_valid = true;
         e.selected = entry;
         e.diffuse_path = "/t/c.png";
       },
       {F, T, T, T, T, T, T, T, T, T, T, F, F}},
      {"everything set but busy",
       [&](Editor& e) {
         e.exe_valid = true;
         e.busy = true;
         e.project = project;
         e.selected = entry;
         e.diffuse_path = "/t/c.png";
       },
       {F, F, F, F, F, F, F, F, F, F, F, F, F}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh editor, so the setups do not add up.
    Editor e = fresh_editor();
    c.setup(e);
    EXPECT_EQ(enabled(e), c.expected) << c.name;
  }
}

TEST_F(View, AnAcceptedExecutableAndItsCatalogue) {
  const VmtrEntry a{"wall_a", 0, 0, 4096, 2048}, b{"floor", 8, 8, 240, 480};
  // An empty launcher table is enough because these messages launch nothing.
  update(editor, msg::VmtrsLoaded{"/games/doom/DOOMx64vk.exe", {a, b}}, DialogLaunchers{});
  update(editor, msg::MegaTextureSelected{b}, DialogLaunchers{});
  Element tree = view(editor);
  EXPECT_EQ(all_of<gui::TextInput>(tree)[0].value, "/games/doom/DOOMx64vk.exe");
  auto combo = all_of<gui::ComboBox<Message>>(tree).at(0);
  EXPECT_EQ(*combo.labels, (std::vector<std::string>{"wall_a (4096x2048)", "floor (240x480)"}));
  // Each label's message carries the whole entry, in catalogue order.
  EXPECT_EQ(combo.on_select, (std::vector<Message>{msg::MegaTextureSelected{a}, msg::MegaTextureSelected{b}}));
  // The selection is shown through its label.
  EXPECT_EQ(combo.selected, "floor (240x480)");
}

TEST_F(View, TheNoticeTellsWhetherTheProjectHoldsTheSelectedTexture) {
  editor.exe_valid = true;
  editor.selected = VmtrEntry{"wall_a", 0, 0, 240, 240};
  const std::string modified = "This mega texture is using modified textures";
  const std::string source = "This mega texure is using the source textures";

  EXPECT_TRUE(text_named(view(editor), source)) << "no project open";

  editor.project = project_with({"floor"});
  // A project that lacks the selected name still shows the source notice, and the project field
  // shows its .zvt path.
  EXPECT_TRUE(text_named(view(editor), source));
  EXPECT_EQ(all_of<gui::TextInput>(view(editor))[1].value, (dir.path() / "proj.zvt").string());

  editor.project.reset();  // each project_with makes the same project anew, and one writer holds it at a time
  editor.project = project_with({"floor", "wall_a"});
  auto notice = text_named(view(editor), modified);
  ASSERT_TRUE(notice);
  // Only the modified notice is coloured.
  EXPECT_EQ(notice->color, green);

  editor.selected.reset();
  EXPECT_TRUE(text_named(view(editor), source));
  editor.project.reset();
  editor.project = project_with({""});
  EXPECT_TRUE(text_named(view(editor), modified)) << "with nothing selected the empty name is looked up";
}

TEST_F(View, TheStatusFollowsTheJobs) {
  const std::string complete = "Baking complete, you can reload mega textures with the `vt_restart` command.";
  const std::string running = "Baking mega texture, do NOT reload the game...";
  struct Case {
    const char* name;
    bool busy;
    std::optional<JobOutcome> last_job;
    std::string status;
    std::optional<gui::Color> color;
  };
  // Busy shows the running text whatever the earlier outcome. A success shows the same text for
  // bake and defrag, while a failure names the job and appends its message.
  const std::vector<Case> cases{
      {"nothing ran yet", false, std::nullopt, "Waiting for command.", std::nullopt},
      {"a job runs", true, std::nullopt, running, gold},
      {"a further job runs", true, JobOutcome{Job::bake, "Bad image size!"}, running, gold},
      {"a bake succeeded", false, JobOutcome{Job::bake, std::nullopt}, complete, green},
      {"a defrag succeeded", false, JobOutcome{Job::defrag, std::nullopt}, complete, green},
      {"a bake failed", false, JobOutcome{Job::bake, "Bad image size!"}, "Bake failed: Bad image size!", red},
      {"a defrag failed", false, JobOutcome{Job::defrag, "failed to fill whole buffer"},
       "Defrag failed: failed to fill whole buffer", red},
  };
  for (const Case& c : cases) {
    editor.busy = c.busy;
    editor.last_job = c.last_job;
    // The status is the last text in the tree.
    const gui::Text status = all_of<gui::Text>(view(editor)).back();
    EXPECT_EQ(status.content, c.status) << c.name;
    EXPECT_EQ(status.color, c.color) << c.name;
  }
}

TEST_F(View, TheProgressBarShowsTheProgressWithinItsRange) {
  // Values are clamped to the bar's range: 150 shows as 100, and -3 shows as 0.
  for (auto [progress, shown] : {std::pair{37.5f, 37.5f}, {150.0f, 100.0f}, {-3.0f, 0.0f}}) {
    editor.progress = progress;
    EXPECT_EQ(all_of<gui::ProgressBar>(view(editor)).at(0), (gui::ProgressBar{0, 100, shown}));
  }
}

// A path holds what the system allows in names: any bytes on Linux, any UTF-16 units (unpaired
// surrogates too) on Windows. Each system's test uses its own form; both show the same text.
TEST_F(View, PathsShowTheirTextWithUndecodableUnitsReplaced) {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    editor.exe_path = "/g/\xC3\xA9t\xE9/DOOMx64vk.exe";
    editor.specular_path = "/t/\xF0\x9F\x98\x80\xC0\xAF.png";
  } else {
    editor.exe_path = std::wstring(L"/g/\u00E9t") + wchar_t(0xDC00) + L"/DOOMx64vk.exe";
    editor.specular_path = std::wstring(L"/t/\U0001F600") + wchar_t(0xD83D) + wchar_t(0xD83D) + L".png";
  }
  auto fields = all_of<gui::TextInput>(view(editor));
  // Both branches must give this same UTF-8 text, so one expectation serves both systems.
  EXPECT_EQ(fields[0].value, "/g/\xC3\xA9t\xEF\xBF\xBD/DOOMx64vk.exe");
  EXPECT_EQ(fields[3].value, "/t/\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD.png")
      << "each unit that does not decode is replaced on its own";
}

TEST_F(View, EqualStatesGiveEqualTrees) {
  SharedProject project = project_with({"wall_a"});
  auto make = [&] {
    Editor e = fresh_editor();
    // The window id is copied so it cannot be what tells the two states apart.
    e.window_id = editor.window_id;
    update(e, msg::VmtrsLoaded{"/g/DOOMx64vk.exe", {{"wall_a", 0, 0, 240, 240}}}, DialogLaunchers{});
    e.project = project;
    e.selected = VmtrEntry{"wall_a", 0, 0, 240, 240};
    e.lightmap_path = "/t/g.png";
    e.progress = 12;
    return e;
  };
  Editor a = make(), b = make();
  ASSERT_EQ(a, b);
  EXPECT_EQ(view(a), view(b));
  b.lightmap_path.reset();
  // Clearing one texture path is enough for the trees to differ.
  EXPECT_NE(view(a), view(b));
}

TEST(VmtrEntryLabel, IsTheNameAndTheSize) {
  EXPECT_EQ(vmtr_entry_label({"wall_a", 1, 2, 4096, 2048}), "wall_a (4096x2048)");
  // The height 4294967295 is the largest 32-bit unsigned value and prints in full; an empty name
  // still leaves the space before the size.
  EXPECT_EQ(vmtr_entry_label({"", 0, 0, 0, 4294967295u}), " (0x4294967295)");
}

}  // namespace
}  // namespace tarvo
