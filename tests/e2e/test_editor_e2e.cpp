// The whole editor on the X display (Xvfb in CI), as a user meets it: the platform's dialogs run
// the dialog program found on PATH, here a script that answers with the path the test wants, and
// errors come up in the platform's message box, which the test finds and dismisses from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialogs.hpp"
#include "png_writer.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "window.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
namespace fsys = std::filesystem;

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
    out += "\n  " + w.kind + " '" + w.label + "' = '" + w.value + "'" + (w.enabled ? "" : " (disabled)");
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

    game = dir / "game";
    fsys::create_directories(game / "virtualtextures");
    std::ofstream(game / "DOOMx64vk.exe") << "";
    std::ofstream(game / "virtualtextures" / "walls.vmtr") << "0 0 480 240 a b c wall_a\n";
    std::ofstream(game / "virtualtextures" / "floors.vmtr") << "240 480 240 240 a b c floor\n";
    std::ofstream(dir / "notdoom.exe") << "";

    // The stand-in dialog program: logs its arguments and prints the current answer.
    const fsys::path bin = dir / "bin";
    fsys::create_directories(bin);
    const fsys::path script = bin / "zenity";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (dir / "dialog.log").string() << "'\ncat '"
                          << (dir / "answer").string() << "'\n";
    fsys::permissions(script, fsys::perms::owner_all);
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    // The test drives the window on the display itself, never the headless stand-in.
    unsetenv("SDL_VIDEODRIVER");

    fsys::create_directories("output");
  }

  void answer(const fsys::path& path) { std::ofstream(dir / "answer") << path.string() << "\n"; }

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

  test::TempDir dir;
  fsys::path game;
  std::shared_ptr<gui::InputQueue> input = std::make_shared<gui::InputQueue>();
};

TEST_F(EditorOnTheDisplay, PickTheGameCreateAProjectAndBakeIntoIt) {
  const fsys::path log = dir / "dialog.log";
  const fsys::path project = dir / "projects" / "mod";
  fsys::create_directories(project.parent_path());
  auto png =
      test::rgba8_picture(240, 240, [](std::uint32_t x, std::uint32_t y, int c) { return (x * (c + 1) + y) % 256; });
  test::write_file(dir / "floor_c.png", test::encode_png(png));

  std::atomic<bool> finished{false};
  std::thread user([&] {
    // A wrong executable: the warning box, and step 1 stays open for another try.
    answer(dir / "notdoom.exe");
    open_dialog_with("Browse");
    std::optional<std::string> box;
    EXPECT_TRUE(eventually([&] { return (box = window_titled("Tarvo | Invalid Exe")).has_value(); }))
        << "the message box for a bad executable";
    screenshot("invalid-exe");
    if (box) {
      test::run_program({"xdotool", "windowfocus", "--sync", *box});
      test::run_program({"xdotool", "key", "Return"});
      EXPECT_TRUE(eventually([] { return !window_titled("Tarvo | Invalid Exe"); })) << "OK closes the box";
    }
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
    EXPECT_TRUE(eventually([&] {
      auto w = widgets();
      auto* field = find(w, "text_input", "Project path here");
      return field && field->value == (dir / "projects" / "mod.zvt").string();
    })) << "the new project is open"
        << dump(widgets());
    for (const char* name : {"mod.zvt", "mod.zvtd"})
      EXPECT_TRUE(fsys::exists(dir / "projects" / name)) << name << listing(dir / "projects");

    // One texture, then Bake: the project on disk holds the mega texture afterwards.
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
      return find(w, "text", "Baking complete, you can reload mega textures with the `vt_restart` command.") &&
             find(w, "text", "This mega texture is using modified textures");
    })) << "the bake finished and the notice turned";
    screenshot("baked");

    finished = true;
    input->request_close();
  });
  const DialogLaunchers dialogs{launch_exe_dialog, launch_open_project_dialog, launch_create_project_dialog,
                                launch_texture_dialog, launch_message_box};
  EXPECT_EQ(run_editor(dialogs, input), 0);
  user.join();
  EXPECT_TRUE(finished);

  // Once the editor has let go of the project, it opens with the baked mega texture.
  auto reopened = FerrowMegaX::open(dir / "projects" / "mod.zvt");
  const bool holds = reopened && reopened->entries.contains("floor");
  EXPECT_TRUE(holds) << "the project file on disk holds the baked mega texture";
  if (holds) {
    EXPECT_EQ(reopened->entries.at("floor").tile_mips.size(), 2u);
  }

  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_NE(calls[0].find("--file-filter=DOOMx64vk.exe | *.exe"), std::string::npos) << calls[0];
  EXPECT_NE(calls[2].find("--save"), std::string::npos) << calls[2];
  EXPECT_NE(calls[2].find("--file-filter=Ferrow Mega X Files (*.zvt) | *.zvt"), std::string::npos) << calls[2];
  EXPECT_NE(calls[3].find("--file-filter=PNG files (*.png) | *.png"), std::string::npos) << calls[3];
}

}  // namespace
}  // namespace tarvo
