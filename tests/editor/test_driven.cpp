// The whole editor in this process, driven through its window as a user would; the dialogs are
// stand-ins that answer at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support.hpp"
#include "windowless.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

// Waits until the latest frame satisfies `ok`; false after the limit.
template <class Ok>
bool eventually(const gui::InputQueue& input, Ok ok, std::chrono::seconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ok(input.widgets())) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

const gui::WidgetInfo* find(const std::vector<gui::WidgetInfo>& widgets, const std::string& kind,
                            const std::string& label, int occurrence = 0) {
  for (const auto& w : widgets)
    if (w.kind == kind && w.label == label && occurrence-- == 0) return &w;
  return nullptr;
}

TEST(DrivenEditor, BrowsingForTheExecutableFillsTheCatalogueAndSelectingPicksATexture) {
  test::use_windowless_video();
  test::TempDir dir;
  auto exe = dir.write("game/DOOMx64vk.exe", "");
  dir.write("game/virtualtextures/a.vmtr", "0 0 480 240 a b c wall_a\n0 0 240 240 a b c floor\n");

  std::atomic<int> exe_dialogs{0};
  DialogLaunchers dialogs;
  dialogs.exe = [&](FileDialog, MessageSender sender, const gui::NativeHandle&) -> Message {
    ++exe_dialogs;
    sender.send(msg::ExeChosen{exe});
    return msg::Noop{};
  };
  auto input = std::make_shared<gui::InputQueue>();

  std::atomic<bool> steps_done{false};
  std::thread user([&] {
    // Until the worker's sender has reached the editor, Browse does nothing: press again, but only
    // once the last press has been carried out and has had time to start its dialog (a press that
    // is still on its way would start a second one).
    for (int attempt = 0; attempt < 20 && exe_dialogs == 0; ++attempt) {
      input->click("Browse");
      for (int wait = 0; wait < 2000 && !input->done(); ++wait) std::this_thread::sleep_for(10ms);
      for (int wait = 0; wait < 100 && exe_dialogs == 0; ++wait) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(eventually(*input, [&](const auto& w) {
      auto* field = find(w, "text_input", "Select DOOMx64vk.exe");
      auto* browse = find(w, "button", "Browse");
      return field && field->value == exe.string() && browse && !browse->enabled;
    })) << "the path shows and step 1's Browse is disabled";
    EXPECT_TRUE(eventually(*input, [](const auto& w) {
      auto* open = find(w, "button", "Open Existing");
      return open && open->enabled;
    }));

    input->click("Select a mega texture to modify");
    input->type("flo");
    input->press(gui::Key::enter);
    EXPECT_TRUE(eventually(*input, [](const auto& w) {
      auto* combo = find(w, "combo_box", "Select a mega texture to modify");
      return combo && combo->value == "floor (240x240)";
    }));
    steps_done = true;
    input->request_close();
  });
  EXPECT_EQ(run_editor(dialogs, input), 0);
  user.join();
  EXPECT_TRUE(steps_done);
  EXPECT_EQ(exe_dialogs.load(), 1);
}

}  // namespace
}  // namespace tarvo
