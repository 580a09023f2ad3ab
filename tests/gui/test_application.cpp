// The runtime's message flow, without a display where the window system allows it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "cjk_font.hpp"
#include "tarvo/gui/application.hpp"
#include "tarvo/gui/input.hpp"
#include "windowless.hpp"

namespace tarvo::gui {
namespace {

// Declared ahead because Ready holds a Sender<Msg> before Msg is complete.
struct Msg;
struct Opened {};
// Carries the stream's sender to update, which hands copies to the producer threads.
struct Ready {
  Sender<Msg> sender;
};
// thread names the producer and seq counts its sends, so update can check each producer's order on
// its own.
struct Item {
  int thread = 0;
  int seq = 0;
};
// Records the thread that ran the job so the test can compare it with the main thread.
struct JobDone {
  std::thread::id ran_on;
};
// Echoes each event the subscription saw together with whether a widget captured it.
struct Seen {
  Event event;
  EventStatus status;
};
struct Msg {
  std::variant<Opened, Ready, Item, JobDone, Seen> value;
};

struct State {
  WindowId window;
};

// Ends the test binary if a run never finishes, instead of hanging the suite.
class Watchdog {
 public:
  // Waits up to sixty seconds for the destructor to set done_; the predicate also covers spurious
  // wakeups and a destructor that ran before the wait began.
  Watchdog()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; })) {
            std::fputs("the application did not finish in time\n", stderr);
            std::abort();
          }
        }) {}
  // done_ is set under the mutex before the notify, so the watcher cannot miss it between checking
  // the predicate and going to sleep.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Declared last so the mutex, condition variable and flag exist before the constructor starts
  // the thread.
  std::thread thread_;
};

class ApplicationTest : public ::testing::Test {
 protected:
  // Runs before every test so the window system can start without a display where the platform
  // supports that.
  void SetUp() override { test::use_windowless_video(); }

  // A minimal application with a fixed title, one text and no subscription; each test replaces the
  // parts it needs.
  static Application<State, Msg> app() {
    Application<State, Msg> a;
    a.title = [](const State&, WindowId) { return std::string("test"); };
    a.view = [](const State&) -> Element<Msg> { return text("hello"); };
    a.subscription = [](const State&) { return Subscription<Msg>::none(); };
    return a;
  }

  // Boot makes a state with a fresh window id and a task that opens that window, whose callback
  // yields Opened.
  static std::function<std::pair<State, Task<Msg>>()> boot() {
    return [] {
      State s{WindowId::unique()};
      return std::pair{s, Task<Msg>::open_window(s.window, WindowSettings{}, [](WindowId) { return Msg{Opened{}}; })};
    };
  }

  Watchdog watchdog_;
};

TEST_F(ApplicationTest, AJobsMessageReachesUpdateOnTheMainThread) {
  const auto main_thread = std::this_thread::get_id();
  std::optional<std::thread::id> job_thread;
  bool update_on_main = true;
  auto a = app();
  // Every message, Opened and JobDone included, checks the calling thread, so update_on_main stays
  // true only if all of them arrived on the main thread.
  a.update = [&](State&, Msg m) {
    update_on_main = update_on_main && std::this_thread::get_id() == main_thread;
    // Opened starts a job whose result records the thread it ran on.
    if (std::holds_alternative<Opened>(m.value))
      return Task<Msg>::job([] { return Msg{JobDone{std::this_thread::get_id()}}; });
    if (auto* done = std::get_if<JobDone>(&m.value)) {
      job_thread = done->ran_on;
      // Exiting once the job's message is handled ends run.
      return Task<Msg>::exit();
    }
    return Task<Msg>::none();
  };
  ASSERT_TRUE(run(std::move(a), boot()));
  ASSERT_TRUE(job_thread);
  EXPECT_NE(*job_thread, main_thread) << "jobs run on the executor";
  EXPECT_TRUE(update_on_main);
}

