/*
 * Binds a web view into a sink that moves each script into a main-thread task; evaluation gets no
 * callback, so results and script errors are dropped.
 */
#include "desktop/gtk/page_script.hpp"

#include <utility>

#include "desktop/gtk/main_thread.hpp"

namespace lockmere::desktop {

PageScriptSink page_script_sink(WebKitWebView* view) {
  return [view](std::string script) {
    run_on_main_thread([view, script = std::move(script)] {
      webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  };
}

}  // namespace lockmere::desktop
