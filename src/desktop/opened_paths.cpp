/*
 * Sends each batch of paths either to a waiting list or straight to the page, switched by one
 * flag.
 */
#include "desktop/opened_paths.hpp"

#include <utility>

namespace lockmere::desktop {

void OpenedPaths::add(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (!page_listening_) {
    waiting_.insert(waiting_.end(), paths.begin(), paths.end());
    return;
  }
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["paths"] = paths;
  app_.emit("open-paths", payload);
}

std::vector<std::string> OpenedPaths::take() {
  page_listening_ = true;
  // Leaves the list empty, so no path is handed over twice.
  return std::exchange(waiting_, {});
}

}  // namespace lockmere::desktop