TEST_F(ApplicationTest, AStreamDeliversEveryMessageOfEveryThreadInOrderAndRunsOnce) {
  constexpr int threads = 4, per_thread = 250;
  std::atomic<int> body_starts{0};
  int subscription_calls = 0, received = 0;
  bool first_was_ready = false, any_message = false;
  std::map<int, int> last;
  bool in_order = true;
  std::vector<std::thread> producers;

  auto a = app();
  // Counted on every call; returning the same id and capacity each time lets the runtime keep one
  // stream running, which body_starts checks.
  a.subscription = [&](const State&) {
    ++subscription_calls;
    return Subscription<Msg>::stream("work", 100, [&](Output<Msg> out) {
      ++body_starts;
      // The body makes its own unbounded channel and hands its sender out as the first message,
      // then forwards whatever arrives on it to the bounded output.
      auto [tx, rx] = unbounded_channel<Msg>();
      // A failed send means the output no longer accepts messages, so the body returns.
      if (!out.send(Msg{Ready{std::move(tx)}})) return;
      // The loop ends when recv yields nothing or when a forward fails.
      while (auto m = rx.recv())
        if (!out.send(std::move(*m))) return;
    });
  };
  a.update = [&](State&, Msg m) {
    if (std::holds_alternative<Opened>(m.value)) return Task<Msg>::none();
    // Only the first message after Opened sets the flag, so a Ready arriving after some Item would
    // leave it false.
    if (!any_message) first_was_ready = std::holds_alternative<Ready>(m.value);
    any_message = true;
    if (auto* ready = std::get_if<Ready>(&m.value)) {
      for (int t = 0; t < threads; ++t)
        producers.emplace_back([sender = ready->sender, t] {
          for (int i = 0; i < per_thread; ++i) sender.send(Msg{Item{t, i}});
        });
    } else if (auto* item = std::get_if<Item>(&m.value)) {
      // A new producer starts at -1, so its first item must have seq 0; after seq 4 from thread 2,
      // only seq 5 keeps in_order true.
      auto [it, fresh] = last.try_emplace(item->thread, -1);
      in_order = in_order && item->seq == it->second + 1;
      it->second = item->seq;
      // Exits once all 4 × 250 = 1000 items have arrived.
      if (++received == threads * per_thread) return Task<Msg>::exit();
    }
    return Task<Msg>::none();
  };
  ASSERT_TRUE(run(std::move(a), boot()));
  for (auto& p : producers) p.join();
  EXPECT_TRUE(first_was_ready);
  EXPECT_EQ(received, threads * per_thread);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(body_starts.load(), 1) << "one stream, one channel, for the whole run";
  EXPECT_GT(subscription_calls, 2) << "the subscription was asked again after each batch";
}

TEST_F(ApplicationTest, ACloseRequestClosesTheWindowAndReportsIt) {
  std::vector<std::pair<EventKind, EventStatus>> window_events;
  bool handle_after_close = false;
  auto a = app();
  // The shared queue lets the test inject platform input into the running window.
  auto input = std::make_shared<InputQueue>();
  a.settings.input = input;
  a.subscription = [](const State&) {
    // Every event becomes a Seen, so update gets all of them together with their capture status.
    return Subscription<Msg>::events([](const Event& e, EventStatus s, WindowId) -> std::optional<Msg> {
      return Msg{Seen{e, s}};
    });
  };
  a.update = [&](State& state, Msg m) {
    if (std::holds_alternative<Opened>(m.value))
      // The platform's own close request for the open window, as a window manager sends it.
      return Task<Msg>::with_handle(state.window, [input](const NativeHandle&) {
        input->request_close();
        return Msg{Item{}};
      });
    if (auto* seen = std::get_if<Seen>(&m.value)) {
      // Only the two window events are recorded; no widget captures them, so both are expected
      // with status ignored.
      if (seen->event.kind == EventKind::window_close_requested || seen->event.kind == EventKind::window_closed)
        window_events.emplace_back(seen->event.kind, seen->status);
      if (seen->event.kind == EventKind::window_closed)
        // The window is gone, so a task that needs its handle must not run.
        return Task<Msg>::batch(Task<Msg>::with_handle(state.window,
                                                       [&](const NativeHandle&) {
                                                         handle_after_close = true;
                                                         return Msg{Item{}};
                                                       }),
                                Task<Msg>::exit());
    }
    return Task<Msg>::none();
  };
  ASSERT_TRUE(run(std::move(a), boot()));
  using P = std::pair<EventKind, EventStatus>;
  // The close request comes before the closing, each exactly once.
  EXPECT_EQ(window_events, (std::vector<P>{{EventKind::window_close_requested, EventStatus::ignored},
                                           {EventKind::window_closed, EventStatus::ignored}}));
  // The batched handle task never ran because its window no longer existed.
  EXPECT_FALSE(handle_after_close);
}

}  // namespace
}  // namespace tarvo::gui

