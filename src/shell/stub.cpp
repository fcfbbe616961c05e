// Placeholder until the command surface is built.
#include "shell/dispatch.hpp"

namespace lockmere::shell {
bool dispatch(std::string_view, nlohmann::json, std::shared_ptr<const AppHandle>, Responder) { return false; }
std::string unknown_command_error(std::string_view name) { return "Command " + std::string(name) + " not found"; }
}  // namespace lockmere::shell
