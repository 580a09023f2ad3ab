// The whole editor on the X display (Xvfb in CI), as a user meets it: the platform's dialogs run
// the dialog program found on PATH, here a script that answers with the path the test wants, and
// errors come up in the desktop's own warning dialog, which the test finds, checks and dismisses
// from outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cjk_font.hpp"
#include "dialogs.hpp"
#include "png_writer.hpp"
#include "process.hpp"
#include "tarvo/image.hpp"
#include "temp_dir.hpp"
#include "window.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
namespace fsys = std::filesystem;

constexpr gui::Color green{50, 205, 50};
constexpr gui::Color red{205, 50, 50};

// Polls until `ok` holds; generous, since CI machines are slow and shared.
bool eventually(const std::function<bool()>& ok, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ok()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ok();
}

// The id of the top-level window titled exactly `title`. Message boxes are not found by title
// through the usual search, but they are in the window tree.
std::optional<std::string> window_titled(const std::string& title) {
  std::istringstream tree(test::run_program({"xwininfo", "-root", "-tree"}).output);
  const std::string quoted = " \"" + title + "\"";
  for (std::string line; std::getline(tree, line);) {
    const auto at = line.find(quoted);
    if (at == std::string::npos) continue;
    std::istringstream fields(line);
    std::string id;
    fields >> id;
    if (id.starts_with("0x")) return id;
  }
  return std::nullopt;
}

// The desktop's dialog program as installed, before the test puts its stand-in first on PATH.
std::string installed_dialog_program() {
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) {
    const fsys::path program = fsys::path(folder) / "zenity";
    if (!folder.empty() && access(program.c_str(), X_OK) == 0) return program.string();
  }
  return {};
}

// The orange of the warning icon's triangle, which nothing else in these windows has.
bool amber(const image::Rgba8& p) { return p.r >= 180 && p.b <= 120 && p.r - p.b >= 100 && p.g >= 60 && p.g <= 215; }

const gui::WidgetInfo* find(const std::vector<gui::WidgetInfo>&&, const std::string&, const std::string&,
                            int = 0) = delete;
const gui::WidgetInfo* find(const std::vector<gui::WidgetInfo>& widgets, const std::string& kind,
                            const std::string& label, int occurrence = 0) {
  for (const auto& w : widgets)
    if (w.kind == kind && w.label == label && occurrence-- == 0) return &w;
  return nullptr;
}

std::string dump(const std::vector<gui::WidgetInfo>& widgets) {
  std::string out = "\nwidgets of the latest frame:";
  for (const auto& w : widgets)
    out += "\n  " + w.kind + " '" + w.label + "' = '" + w.value + "'" + (w.enabled ? "" : " (disabled)") +
           (w.missing_glyphs ? " (" + std::to_string(w.missing_glyphs) + " characters without a glyph)" : "");
  return out;
}

std::string listing(const fsys::path& folder) {
  std::string out = "\nin " + folder.string() + ":";
  std::error_code ec;
  for (const auto& entry : fsys::directory_iterator(folder, ec)) out += " " + entry.path().filename().string();
  return out;
}

class EditorOnTheDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || test::run_program({"xwininfo", "-root"}).status != 0)
      GTEST_SKIP() << "no X display: run the tests under xvfb-run (make.sh does when DISPLAY is unset)";

    // The game lies in a folder with a Chinese, Korean and Japanese name, which the window shows.
    game = dir / "游戏 게임 ゲーム";
    fsys::create_directories(game / "virtualtextures");
    std::ofstream(game / "DOOMx64vk.exe") << "";
    std::ofstream(game / "virtualtextures" / "walls.vmtr") << "0 0 480 240 a b c wall_a\n";
    std::ofstream(game / "virtualtextures" / "floors.vmtr") << "240 480 240 240 a b c floor\n";
    std::ofstream(dir / "notdoom.exe") << "";

    // The stand-in dialog program: the warning box is the installed program's own; other dialogs
    // log their arguments; a file dialog prints the current answer, a question exits with the
    // current reply (0 Yes, 1 No).
    const std::string installed = installed_dialog_program();
    ASSERT_FALSE(installed.empty()) << "zenity is not installed (scripts/setup.sh installs it)";
    const fsys::path bin = dir / "bin";
    fsys::create_directories(bin);
    const fsys::path script = bin / "zenity";
    std::ofstream(script) << "#!/bin/sh\n[ \"$1\" = --warning ] && GSETTINGS_BACKEND=memory exec '" << installed
                          << "' \"$@\"\nprintf '%s\\n' \"$*\" >> '" << (dir / "dialog.log").string()
                          << "'\n[ \"$1\" = --question ] && exit \"$(cat '" << (dir / "reply").string() << "')\"\ncat '"
                          << (dir / "answer").string() << "'\n";
    reply(false);
    fsys::permissions(script, fsys::perms::owner_all);
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    // The test drives the window on the display itself, never the headless stand-in.
    unsetenv("SDL_VIDEODRIVER");

    fsys::create_directories("output");
  }

  void answer(const fsys::path& path) { std::ofstream(dir / "answer") << path.string() << "\n"; }
  void reply(bool yes) { std::ofstream(dir / "reply") << (yes ? 0 : 1) << "\n"; }

  void screenshot(const std::string& name) {
    EXPECT_EQ(test::run_program({"import", "-window", "root", "output/e2e-" + name + ".png"}).status, 0) << name;
  }

  // Presses a button until the dialog program has run once more: presses that come before
  // the worker's sender has reached the editor do nothing.
  void open_dialog_with(const std::string& label, int occurrence = 0) {
    const int before = dialog_calls();
    EXPECT_TRUE(eventually([&] {
      if (dialog_calls() > before) return true;
      input->click(label, occurrence);
      return eventually([&] { return dialog_calls() > before; }, 5s);
    })) << label;
  }

  int dialog_calls() const {
    std::ifstream in(dir / "dialog.log");
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  std::vector<gui::WidgetInfo> widgets() const { return input->widgets(); }

  bool shows_text(const std::string& text) const {
    const auto w = widgets();
    return find(w, "text", text) != nullptr;
  }

  // Waits until the step-2 field shows the project file's path.
  bool project_shown(const fsys::path& project) const {
    return eventually([&] {
      auto w = widgets();
      auto* field = find(w, "text_input", "Project path here");
      return field && field->value == project.string();
    });
  }

  // Finds the message box titled `title`, then closes it with its default button.
  void dismiss_box(const std::string& title) {
    std::optional<std::string> box;
    EXPECT_TRUE(eventually([&] { return (box = window_titled(title)).has_value(); })) << "the message box " << title;
    if (!box) return;
    // Another test's window on the same display can take the focus between the two steps, so the
    // key goes again until the box has gone.
    EXPECT_TRUE(eventually([&] {
      test::run_program({"xdotool", "windowfocus", "--sync", *box});
      test::run_program({"xdotool", "key", "Return"});
      return eventually([&] { return !window_titled(title); }, 3s);
    })) << "OK closes the box "
        << title;
  }

  // The editor's window: this process's own, as other tests may show theirs on the same display
  // (the search matches any one of its conditions unless told to match all).
  std::string editor_window() const {
    std::istringstream found(test::run_program({"xdotool", "search", "--all", "--pid", std::to_string(getpid()),
                                                "--name", "^TARVO v1\\.03 by Corvane$"})
                                 .output);
    std::string window;
    found >> window;
    return window;
  }

  // The picture of a window as the display shows it, raised first over any other.
  std::optional<image::Image> picture_of(const std::string& window) {
    const fsys::path shot = dir / "window.png";
    if (window.empty() || test::run_program({"xdotool", "windowraise", window}).status != 0 ||
        test::run_program({"import", "-window", window, shot.string()}).status != 0) {
      ADD_FAILURE() << "no picture of the window " << window;
      return std::nullopt;
    }
    auto picture = image::read_image(shot);
    if (!picture) {
      ADD_FAILURE() << picture.error().text;
      return std::nullopt;
    }
    return std::move(*picture);
  }

  // How many pixels of the widget, as the display shows the editor's window, are within 40 of each
  // colour in every channel; one picture for all.
  std::vector<int> pixels_near(const gui::WidgetInfo& widget, const std::vector<gui::Color>& colours) {
    std::vector<int> counts(colours.size(), 0);
    auto picture = picture_of(editor_window());
    if (!picture) return counts;
    auto near = [](int a, int b) { return a > b - 40 && a < b + 40; };
    const auto right = std::min<std::uint32_t>(picture->width(), static_cast<std::uint32_t>(widget.x + widget.width));
    const auto bottom =
        std::min<std::uint32_t>(picture->height(), static_cast<std::uint32_t>(widget.y + widget.height));
    for (auto y = static_cast<std::uint32_t>(widget.y); y < bottom; ++y)
      for (auto x = static_cast<std::uint32_t>(widget.x); x < right; ++x) {
        const image::Rgba8 p = picture->rgba8(x, y);
        for (std::size_t c = 0; c < colours.size(); ++c)
          counts[c] += near(p.r, colours[c].r) && near(p.g, colours[c].g) && near(p.b, colours[c].b);
      }
    return counts;
  }

  // The warning box is the desktop's warning dialog, kept above the editor's window, and shows the
  // warning icon (the toolkit's own box draws none).
  void expect_warning_box(const std::string& title) {
    std::optional<std::string> box;
    ASSERT_TRUE(eventually([&] { return (box = window_titled(title)).has_value(); })) << "the warning box " << title;
    const std::string props = test::run_program({"xprop", "-id", *box, "WM_CLASS", "WM_TRANSIENT_FOR"}).output;
    EXPECT_NE(props.find("\"Zenity\""), std::string::npos) << "the desktop's dialog: " << props;
    const auto owner = props.find("window id # ");
    const std::string editor = editor_window();
    EXPECT_TRUE(owner != std::string::npos && !editor.empty() &&
                std::stoul(props.substr(owner + 12), nullptr, 16) == std::stoul(editor))
        << "kept above the editor's window " << editor << ": " << props;
    int icon = 0;
    EXPECT_TRUE(eventually(
        [&] {
          auto picture = picture_of(*box);
          icon = 0;
          for (std::uint32_t y = 0; picture && y < picture->height(); ++y)
            for (std::uint32_t x = 0; x < picture->width(); ++x) icon += amber(picture->rgba8(x, y));
          return icon > 200;
        },
        10s))
        << "the warning icon: " << icon << " pixels of its orange";
  }

  // The user's steps run on a thread of their own while the editor runs on this one; they end by
  // closing the window.
  void as_user(const std::function<void()>& steps) {
    std::atomic<bool> finished{false};
    std::thread user([&] {
      steps();
      finished = true;
      input->request_close();
    });
    const DialogLaunchers dialogs{launch_exe_dialog,     launch_open_project_dialog, launch_create_project_dialog,
                                  launch_texture_dialog, launch_message_box,         launch_question_box};
    EXPECT_EQ(run_editor(dialogs, input), 0);
    user.join();
    EXPECT_TRUE(finished);
  }

  std::vector<std::string> dialog_log() const {
    std::ifstream in(dir / "dialog.log");
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

  test::TempDir dir;
  fsys::path game;
  std::shared_ptr<gui::InputQueue> input = std::make_shared<gui::InputQueue>();
};

TEST_F(EditorOnTheDisplay, PickTheGameCreateAProjectAndBakeIntoIt) {
  const fsys::path project = dir / "projects" / "mod";
  fsys::create_directories(project.parent_path());
  auto png =
      test::rgba8_picture(240, 240, [](std::uint32_t x, std::uint32_t y, int c) { return (x * (c + 1) + y) % 256; });
  test::write_file(dir / "floor_c.png", test::encode_png(png));
  test::write_file(dir / "small_c.png",
                   test::encode_png(test::rgba8_picture(120, 120, [](auto, auto, int) { return std::uint8_t{9}; })));

  as_user([&] {
    // A wrong executable: the warning box, and step 1 stays open for another try.
    answer(dir / "notdoom.exe");
    open_dialog_with("Browse");
    expect_warning_box("Tarvo | Invalid Exe");
    screenshot("invalid-exe");
    dismiss_box("Tarvo | Invalid Exe");
    const auto after_box = widgets();
    auto* browse = find(after_box, "button", "Browse");
    EXPECT_TRUE(browse && browse->enabled) << "step 1 stays open for another try";

    // The game's executable: its catalogue loads and step 1 is done.
    answer(game / "DOOMx64vk.exe");
    open_dialog_with("Browse");
    EXPECT_TRUE(eventually([&] {
      auto w = widgets();
      auto* field = find(w, "text_input", "Select DOOMx64vk.exe");
      auto* browse = find(w, "button", "Browse");
      auto* create = find(w, "button", "Create New");
      return field && field->value == (game / "DOOMx64vk.exe").string() && browse && !browse->enabled && create &&
             create->enabled;
    })) << "the path shows, Browse is disabled and step 2 opens";
    if (test::cjk_font_installed()) {
      const auto w = widgets();
      const auto* field = find(w, "text_input", "Select DOOMx64vk.exe");
      EXPECT_TRUE(field && field->missing_glyphs == 0) << "every character of the path is drawn" << dump(w);
    } else {
      std::printf("not checked that the path's CJK characters are drawn: %s\n", test::no_cjk_font);
    }
    screenshot("cjk-path");
    input->click("Select a mega texture to modify");
    EXPECT_TRUE(eventually([&] {
      int options = 0;
      for (const auto& w : widgets()) options += w.kind == "option";
      return options == 2;
    })) << "both catalogue files were read";
    screenshot("catalogue");
    input->type("floor");
    input->press(gui::Key::enter);
    EXPECT_TRUE(eventually([&] {
      auto w = widgets();
      auto* combo = find(w, "combo_box", "Select a mega texture to modify");
      return combo && combo->value == "floor (240x240)";
    })) << "the typed search picks the entry";

    // A new project from the save dialog's answer.
    answer(project);
    open_dialog_with("Create New");
    EXPECT_TRUE(project_shown(dir / "projects" / "mod.zvt")) << "the new project is open" << dump(widgets());
    for (const char* name : {"mod.zvt", "mod.zvtd"})
      EXPECT_TRUE(fsys::exists(dir / "projects" / name)) << name << listing(dir / "projects");

    // One texture, then Bake: the project on disk holds the mega texture afterwards.
    const std::string complete = "Baking complete, you can reload mega textures with the `vt_restart` command.";
    answer(dir / "floor_c.png");
    open_dialog_with("Browse", 1);
    EXPECT_TRUE(eventually([&] {
      auto w = widgets();
      auto* field = find(w, "text_input", "Diffuse texture path");
      auto* bake = find(w, "button", "Bake");
      return field && field->value == (dir / "floor_c.png").string() && bake && bake->enabled;
    })) << "the diffuse path shows and Bake is enabled"
        << dump(widgets());
    input->click("Bake");
    EXPECT_TRUE(eventually([&] {
      auto w = widgets();
      return find(w, "text", complete) && find(w, "text", "This mega texture is using modified textures");
    })) << "the bake finished and the notice turned";
    screenshot("baked");
    if (auto w = widgets(); auto* done = find(w, "text", complete)) {
      EXPECT_TRUE(eventually([&] { return pixels_near(*done, {green})[0] > 20; }, 10s))
          << "the success is told in green";
    }

    // A texture of the wrong size: the bake fails, and the status says so instead of the success.
    answer(dir / "small_c.png");
    open_dialog_with("Browse", 1);
    EXPECT_TRUE(eventually([&] {
      auto w = widgets();
      auto* field = find(w, "text_input", "Diffuse texture path");
      return field && field->value == (dir / "small_c.png").string() && !find(w, "text", complete);
    })) << "a new texture clears the earlier success"
        << dump(widgets());
    input->click("Bake");
    EXPECT_TRUE(eventually([&] { return window_titled("Tarvo | Failed to bake").has_value(); }))
        << "the message box for the failed bake";
    const std::string failed = "Bake failed: Bad image size!";
    EXPECT_TRUE(eventually([&] { return shows_text(failed); })) << dump(widgets());
    screenshot("bake-failed");
    const auto after_failure = widgets();
    EXPECT_FALSE(find(after_failure, "text", complete)) << "a failure is never told as a success";
    if (auto* status = find(after_failure, "text", failed)) {
      // Once the picture shows the status drawn in red, that same picture holds no green.
      std::vector<int> counts;
      EXPECT_TRUE(eventually(
          [&] {
            return (counts = pixels_near(*status, {red, green}))[0] > 20;
          },
          10s))
          << "the failure is told in the error colour";
      EXPECT_EQ(counts[1], 0) << "no green in the failure's status";
    }
    dismiss_box("Tarvo | Failed to bake");
  });

  // Once the editor has let go of the project, it opens with the baked mega texture, and the
  // failed bake has changed nothing.
  auto reopened = FerrowMegaX::open(dir / "projects" / "mod.zvt");
  const bool holds = reopened && reopened->entries.contains("floor");
  EXPECT_TRUE(holds) << "the project file on disk holds the baked mega texture";
  if (holds) {
    EXPECT_EQ(reopened->entries.at("floor").tile_mips.size(), 2u);
  }

  const auto calls = dialog_log();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_NE(calls[0].find("--file-filter=DOOMx64vk.exe | *.exe"), std::string::npos) << calls[0];
  EXPECT_NE(calls[2].find("--save"), std::string::npos) << calls[2];
  EXPECT_NE(calls[2].find("--file-filter=Ferrow Mega X Files (*.zvt) | *.zvt"), std::string::npos) << calls[2];
  EXPECT_NE(calls[3].find("--file-filter=PNG files (*.png) | *.png"), std::string::npos) << calls[3];
}

// The save dialog asks before replacing the name typed, but the project takes that name with its
// extension set: typing "mod" beside mod.zvt must not empty mod.zvt and mod.zvtd unasked.
TEST_F(EditorOnTheDisplay, CreateNewOverAnExistingProjectEmptiesNothingUnasked) {
  const fsys::path projects = dir / "projects";
  fsys::create_directories(projects);
  {
    auto made = FerrowMegaX::create(projects / "mod");
    ASSERT_TRUE(made) << made.error().display();
    auto written = made->write_entry("floor", 1, 2, 2, 240, 240, false, {Tile(TILE_BYTES, 7)}, {}, {}, {});
    ASSERT_TRUE(written) << written.error().display();
  }
  auto contents = [&] {
    std::string both;
    for (const char* name : {"mod.zvt", "mod.zvtd"}) {
      std::ifstream in(projects / name, std::ios::binary);
      both += std::string(std::istreambuf_iterator<char>(in), {}) + "|";
    }
    return both;
  };
  const std::string before = contents();
  auto notice_is = [&](const std::string& text) { return eventually([&] { return shows_text(text); }); };

  as_user([&] {
    answer(game / "DOOMx64vk.exe");
    open_dialog_with("Browse");
    EXPECT_TRUE(eventually([&] {
      const auto w = widgets();
      auto* create = find(w, "button", "Create New");
      return create && create->enabled;
    }));
    input->click("Select a mega texture to modify");
    input->type("floor");
    input->press(gui::Key::enter);

    // A project closed before its first bake opens again.
    answer(projects / "fresh");
    open_dialog_with("Create New");
    EXPECT_TRUE(project_shown(projects / "fresh.zvt")) << dump(widgets());
    answer(projects / "mod.zvt");
    open_dialog_with("Open Existing");
    EXPECT_TRUE(project_shown(projects / "mod.zvt")) << dump(widgets());
    EXPECT_TRUE(notice_is("This mega texture is using modified textures"));
    answer(projects / "fresh.zvt");
    open_dialog_with("Open Existing");
    EXPECT_TRUE(project_shown(projects / "fresh.zvt")) << "the new project reopens" << dump(widgets());
    EXPECT_FALSE(window_titled("Tarvo | Failed to load"));

    // "mod" beside mod.zvt: asked first, and No replaces nothing.
    answer(projects / "mod");
    reply(false);
    open_dialog_with("Create New");
    EXPECT_TRUE(eventually([&] { return dialog_log().size() == 6; })) << "the question was asked";
    std::this_thread::sleep_for(1s);  // time for a wrong replacement to show
    EXPECT_TRUE(contents() == before) << "No replaces nothing" << listing(projects) << ": "
                                      << fsys::file_size(projects / "mod.zvt") << " and "
                                      << fsys::file_size(projects / "mod.zvtd") << " bytes";
    EXPECT_TRUE(project_shown(projects / "fresh.zvt")) << "the open project stays open";

    // Asked again, Yes: the new, empty project takes its place.
    reply(true);
    open_dialog_with("Create New");
    EXPECT_TRUE(project_shown(projects / "mod.zvt")) << dump(widgets());
    EXPECT_TRUE(notice_is("This mega texure is using the source textures"));
    EXPECT_EQ(fsys::file_size(projects / "mod.zvt"), 17u) << "the empty project";
    EXPECT_EQ(fsys::file_size(projects / "mod.zvtd"), 0u);
  });

  const auto calls = dialog_log();
  ASSERT_EQ(calls.size(), 8u);
  for (std::size_t question : {5u, 7u}) {
    EXPECT_TRUE(calls[question].starts_with(
        "--question --title=Tarvo | Replace project --text=" + (projects / "mod.zvt").string() + " and " +
        (projects / "mod.zvtd").string() + " already exist."))
        << calls[question];
    EXPECT_NE(calls[question].find("--no-markup"), std::string::npos) << calls[question];
  }
}

}  // namespace
}  // namespace tarvo
