#pragma once

// The run time behind the asynchronous commands: every task runs on a thread of its own,
// and a task hands blocking work to a worker thread of its own and waits for it.
//
// Task threads are detached on purpose. The desktop shell ends the process as soon as the
// window closes, and nothing here may hold that up by waiting for a running operation; a
// task keeps everything it uses (its arguments, the application handle) alive by itself.

#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.hpp"

namespace lockmere::shell {

// Why a worker produced no result: the text of the exception that ended it.
struct AbnormalEnd {
  std::string reason;
};

template <class T>
using WorkerOutcome = std::expected<T, AbnormalEnd>;

// The reason text for the exception currently being handled.
std::string describe_current_exception();

// Starts `body` on a new task thread and returns at once. Fails only when no thread can
// be started; `body` has then not run.
Status spawn_task(std::function<void()> body);

// Runs `work` on a worker thread and waits for it. An exception that escapes the worker
// (or a worker that cannot be started) is reported as an abnormal end, never rethrown.
template <class Work>
WorkerOutcome<std::invoke_result_t<Work&>> run_on_worker(Work work) {
  using Value = std::invoke_result_t<Work&>;
  try {
    std::future<Value> done = std::async(std::launch::async, std::move(work));
    return done.get();
  } catch (...) {
    return std::unexpected(AbnormalEnd{describe_current_exception()});
  }
}

}  // namespace lockmere::shell
