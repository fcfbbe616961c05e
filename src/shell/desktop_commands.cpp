// The commands that reach the desktop: opening the website in the user's browser, showing
// a finished output in the file manager and keeping the window out of screen captures
// while a password is visible.

#include "app/config.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_path.hpp"
#include "shell/arguments.hpp"
#include "shell/command_bodies.hpp"

namespace lockmere::shell::commands {
namespace {

Result<nlohmann::ordered_json> open_address(std::string_view address) {
  auto opened = platform::open_uri(address);
  if (!opened) return fail(std::move(opened.error()));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<nlohmann::ordered_json> open_website(const AppPtr&, Args&) {
  return open_address(config::kWebsiteUrl);
}

Result<nlohmann::ordered_json> open_download_page(const AppPtr&, Args&) {
  return open_address(config::kDownloadUrl);
}

Result<nlohmann::ordered_json> show_in_folder(const AppPtr&, Args& args) {
  auto shown = platform::show_in_folder(platform::path_from_utf8(text_arg(args, "path")));
  if (!shown) return fail(std::move(shown.error()));
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> set_password_screen_capture_protection(const AppPtr& app,
                                                                      Args& args) {
  Window* window = app->find_window(config::kMainWindowLabel);
  if (window == nullptr) return fail("Main window was not available.");
  auto applied = window->set_content_protection(boolean_arg(args, "enabled"));
  if (!applied) return fail(std::move(applied.error()));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace lockmere::shell::commands
