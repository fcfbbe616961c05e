/*
 * Lets a WebDriver session drive the window that already exists, and sends the page bursts of
 * numbered events on request. allow_automation waits for a session to start; the session is then
 * given the application's name and a handler that returns the main view whenever it asks for a new
 * one. run_automation_command works independently of that session.
 */
#include "desktop/gtk/automation.hpp"

#include <cstdint>
#include <thread>

#include "app/config.hpp"

namespace lockmere::desktop {
namespace {

WebKitWebView* hand_over_main_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
  webkit_application_info_set_version(info, 1, 0, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_main_view), view);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), main_view);
}

bool run_automation_command(const std::string& name, const nlohmann::json& args,
                            std::shared_ptr<const AppHandle> app,
                            std::function<void(Result<nlohmann::ordered_json>)> respond) {
  if (name != "automation_emit_events") return false;
  const auto event_arg = args.find("event");
  const auto count_arg = args.find("count");
  // A count such as -1 or 2.5 is refused. The name did match, so the call is answered with an
  // error and still reported as handled.
  if (event_arg == args.end() || !event_arg->is_string() || count_arg == args.end() ||
      !count_arg->is_number_unsigned()) {
    respond(fail("automation_emit_events needs an event name and a count"));
    return true;
  }
  const std::string event = event_arg->get<std::string>();
  const std::uint64_t count = count_arg->get<std::uint64_t>();
  // The detached thread owns everything it uses, since args may be gone before it runs. A count of
  // 3 emits sequences 0, 1 and 2, then answers 3.
  std::thread([app = std::move(app), respond = std::move(respond), event, count] {
    for (std::uint64_t i = 0; i < count; ++i) {
      nlohmann::ordered_json payload = nlohmann::ordered_json::object();
      payload["sequence"] = i;
      app->emit(event, payload);
    }
    respond(nlohmann::ordered_json(count));
  }).detach();
  return true;
}

}  // namespace lockmere::desktop