namespace tarvo::gui {
namespace {

// Carries a button's or the combo's value, or the markers opened and closed.
struct Picked {
  std::string what;
};

class DrivenApplication : public ::testing::Test {
 protected:
  void SetUp() override { test::use_windowless_video(); }

  // Runs a window showing `tree` until one message arrives or the driver closes the window.
  std::vector<std::string> run_driven(std::function<Element<Picked>(const ComboState<std::string>&)> tree,
                                      std::function<void(InputQueue&)> drive) {
    auto input = std::make_shared<InputQueue>();
    std::vector<std::string> got;
    Application<ComboState<std::string>, Picked> a;
    a.view = tree;
    a.settings.input = input;
    a.subscription = [](const auto&) {
      // Only the window's closing becomes an event message, so a run ends when the driver calls
      // request_close.
      return Subscription<Picked>::events([](const Event& e, EventStatus, WindowId) -> std::optional<Picked> {
        if (e.kind == EventKind::window_closed) return Picked{"closed"};
        return std::nullopt;
      });
    };
    a.update = [&](ComboState<std::string>&, Picked p) {
      // The message from opening the window is not recorded.
      if (p.what == "opened") return Task<Picked>::none();
      got.push_back(p.what);
      // closed ends the run, so got ends with closed after every message the driver's input
      // produced.
      return p.what == "closed" ? Task<Picked>::exit() : Task<Picked>::none();
    };
    // The driver fills the queue before run starts, so the whole input script is in place before
    // the window opens.
    drive(*input);
    auto booted = [] {
      // The combo's options in this order, each shown as its own text; the tests below filter and
      // select among them.
      ComboState<std::string> combo({"wall_a", "floor", "wall_b"}, [](const std::string& s) { return s; });
      WindowId id = WindowId::unique();
      return std::pair{combo,
                       Task<Picked>::open_window(id, WindowSettings{}, [](WindowId) { return Picked{"opened"}; })};
    };
    EXPECT_TRUE(run(std::move(a), std::function<std::pair<ComboState<std::string>, Task<Picked>>()>(booted)));
    // Kept after the run so drawn() can look up widgets of the last frame.
    last_widgets_ = input->widgets();
    return got;
  }

  // Returns the last frame's first widget with this label, or nullptr if none has it.
  const WidgetInfo* drawn(const std::string& label) const {
    for (const WidgetInfo& w : last_widgets_)
      if (w.label == label) return &w;
    return nullptr;
  }

