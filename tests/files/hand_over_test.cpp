// The hand-over between two threads: order kept, memory bounded, every wait ended by stop().

#include "files/hand_over.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace lockmere::files {
namespace {

struct Item {
  std::vector<int> values;
  int id = -1;  // which of the items made this is, to count them
};

TEST(HandOver, KeepsTheOrderAndNeverMakesMoreThanItsCapacity) {
  constexpr std::size_t kCapacity = 3;
  HandOver<Item> hand_over(kCapacity);
  std::atomic<int> made{0};
  std::thread producer([&] {
    for (int value = 0; value < 1000; value += 4) {
      std::optional<Item> item = hand_over.take_empty();
      ASSERT_TRUE(item);
      if (item->id < 0) item->id = made++;
      item->values.assign({value, value + 1, value + 2, value + 3});
      hand_over.put_full(std::move(*item));
    }
    hand_over.close();
  });
  std::vector<int> received;
  while (std::optional<Item> item = hand_over.take_full()) {
    received.insert(received.end(), item->values.begin(), item->values.end());
    hand_over.give_back(std::move(*item));
  }
  producer.join();
  ASSERT_EQ(received.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(received[i], i);
  EXPECT_LE(made.load(), static_cast<int>(kCapacity));
  hand_over.wait_until_done();  // every item is back: returns at once
}

TEST(HandOver, StopEndsTheWaitsOfBothSides) {
  HandOver<Item> hand_over(1);
  std::optional<Item> only = hand_over.take_empty();
  ASSERT_TRUE(only);
  // Both sides now wait: nothing is filled, and the only item is out.
  std::optional<Item> empty_after_stop{Item{}};
  std::optional<Item> full_after_stop{Item{}};
  std::thread filler([&] { empty_after_stop = hand_over.take_empty(); });
  std::thread taker([&] { full_after_stop = hand_over.take_full(); });
  std::thread waiter([&] { hand_over.wait_until_done(); });
  hand_over.stop();
  filler.join();
  taker.join();
  waiter.join();
  EXPECT_FALSE(empty_after_stop);
  EXPECT_FALSE(full_after_stop);
  hand_over.put_full(std::move(*only));
  EXPECT_FALSE(hand_over.take_full());  // stopped: nothing more is handed out
}

TEST(HandOver, WaitUntilDoneReturnsOnceEverythingQueuedIsGivenBack) {
  HandOver<Item> hand_over(4);
  std::atomic<int> given_back{0};
  std::thread taker([&] {
    while (std::optional<Item> item = hand_over.take_full()) {
      std::this_thread::yield();
      ++given_back;
      hand_over.give_back(std::move(*item));
    }
  });
  std::optional<Item> kept = hand_over.take_empty();  // held by the filling side throughout
  for (int i = 0; i < 3; ++i) hand_over.put_full(std::move(*hand_over.take_empty()));
  hand_over.wait_until_done(1);
  EXPECT_EQ(given_back.load(), 3);
  hand_over.close();
  taker.join();
}

}  // namespace
}  // namespace lockmere::files
