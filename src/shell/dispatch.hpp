#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace lockmere::shell {

// Settles one page call with a JSON value or an error text. Called exactly once, on the
// caller's thread for synchronous commands and on a task thread for asynchronous ones.
using Responder = std::function<void(Result<nlohmann::ordered_json>)>;

// Runs the named command. Returns false (without calling respond) when the name is not
// one of the commands; the caller then rejects the call itself.
bool dispatch(std::string_view name, nlohmann::json args, std::shared_ptr<const AppHandle> app,
              Responder respond);

// The caller's rejection text for a name that dispatch did not handle.
std::string unknown_command_error(std::string_view name);

}  // namespace lockmere::shell
