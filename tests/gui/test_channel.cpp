/*
 * Tests the channel primitives: unbounded and capacity-limited channels, each made as a
 * sender/receiver pair. They check that values arrive in send order, and that a send fails once
 * the receiver is destroyed. Values still queued are released along with the receiver. Once every
 * copy of the sender is gone, recv returns nullopt. A bounded sender blocks while the channel is
 * full, and destroying the receiver releases it. Senders compare equal when they feed the same
 * channel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tarvo/gui/channel.hpp"

namespace tarvo::gui {
namespace {

TEST(Channel, UnboundedSendsNeverWaitAndArriveInOrder) {
  auto [tx, rx] = unbounded_channel<int>();
  // Ten thousand sends all return true even though nothing drains the channel in between.
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(tx.send(i));
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(rx.try_recv(), i);
  // With the sender still alive, an empty channel makes try_recv return an empty result instead of
  // waiting.
  EXPECT_FALSE(rx.try_recv());
}

TEST(Channel, SendAfterReceiverHasGoneIsDropped) {
  auto channel = std::make_unique<std::pair<Sender<std::shared_ptr<int>>, Receiver<std::shared_ptr<int>>>>(
      unbounded_channel<std::shared_ptr<int>>());
  Sender<std::shared_ptr<int>> tx = channel->first;
  auto kept = std::make_shared<int>(1);
  ASSERT_TRUE(tx.send(kept));
  // This destroys the receiver while tx, a copy, keeps a sender alive; use_count falling to 1
  // shows the queued shared_ptr copy was released.
  channel.reset();
  EXPECT_EQ(kept.use_count(), 1) << "queued values go with the receiver";
  EXPECT_FALSE(tx.send(kept));
  EXPECT_EQ(kept.use_count(), 1);
}

TEST(Channel, ReceiverSeesTheEndOnceEverySenderHasGone) {
  auto [tx, rx] = unbounded_channel<int>();
  {
    Sender<int> copy = tx;
    copy.send(7);
  }
  // This sender is the last one; moving it into gone, which dies at the end of the lambda, ends
  // the channel, so the third recv returns nullopt instead of blocking.
  std::thread last([tx = std::move(tx)]() mutable {
    tx.send(8);
    Sender<int> gone = std::move(tx);
  });
  EXPECT_EQ(rx.recv(), 7);
  EXPECT_EQ(rx.recv(), 8);
  EXPECT_EQ(rx.recv(), std::nullopt);
  last.join();
}

TEST(Channel, BoundedSenderWaitsWhileFull) {
  auto [tx, rx] = make_channel<int>(3);
  std::atomic<int> sent{0};
  std::thread producer([&, tx = tx] {
    for (int i = 0; i < 10; ++i) {
      tx.send(i);
      ++sent;
    }
  });
  // The producer fills the three places, then must wait for the receiver.
  while (sent.load() < 3) std::this_thread::yield();
  // The sleep gives the producer time to push a fourth value if the capacity of 3 were not
  // enforced; sent staying at 3 shows send blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sent.load(), 3);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rx.recv(), i);
  producer.join();
}

TEST(Channel, BoundedSenderIsReleasedWhenTheReceiverGoes) {
  auto channel = std::make_optional(make_channel<int>(1));
  Sender<int> tx = channel->first;
  ASSERT_TRUE(tx.send(1));
  // The send of 2 waits on a full capacity-1 channel; resetting the optional destroys the receiver
  // and must wake it with false, or join would hang.
  std::thread blocked([tx] { EXPECT_FALSE(tx.send(2)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  channel.reset();
  blocked.join();
}

TEST(Channel, SendersCompareByTheChannelTheyFeed) {
  auto [a, ra] = unbounded_channel<int>();
  auto [b, rb] = unbounded_channel<int>();
  Sender<int> a2 = a;
  EXPECT_EQ(a, a2);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tarvo::gui
