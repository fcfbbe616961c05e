/*
 * Starts detached task threads and turns the exception being handled into a line of text.
 */
#include "shell/runtime.hpp"

#include <thread>

namespace lockmere::shell {

std::string describe_current_exception() {
  try {
    // Rethrowing recovers the exception's type. Call this only from a catch block: with no active
    // exception, it ends the process.
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "the worker ended with an exception of an unknown type";
  }
}

Status spawn_task(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::exception& error) {
    return fail(std::string("Could not start a task: ") + error.what());
  }
}

}  // namespace lockmere::shell
