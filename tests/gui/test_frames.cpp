// When the runtime draws: on input and on a new tree, for as long as what they set going takes to
// settle, and never while nothing changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarvo/gui/detail/runtime.hpp"
#include "tarvo/gui/input.hpp"
#include "windowless.hpp"

namespace tarvo::gui {
namespace {

// More frames than settling ever takes: a window still drawing after these draws without end.
constexpr int endless = 1000;

class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_windowless_video();
    ASSERT_TRUE(runtime_.start());
    ASSERT_TRUE(runtime_.open_window(WindowId::unique(), WindowSettings{}));
    ComboState<std::string> combo({"wall_a", "floor", "wall_b"}, [](const std::string& s) { return s; });
    std::vector<std::string> messages;
    runtime_.set_tree(detail::flatten(
        Element<std::string>(column<std::string>(
            {combo_box<std::string>(combo, "pick one", std::nullopt, [](const std::string& s) { return s; }),
             text_input("field", "value"), button<std::string>("Go", std::string("go"))})),
        messages));
  }

  // Draws every frame that is due, taking the window's events as the event loop does; answers how
  // many there were.
  int frames_until_idle() {
    int frames = 0;
    while (runtime_.frame_due() && frames < endless) {
      runtime_.poll(0);
      runtime_.frame();
      ++frames;
    }
    return frames;
  }

  int options_drawn() const {
    int options = 0;
    for (const WidgetInfo& w : input_->widgets()) options += w.kind == "option";
    return options;
  }

  std::shared_ptr<InputQueue> input_ = std::make_shared<InputQueue>();
  detail::Runtime runtime_{Settings{16.0f, true, input_}};
};

TEST_F(Frames, AWindowDrawsUntilItSettlesThenNothingEvenWithAListOpenAndItsFieldTakingText) {
  EXPECT_LT(frames_until_idle(), endless) << "a new window settles";

  input_->click("pick one");
  EXPECT_LT(frames_until_idle(), endless) << "the list opens and settles";
  EXPECT_EQ(options_drawn(), 3) << "the list is open";
  for (int poll = 0; poll < 5; ++poll) runtime_.poll(0);
  EXPECT_FALSE(runtime_.frame_due()) << "an open list with nothing happening draws nothing";

  input_->type("fl");
  EXPECT_LT(frames_until_idle(), endless) << "typing into the list's search settles";
  EXPECT_EQ(options_drawn(), 1) << "the typed text filtered the list";
  EXPECT_FALSE(runtime_.frame_due());

  std::vector<std::string> messages;
  runtime_.set_tree(detail::flatten(Element<std::string>(column<std::string>({text("a new tree")})), messages));
  EXPECT_TRUE(runtime_.frame_due()) << "a new tree is drawn";
  EXPECT_LT(frames_until_idle(), endless);
}

}  // namespace
}  // namespace tarvo::gui
