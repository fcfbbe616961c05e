#pragma once

// Checking a call's argument object against its command's specification, and reading the
// checked values. Error texts name the command and the key but never quote a value, so a
// password sent with the wrong type cannot leak into an error.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/secret.hpp"
#include "shell/command_table.hpp"

namespace lockmere::shell {

// Refuses an argument object that lacks a required key or holds a value of the wrong type.
// Keys the command does not know are ignored. A null argument object counts as empty.
Status check_arguments(const CommandSpec& command, const nlohmann::json& args);

// Getters for arguments that check_arguments has accepted.
std::string text_arg(const nlohmann::json& args, std::string_view key);
std::optional<std::string> optional_text_arg(const nlohmann::json& args, std::string_view key);
std::vector<std::string> text_array_arg(const nlohmann::json& args, std::string_view key);
bool boolean_arg(const nlohmann::json& args, std::string_view key);
const nlohmann::json& object_arg(const nlohmann::json& args, std::string_view key);

// Moves a text argument into a SecretString and wipes the string the argument object held.
SecretString take_secret_arg(nlohmann::json& args, std::string_view key);

// Wipes every secret text argument still held by the argument object.
void wipe_secret_args(const CommandSpec& command, nlohmann::json& args);

}  // namespace lockmere::shell
