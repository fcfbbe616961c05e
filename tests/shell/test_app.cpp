/*
 * Records what commands do to the application and runs one command through the dispatcher, waiting
 * for its result. Emitted names are appended under a mutex and read back as a copy, so a command
 * may emit from another thread while the test looks.
 */
#include "shell/test_app.hpp"

#include <atomic>
#include <chrono>

#include "shell/dispatch.hpp"

namespace lockmere::test {

Status RecordingWindow::set_content_protection(bool enabled) {
  requests.push_back(enabled);
  return answer;
}

void TestApp::emit(std::string_view event, const nlohmann::ordered_json&) const {
  std::lock_guard lock(events_mutex_);
  event_names_.emplace_back(event);
}

Window* TestApp::find_window(std::string_view label) const {
  // The label must match exactly, and even "main" gives null when the test passed no window.
  return label == "main" ? main_window_ : nullptr;
}

Result<std::filesystem::path> TestApp::app_data_dir() const {
  std::error_code error;
  std::filesystem::create_directories(data_dir_, error);
  if (error) return fail(error.message());
  return data_dir_;
}

std::vector<std::string> TestApp::event_names() const {
  std::lock_guard lock(events_mutex_);
  return event_names_;
}

Settled call_command(std::string_view name, nlohmann::json args,
                     std::shared_ptr<const AppHandle> app) {
  // Shared with the callback, so one that runs after the wait has ended still finds a live
  // promise.
  auto promise = std::make_shared<std::promise<Result<nlohmann::ordered_json>>>();
  auto future = promise->get_future();
  auto responded = std::make_shared<std::atomic<bool>>(false);
  Settled settled;
  settled.handled = shell::dispatch(name, std::move(args), std::move(app),
                                    [promise, responded](Result<nlohmann::ordered_json> outcome) {
                                      responded->store(true);
                                      promise->set_value(std::move(outcome));
                                    });
  // Read before the wait below, which would otherwise hide whether the callback ran during
  // dispatch.
  settled.settled_before_return = responded->load();
  if (settled.handled && future.wait_for(std::chrono::minutes(1)) == std::future_status::ready)
    settled.outcome = future.get();
  return settled;
}

}  // namespace lockmere::test
