#pragma once

// An application handle for in-process command tests: logs go to a folder of the test's
// choosing, events are recorded, and a main window exists only when the test asks for it.

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace lockmere::test {

// Records every protection request; answers with `answer`.
class RecordingWindow final : public Window {
 public:
  Status set_content_protection(bool enabled) override;

  std::vector<bool> requests;
  Status answer;
};

class TestApp final : public AppHandle {
 public:
  explicit TestApp(std::filesystem::path data_dir, RecordingWindow* main_window = nullptr)
      : data_dir_(std::move(data_dir)), main_window_(main_window) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override;
  Window* find_window(std::string_view label) const override;
  Result<std::filesystem::path> app_data_dir() const override;

  std::vector<std::string> event_names() const;

 private:
  std::filesystem::path data_dir_;
  RecordingWindow* main_window_;
  mutable std::mutex events_mutex_;
  mutable std::vector<std::string> event_names_;
};

// One dispatched call and how it settled.
struct Settled {
  bool handled = false;
  bool settled_before_return = false;
  std::optional<Result<nlohmann::ordered_json>> outcome;  // empty when the call never settled
};

// Dispatches and waits (up to a minute) for the call to settle.
Settled call_command(std::string_view name, nlohmann::json args,
                     std::shared_ptr<const AppHandle> app);

}  // namespace lockmere::test
