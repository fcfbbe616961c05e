/*
 * Checks a command's JSON arguments against its CommandSpec and then hands them out as C++ values.
 * check_arguments has to accept the object first: the getters do no checking of their own, and the
 * JSON library throws when a value has another type. Absent keys reach the getters as a shared
 * null value through member. Secret text takes a separate way out, in which the string inside the
 * argument object is wiped, so those functions need the object itself and not a copy.
 */
#include "shell/arguments.hpp"

#include <algorithm>

namespace lockmere::shell {
namespace {

using nlohmann::json;

// How an error text names a JSON value's type.
std::string_view describe_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::string:
      return "text";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::binary:
    case json::value_t::discarded:
      break;
  }
  return "an unsupported value";
}

// Completes the sentence "must be ..." in check_argument, hence the articles and "true or false"
// where type_name has the bare names.
std::string_view expected_form(ArgType type) {
  switch (type) {
    case ArgType::kText:
      return "text";
    case ArgType::kTextOrNull:
      return "text or null";
    case ArgType::kTextArray:
      return "an array of text";
    case ArgType::kBoolean:
      return "true or false";
    case ArgType::kObject:
      return "an object";
  }
  return "a value";
}

std::string argument_prefix(const CommandSpec& command, std::string_view key) {
  return "Command \"" + std::string(command.name) + "\": the argument \"" + std::string(key) + "\"";
}

bool has_type(const json& value, ArgType type) {
  switch (type) {
    case ArgType::kText:
      return value.is_string();
    case ArgType::kTextOrNull:
      return value.is_string() || value.is_null();
    case ArgType::kTextArray:
      // Says nothing about the items; check_argument goes through them afterwards.
      return value.is_array();
    case ArgType::kBoolean:
      return value.is_boolean();
    case ArgType::kObject:
      return value.is_object();
  }
  return false;
}

Status check_argument(const CommandSpec& command, const ArgSpec& spec, const json& args) {
  auto found = args.find(spec.key);
  if (found == args.end()) {
    // Only text-or-null arguments may be left out, and absence then means the same as an explicit
    // null. For every other type a missing key is an error.
    if (spec.type == ArgType::kTextOrNull) return {};
    return fail(argument_prefix(command, spec.key) + " is missing.");
  }
  if (!has_type(*found, spec.type))
    return fail(argument_prefix(command, spec.key) + " must be " +
                std::string(expected_form(spec.type)) + ", not " +
                std::string(describe_value(*found)) + ".");
  if (spec.type == ArgType::kTextArray) {
    // Items are counted from 0: for ["a", 5] the text ends with "but item 1 is a number." An empty
    // array passes.
    for (std::size_t index = 0; index < found->size(); ++index) {
      const json& item = (*found)[index];
      if (!item.is_string())
        return fail(argument_prefix(command, spec.key) + " must be an array of text, but item " +
                    std::to_string(index) + " is " + std::string(describe_value(item)) + ".");
    }
  }
  return {};
}

const json& member(const json& args, std::string_view key) {
  static const json kNull;  // immutable; stands in for a missing optional argument
  // On a null argument object find returns end(), so a call without arguments reads as one whose
  // optional keys are all absent.
  auto found = args.find(key);
  return found == args.end() ? kNull : *found;
}

}  // namespace

Status check_arguments(const CommandSpec& command, const json& args) {
  if (args.is_null()) {
    // Each specification is tested against an empty object, so a command with required arguments
    // still reports the first one as missing, while one with none or only optional ones passes.
    for (const ArgSpec& spec : command.args) {
      auto checked = check_argument(command, spec, json::object());
      if (!checked) return checked;
    }
    return {};
  }
  if (!args.is_object())
    return fail("Command \"" + std::string(command.name) +
                "\": the arguments must be an object, not " + std::string(describe_value(args)) +
                ".");
  // The first failure ends the check, so the order of the specifications in the table decides
  // which of several errors is reported.
  for (const ArgSpec& spec : command.args) {
    auto checked = check_argument(command, spec, args);
    if (!checked) return checked;
  }
  return {};
}

std::string text_arg(const json& args, std::string_view key) {
  return member(args, key).get<std::string>();
}

std::optional<std::string> optional_text_arg(const json& args, std::string_view key) {
  const json& value = member(args, key);
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::vector<std::string> text_array_arg(const json& args, std::string_view key) {
  return member(args, key).get<std::vector<std::string>>();
}

bool boolean_arg(const json& args, std::string_view key) {
  return member(args, key).get<bool>();
}

// The result refers into `args`, or to the shared null when the key is absent, so it must not
// outlive `args` or a change to it.
const json& object_arg(const json& args, std::string_view key) {
  return member(args, key);
}

SecretString take_secret_arg(json& args, std::string_view key) {
  // A reference and not a copy, so that the wipe below reaches the bytes inside `args`. Both at
  // and get_ref throw when the key is missing or its value is not text.
  std::string& held = args.at(key).get_ref<std::string&>();
  // Reserve past the short-string buffer so the copy lives on the heap and the moves
  // below hand over that buffer instead of leaving bytes behind on the stack.
  std::string copy;
  // An 8-byte password reserves 64 bytes and a 200-byte one 200, so the assignment fits without
  // growing the buffer, which would leave a first copy behind in freed memory.
  copy.reserve(std::max<std::size_t>(held.size(), 64));
  copy.assign(held);
  wipe_string(held);
  return SecretString(std::move(copy));
}

void wipe_secret_args(const CommandSpec& command, json& args) {
  if (!args.is_object()) return;
  for (const ArgSpec& spec : command.args) {
    if (!spec.secret) continue;
    auto found = args.find(spec.key);
    // The type is tested first because get_ref throws on anything but text. That lets this run on
    // an object check_arguments has refused.
    if (found != args.end() && found->is_string()) wipe_string(found->get_ref<std::string&>());
  }
}

}  // namespace lockmere::shell
