/*
 * Checks the fixed values the editor starts with. The built-in window icon must decode to a 256 by
 * 256 RGBA image, while cut, corrupted, foreign or empty data gives no icon, and the or-die
 * variant ends the process on bad data. The window and application settings carry fixed sizes and
 * flags. boot hands back an editor with a freshly drawn window id, together with a task that opens
 * exactly that window.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "window_icon.hpp"

namespace tarvo {
namespace {

TEST(StartUp, TheBuiltInIconIs256SquareRgba) {
  auto icon = decode_window_icon(window_icon_png());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  // Four bytes per pixel: 256 × 256 × 4 = 262144 bytes of pixel data.
  EXPECT_EQ(icon->rgba.size(), 256u * 256u * 4u);
}

TEST(StartUp, DataThatIsNoDecodablePngGivesNoIcon) {
  auto png = window_icon_png();
  // Keeping only the first half cuts the image data short, so the decoder has to report failure
  // rather than return part of an image.
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  std::vector<std::uint8_t> corrupted(png.begin(), png.end());
  corrupted[40] ^= 0xFF;  // inside the header chunk: its checksum no longer holds
  std::vector<std::uint8_t> not_png{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  for (const auto& data : {truncated, corrupted, not_png, std::vector<std::uint8_t>{}})
    EXPECT_FALSE(decode_window_icon(data)) << data.size() << " bytes";
}

TEST(StartUpDeathTest, AnUndecodableIconEndsTheProcess) {
  std::vector<std::uint8_t> garbage(64, 0x42);
  EXPECT_DEATH(window_icon_or_die(garbage), "Failed to load icon!");
}

TEST(StartUp, SettingsOfTheWindowAndTheApplication) {
  // The icon given is stored unchanged in the settings, as the check on w.icon below shows.
  gui::WindowSettings w = window_settings(gui::Icon{{1, 2, 3, 4}, 1, 1});
  EXPECT_EQ(w.size, (gui::Size{1024, 768}));
  EXPECT_EQ(w.min_size, (gui::Size{750, 750}));
  EXPECT_EQ(w.max_size, std::nullopt);
  EXPECT_EQ(w.position, gui::Position::centred);
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(w.icon, (gui::Icon{{1, 2, 3, 4}, 1, 1}));
  gui::Settings app = application_settings();
  EXPECT_EQ(app.default_text_size, 16.0f);
  EXPECT_TRUE(app.antialiasing);
}

TEST(StartUp, BootDrawsANewWindowIdAndOpensThatWindow) {
  gui::WindowSettings settings = window_settings(gui::Icon{{0, 0, 0, 0}, 1, 1});
  auto [editor, task] = boot(settings);
  // A second boot with the same settings must draw another id, so the id does not come from the
  // settings.
  auto [second, unused] = boot(settings);
  EXPECT_NE(editor.window_id, second.window_id);

  Editor initial;
  initial.window_id = editor.window_id;
  EXPECT_EQ(editor, initial);
  // Apart from the window id, boot starts with no sender, no project, no selection, no textures
  // and an empty catalogue.
  EXPECT_FALSE(editor.worker_sender || editor.project || editor.selected || editor.diffuse_path);
  EXPECT_TRUE(editor.exe_path.empty());
  EXPECT_TRUE(editor.vmtr_combo.options().empty());

  auto* open = task.get<Task::OpenWindow>();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->window, editor.window_id);
  EXPECT_EQ(open->settings, settings);
  Message opened = open->on_open(open->window);
  EXPECT_EQ(opened, Message(msg::WindowOpened{editor.window_id}));
  Editor before = editor;
  // The WindowOpened message that the open task answers with is handled as a no-op: no task and no
  // change of state.
  EXPECT_TRUE(update(editor, opened, DialogLaunchers{}).is<Task::None>());
  EXPECT_EQ(editor, before);
}

TEST(StartUp, TheTitleIsTheSameForEveryWindow) {
  Editor editor = test::fresh_editor();
  EXPECT_EQ(title(editor, editor.window_id), "TARVO v1.03 by Corvane");
  EXPECT_EQ(title(editor, gui::WindowId::unique()), "TARVO v1.03 by Corvane");
}

}  // namespace
}  // namespace tarvo