  std::vector<WidgetInfo> last_widgets_;  // of the last frame a run drew
  Watchdog watchdog_;
};

TEST_F(DrivenApplication, AClickOnAnEnabledButtonProducesItsMessageAndADisabledOneNothing) {
  auto got = run_driven(
      [](const auto&) -> Element<Picked> {
        // Off carries no message, so clicking it must produce nothing; Go is clicked twice to show
        // that each click yields one message.
        return column<Picked>({button<Picked>("Off", std::nullopt), button<Picked>("Go", Picked{"go"})});
      },
      [](InputQueue& input) {
        input.click("Off");
        input.click("Go");
        input.click("Go");
        input.request_close();
      });
  EXPECT_EQ(got, (std::vector<std::string>{"go", "go", "closed"}));
}

TEST_F(DrivenApplication, TheComboBoxFiltersAsYouTypeAndSelectsByKeyboardOrPointer) {
  auto tree = [](const ComboState<std::string>& combo) -> Element<Picked> {
    return combo_box<Picked>(combo, "pick one", std::nullopt, [](const std::string& s) { return Picked{s}; });
  };
  auto by_keys = run_driven(tree, [](InputQueue& input) {
    input.click("pick one");
    // Upper-case WALL still leaves wall_a and wall_b, so the filter here ignores case.
    input.type("WALL");
    input.press(Key::down);
    input.press(Key::enter);
    input.request_close();
  });
  EXPECT_EQ(by_keys, (std::vector<std::string>{"wall_b", "closed"})) << "down moves to the second match";

  auto by_pointer = run_driven(tree, [](InputQueue& input) {
    input.click("pick one");
    // fl narrows the options to floor, which the click then picks by its label.
    input.type("fl");
    input.click("floor");
    input.request_close();
  });
  EXPECT_EQ(by_pointer, (std::vector<std::string>{"floor", "closed"}));
}

// missing is how many characters of the label and value are expected to be drawn as the
// replacement glyph.
struct GlyphCase {
  std::string label, value;
  int missing;
};

class GlyphsDrawn : public DrivenApplication {
 protected:
  // Shows each case's label as a text, or as a field's placeholder beside its value, and checks
  // how many characters of each the frame drew as the replacement glyph.
  void expect_missing(const std::vector<GlyphCase>& cases) {
    run_driven(
        [&](const auto&) -> Element<Picked> {
          std::vector<Element<Picked>> rows;
          // An empty value shows the label as plain text; otherwise the label is the field's
          // placeholder beside the value, and either way the widget is found by its label.
          for (const GlyphCase& c : cases)
            rows.push_back(c.value.empty() ? Element<Picked>(text(c.label))
                                           : Element<Picked>(text_input(c.label, c.value)));
          rows.push_back(button<Picked>("Go", Picked{"go"}));
          return column<Picked>(std::move(rows));
        },
        [](InputQueue& input) {
          input.click("Go");
          input.request_close();
        });
    for (const GlyphCase& c : cases) {
      const WidgetInfo* widget = drawn(c.label);
      ASSERT_TRUE(widget) << c.label;
      // Checked per case, so a wrong count names the label and value that caused it.
      EXPECT_EQ(widget->missing_glyphs, c.missing) << c.label << " " << c.value;
    }
  }
};

// Only a character that no font has, or that lies beyond what the atlas holds, shows as the
// replacement glyph, and is counted.
TEST_F(GlyphsDrawn, TheBuiltInFacesCharactersAreDrawnAndOnlyThoseNoFontHasAreCounted) {
  expect_missing({
      {"Путь Διαδρομή café", "", 0},                 // the built-in face's own scripts
      {"broken \uFFFD name", "", 0},                 // the replacement character is a glyph too
      {"unassigned \u0378 and \u0379", "", 2},       // no font has these
      {"beyond the first plane \U00020000", "", 1},  // the atlas holds the first plane only
  });
}

// Characters the built-in face lacks come from the system's fonts once a text needs them.
TEST_F(GlyphsDrawn, ChineseKoreanAndJapaneseComeFromTheSystemsFonts) {
  // Skipped rather than failed when the machine has no CJK font to fall back on.
  if (!test::cjk_font_installed()) GTEST_SKIP() << test::no_cjk_font;
  expect_missing({
      {"游戏 게임 ゲーム", "", 0},                 // a text
      {"mod path", "C:/模组/모드/モッド.zvt", 0},  // a field's value
  });
}

}  // namespace
}  // namespace tarvo::gui
