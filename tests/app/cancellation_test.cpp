// The registry of running operations: who a cancel reaches, and waiting for cleanup.

#include "app/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace lockmere {
namespace {

using namespace std::chrono_literals;

TEST(RunningOperationsTest, ACancelReachesWhatRunsAndOnlyClosingReachesWhatStartsLater) {
  RunningOperations operations;
  auto first = operations.start();
  operations.cancel_running();
  EXPECT_TRUE(first.token().requested());

  auto after_cancel = operations.start();
  EXPECT_FALSE(after_cancel.token().requested());

  operations.cancel_all_from_now_on();
  EXPECT_TRUE(after_cancel.token().requested());
  auto after_closing = operations.start();
  EXPECT_TRUE(after_closing.token().requested());
}

TEST(RunningOperationsTest, WaitingEndsWhenTheLastOperationFinishesOrTheLimitPasses) {
  RunningOperations operations;
  EXPECT_TRUE(operations.wait_until_idle(0ms));

  std::promise<void> registered;
  std::promise<void> release;
  std::thread worker([&] {
    auto operation = operations.start();
    registered.set_value();
    release.get_future().wait();
  });
  registered.get_future().wait();
  EXPECT_FALSE(operations.wait_until_idle(20ms));
  release.set_value();
  EXPECT_TRUE(operations.wait_until_idle(10s));
  worker.join();
}

// Closing the window: the running operation sees its cancel, finishes its cleanup, and only
// then does stop_for_exit return; whatever starts afterwards is cancelled from the start.
TEST(RunningOperationsTest, StoppingForExitWaitsForTheCancelledOperationsCleanup) {
  RunningOperations operations;
  std::promise<void> registered;
  std::atomic<bool> cleaned_up{false};
  std::thread worker([&] {
    auto operation = operations.start();
    registered.set_value();
    while (!operation.token().requested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // removing the partial output
    cleaned_up = true;
  });
  registered.get_future().wait();
  EXPECT_TRUE(operations.stop_for_exit());
  EXPECT_TRUE(cleaned_up);
  EXPECT_TRUE(operations.start().token().requested());
  worker.join();
}

}  // namespace
}  // namespace lockmere
