#include "headless_app.hpp"

#include "platform/standard_streams.hpp"
#include "platform/write_all.hpp"

namespace lockmere::cmd {

void HeadlessApp::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  nlohmann::ordered_json line;
  line["event"] = event;
  line["payload"] = payload;
  // Invalid UTF-8 in a payload is replaced rather than dropping the event.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  text += '\n';
  std::lock_guard lock(stderr_mutex_);
  (void)write_all(platform::kStandardError, text);
}

Window* HeadlessApp::find_window(std::string_view) const {
  return nullptr;
}

}  // namespace lockmere::cmd
