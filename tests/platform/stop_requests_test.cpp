#include "platform/stop_requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/wine.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace lockmere::platform {
namespace {

// Counts the stop requests the callback saw, and on which thread.
class SeenRequests {
 public:
  void note() {
    std::lock_guard lock(mutex_);
    ++count_;
    last_thread_ = std::this_thread::get_id();
    changed_.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Whether the count reached `count` within a generous time; the thread of the last one.
  bool wait_for(int count, std::thread::id& thread) {
    std::unique_lock lock(mutex_);
    const bool reached =
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
    thread = last_thread_;
    return reached;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::thread::id last_thread_;
};

#ifdef _WIN32
// A console of the test's own: the events go to every process attached to it, and Wine runs
// the tests with none that could carry them. The handler registered here runs only when no
// later one answered an event, and keeps the process alive, so that an unanswered request
// shows as a request never seen rather than as a program that ended quietly.
BOOL WINAPI keep_running(DWORD) {
  return TRUE;
}
bool prepare_for_stop_requests() {
  ::FreeConsole();
  return ::AllocConsole() != 0 && ::SetConsoleCtrlHandler(keep_running, TRUE) != 0;
}
bool send_stop_request(int kind) {
  return ::GenerateConsoleCtrlEvent(static_cast<DWORD>(kind), 0) != 0;
}
constexpr int kInterrupt = CTRL_C_EVENT;
constexpr int kTerminate = CTRL_BREAK_EVENT;
#else
bool prepare_for_stop_requests() {
  return true;
}
bool send_stop_request(int kind) {
  return ::kill(::getpid(), kind) == 0;
}
constexpr int kInterrupt = SIGINT;
constexpr int kTerminate = SIGTERM;
#endif

// The process keeps running: each request reaches the callback, on a thread of its own, as
// many times as it comes. The callback is set once for the whole program, as the programs do.
class StopRequests : public ::testing::Test {
 protected:
  static SeenRequests& seen() {
    static SeenRequests* requests = [] {
      auto* made = new SeenRequests;
      if (!prepare_for_stop_requests()) return made;
      call_on_stop_requests([made] { made->note(); });
      return made;
    }();
    return *requests;
  }
  // Sends the request twice and waits for both.
  static void expect_seen_twice(int kind) {
    SeenRequests& requests = seen();
    const int before = requests.count();
    std::thread::id thread;
    ASSERT_TRUE(send_stop_request(kind));
    ASSERT_TRUE(requests.wait_for(before + 1, thread));
    EXPECT_NE(thread, std::this_thread::get_id());
    ASSERT_TRUE(send_stop_request(kind));
    ASSERT_TRUE(requests.wait_for(before + 2, thread));
  }
};

// Ctrl+C on Windows, SIGINT on POSIX.
TEST_F(StopRequests, InterruptReachesTheCallbackAndTheProcessGoesOn) {
  expect_seen_twice(kInterrupt);
}

// Ctrl+Break on Windows, SIGTERM on POSIX.
TEST_F(StopRequests, TerminateReachesTheCallbackAndTheProcessGoesOn) {
  if (test::running_under_wine())
    GTEST_SKIP() << "Wine does not send Ctrl+Break to a console's processes";
  expect_seen_twice(kTerminate);
}

}  // namespace
}  // namespace lockmere::platform
