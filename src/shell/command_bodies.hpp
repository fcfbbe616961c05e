#pragma once

// The body of each command in the table. Arguments are checked before a body runs, so a
// body may read them with the typed getters of arguments.hpp without further checks.

#include <memory>
#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace lockmere::shell::commands {

using AppPtr = std::shared_ptr<const AppHandle>;
using Args = nlohmann::json;

// Logs (main thread).
Result<nlohmann::ordered_json> get_log(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> clear_log(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> log_failure(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> get_diagnostic_log(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> log_diagnostic_warning(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> log_diagnostic_session_start(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> export_diagnostic_log(const AppPtr& app, Args& args);

// Desktop integration (main thread).
Result<nlohmann::ordered_json> set_password_screen_capture_protection(const AppPtr& app,
                                                                      Args& args);
Result<nlohmann::ordered_json> open_website(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> open_download_page(const AppPtr& app, Args& args);
// Waits for the file manager, so it runs on a task thread.
Result<nlohmann::ordered_json> show_in_folder(const AppPtr& app, Args& args);

// Operations (on a task thread; all but get_update_manifest hand their work to a worker).
Result<nlohmann::ordered_json> get_selection_preflight(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> encrypt_file(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> decrypt_file(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> verify_file(const AppPtr& app, Args& args);
Result<nlohmann::ordered_json> get_update_manifest(const AppPtr& app, Args& args);

// Asks the running encryption or decryption to stop (main thread; returns at once).
Result<nlohmann::ordered_json> cancel_operation(const AppPtr& app, Args& args);

// Names partial outputs of interrupted earlier runs in the folder that holds `path` (main
// thread; one folder listing).
Result<nlohmann::ordered_json> find_partial_leftovers(const AppPtr& app, Args& args);

}  // namespace lockmere::shell::commands
