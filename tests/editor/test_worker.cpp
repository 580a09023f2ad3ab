/*
 * Checks how the editor's background work is wired. The subscription pairs an event listener with
 * one long-lived stream. The event filter turns only uncaptured events into messages. The worker
 * first hands back a sender, then forwards every message sent through it onto its bounded output,
 * in order, until the last sender is dropped.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support.hpp"

namespace tarvo {
namespace {

TEST(Subscription, IsTheEventListenerThenTheMainWorker) {
  Editor editor = test::fresh_editor();
  for (int call = 0; call < 2; ++call) {
    Subscription s = subscription(editor);
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Subscription::Events>(s.items()[0]));
    auto* stream = std::get_if<Subscription::Stream>(&s.items()[1]);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->id, "main") << "the same id on every call keeps the one worker running";
    EXPECT_EQ(stream->capacity, 100u);
    // Setting busy before the second pass shows that the two items and the stream's id and
    // capacity stay the same whether or not the editor is busy.
    editor.busy = true;
  }
}

TEST(EventFilter, PassesOnlyEventsNoWidgetCaptured) {
  gui::WindowId window = gui::WindowId::unique();
  gui::Event key = test::event(gui::EventKind::key_pressed, 0, 0, 'a');
  EXPECT_EQ(event_filter(key, gui::EventStatus::captured, window), std::nullopt);
  EXPECT_EQ(event_filter(key, gui::EventStatus::ignored, window), Message(msg::Event{key, window}));
  gui::Event closed = test::event(gui::EventKind::window_closed);
  EXPECT_EQ(event_filter(closed, gui::EventStatus::ignored, window), Message(msg::Event{closed, window}));
}

TEST(Worker, SendsItsSenderFirstThenForwardsABurstCompleteAndInOrder) {
  auto [output, from_worker] = gui::make_channel<Message>(WORKER_OUTPUT_CAPACITY);
  std::thread body(worker, std::move(output));

  std::optional<Message> first = from_worker.recv();
  ASSERT_TRUE(first);
  auto* ready = first->as<msg::WorkerReady>();
  ASSERT_TRUE(ready) << "variant " << first->value.index();
  {
    MessageSender sender = ready->sender;
    // Dropping the received message leaves sender as this test's only copy, so leaving the block
    // releases it and lets the worker end.
    first.reset();
    // Every send returns at once although the worker's output holds only 100.
    constexpr int burst = 500;
    for (int i = 0; i < burst; ++i) EXPECT_TRUE(sender.send(msg::Progress{static_cast<float>(i)}));
    for (int i = 0; i < burst; ++i) {
      std::optional<Message> m = from_worker.recv();
      ASSERT_TRUE(m);
      EXPECT_EQ(*m, Message(msg::Progress{static_cast<float>(i)}));
    }
  }
  // With the last sender gone the worker has nothing left to forward and ends.
  body.join();
}

}  // namespace
}  // namespace tarvo
