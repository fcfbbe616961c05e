#pragma once

// Support for driving the real window through WebDriver. Compiled only into test builds
// (LOCKMERE_AUTOMATION) and active only when the program is started with --automation.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace lockmere::desktop {

// Lets WebDriver start a session in `context` and hands it the existing main view, which
// must have been created with is-controlled-by-automation set.
void allow_automation(WebKitWebContext* context, WebKitWebView* main_view);

// Test-only calls that are not part of the command table. Returns false when `name` is
// not one of them. "automation_emit_events" ({event, count}) sends `count` events from
// a worker thread, each with the payload {"sequence": i}, then settles with `count`.
bool run_automation_command(const std::string& name, const nlohmann::json& args,
                            std::shared_ptr<const AppHandle> app,
                            std::function<void(Result<nlohmann::ordered_json>)> respond);

}  // namespace lockmere::desktop
