#pragma once

#include <mutex>

#include "app/app_handle.hpp"

namespace lockmere::cmd {

// The application as lockmere-cmd sees it: no windows, and events written to standard
// error as one JSON line each ({"event": name, "payload": value}).
class HeadlessApp final : public AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override;
  Window* find_window(std::string_view label) const override;

 private:
  // Keeps lines from workers and the main thread from interleaving.
  mutable std::mutex stderr_mutex_;
};

}  // namespace lockmere::cmd
