// The commands' argument checks over arbitrary JSON text: the text is parsed the way a
// page call's arguments are, checked against every command's specification, and what a
// command accepts is read with the getters its body uses. An error text never quotes a
// secret, and no secret survives the wipe.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/arguments.hpp"
#include "shell/command_table.hpp"

namespace {

using nlohmann::json;
using namespace lockmere::shell;

// Stands in for every secret text, so an error text that quotes one is easy to spot.
constexpr std::string_view kSecretMarker = "\x01secret marker\x02";

void mark_secrets(const CommandSpec& command, json& args) {
  if (!args.is_object()) return;
  for (const ArgSpec& spec : command.args) {
    auto found = args.find(spec.key);
    if (spec.secret && found != args.end() && found->is_string()) *found = kSecretMarker;
  }
}

void read_accepted(const CommandSpec& command, json& args) {
  for (const ArgSpec& spec : command.args) {
    if (spec.secret) {
      const lockmere::SecretString secret = take_secret_arg(args, spec.key);
      continue;
    }
    switch (spec.type) {
      case ArgType::kText:
        (void)text_arg(args, spec.key);
        break;
      case ArgType::kTextOrNull:
        (void)optional_text_arg(args, spec.key);
        break;
      case ArgType::kTextArray:
        (void)text_array_arg(args, spec.key);
        break;
      case ArgType::kBoolean:
        (void)boolean_arg(args, spec.key);
        break;
      case ArgType::kObject:
        LOCKMERE_FUZZ_CHECK(object_arg(args, spec.key).is_object());
        break;
    }
  }
}

void check_command(const CommandSpec& command, json args) {
  mark_secrets(command, args);
  if (auto checked = check_arguments(command, args); !checked) {
    LOCKMERE_FUZZ_CHECK(checked.error().find(kSecretMarker) == std::string::npos);
  } else {
    read_accepted(command, args);
  }
  wipe_secret_args(command, args);
  if (!args.is_object()) return;
  for (const ArgSpec& spec : command.args) {
    auto found = args.find(spec.key);
    if (spec.secret && found != args.end() && found->is_string()) {
      LOCKMERE_FUZZ_CHECK(found->get_ref<const std::string&>().empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const json args = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  for (const CommandSpec& command : command_table()) check_command(command, args);
  return 0;
}
