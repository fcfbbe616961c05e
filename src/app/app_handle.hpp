#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/cancellation.hpp"
#include "common/result.hpp"

namespace lockmere {

// A native window the back end may act on.
class Window {
 public:
  virtual ~Window() = default;
  // Leaves the window out of screen captures, or lets captures see it again.
  virtual Status set_content_protection(bool enabled) = 0;
};

// The shell's handle to the running application. Commands receive it from the shell;
// it is shared between threads, so every member must be safe to call from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to the page. Never blocks on the page and never fails the caller.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) const = 0;

  // The window with this label, or nullptr when there is none.
  virtual Window* find_window(std::string_view label) const = 0;

  // The per-user application data folder, created (with its parents) on every call.
  virtual Result<std::filesystem::path> app_data_dir() const;

  // Serialises diagnostics appends from the main thread and workers, so that one
  // oversized file is rotated once.
  std::mutex& diagnostics_mutex() const { return diagnostics_mutex_; }

  // The operations that can be cancelled while they run.
  RunningOperations& operations() const { return operations_; }

 private:
  mutable std::mutex diagnostics_mutex_;
  mutable RunningOperations operations_;
};

// $XDG_DATA_HOME/{identifier}, else ~/.local/share/{identifier}; created when missing,
// private to the user (see create_private_folders).
Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier);

}  // namespace lockmere
