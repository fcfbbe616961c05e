/*
 * Turns the JSON text a page posts into one typed request, and builds the ASCII texts that go back
 * as replies and events. A message passes the sender check, has its secrets lifted out of the raw
 * text, is parsed and wiped, and is then handed by its "op" to the reader for that operation. The
 * readers check the type of each member they use and return a failure text instead of throwing.
 * Lifted values rejoin the parsed message only where an operation needs them, so the order of
 * these steps matters.
 */
#include "desktop/bridge_protocol.hpp"

#include <array>

#include "common/secret_json.hpp"
#include "desktop/bridge_script.hpp"
#include "desktop/content_policy.hpp"

namespace lockmere::desktop {
namespace {

using nlohmann::json;

Status malformed(std::string_view what) {
  return fail("Malformed bridge message: " + std::string(what));
}

// Reads an optional member of `object` into `out`; absent and null keep the default.
Status read_text(const json& object, const char* key, std::string& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) return malformed(std::string("\"") + key + "\" must be a string");
  out = found->get<std::string>();
  return {};
}

Status read_flag(const json& object, const char* key, bool& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_boolean()) return malformed(std::string("\"") + key + "\" must be true or false");
  out = found->get<bool>();
  return {};
}

// The options object of a call; absent or null means no options.
Result<json> read_options(const json& message) {
  auto found = message.find("options");
  if (found == message.end() || found->is_null()) return json::object();
  if (!found->is_object()) return fail("Malformed bridge message: \"options\" must be an object");
  return *found;
}

// Moves the arguments out of the message, so that a password among them exists once and
// is wiped by the dispatcher after use.
Result<BridgeRequest> read_invoke(json& message) {
  InvokeRequest request;
  auto name = message.find("name");
  // The type test has to come before get_ref, which throws when the value is not a string.
  if (name == message.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
    return fail("Malformed bridge message: invoke needs a command name");
  request.name = name->get<std::string>();
  auto args = message.find("args");
  if (args == message.end() || args->is_null()) {
    // A call without arguments gets an empty object, which keeps the rule that args is an object
    // for whoever handles the command.
    request.args = json::object();
  } else if (args->is_object()) {
    request.args = std::move(*args);
  } else {
    return fail("The arguments of \"" + request.name + "\" must be an object");
  }
  return request;
}

Result<BridgeRequest> read_open_dialog(const json& message) {
  auto options = read_options(message);
  if (!options) return fail(options.error());
  OpenDialogRequest request;
  if (auto s = read_flag(*options, "multiple", request.multiple); !s) return fail(s.error());
  if (auto s = read_flag(*options, "directory", request.directory); !s) return fail(s.error());
  if (auto s = read_text(*options, "title", request.title); !s) return fail(s.error());
  return request;
}

// The name may be missing and stays empty, but the extensions list is required. An empty list
// passes; a single entry that is not a string refuses the whole filter.
Result<FileFilter> read_filter(const json& filter) {
  if (!filter.is_object()) return fail("Malformed bridge message: a filter must be an object");
  FileFilter result;
  if (auto s = read_text(filter, "name", result.name); !s) return fail(s.error());
  auto extensions = filter.find("extensions");
  if (extensions == filter.end() || !extensions->is_array())
    return fail("Malformed bridge message: a filter needs a list of extensions");
  for (const json& extension : *extensions) {
    if (!extension.is_string())
      return fail("Malformed bridge message: a filter extension must be a string");
    result.extensions.push_back(extension.get<std::string>());
  }
  return result;
}

Result<BridgeRequest> read_save_dialog(const json& message) {
  auto options = read_options(message);
  if (!options) return fail(options.error());
  SaveDialogRequest request;
  if (auto s = read_text(*options, "title", request.title); !s) return fail(s.error());
  if (auto s = read_text(*options, "defaultPath", request.default_path); !s) return fail(s.error());
  auto filters = options->find("filters");
  if (filters != options->end() && !filters->is_null()) {
    if (!filters->is_array()) return fail("Malformed bridge message: \"filters\" must be a list");
    // An empty list leaves the filter unset, just as a missing one does. Filters after the first
    // are not even checked, so a malformed second one does not fail the call.
    if (!filters->empty()) {
      auto filter = read_filter(filters->front());
      if (!filter) return fail(filter.error());
      request.filter = std::move(*filter);
    }
  }
  return request;
}

Result<BridgeRequest> read_message(const json& message) {
  auto options = read_options(message);
  if (!options) return fail(options.error());
  MessageRequest request;
  // The text sits beside "options" at the top level and is required, unlike the title, which may
  // be absent.
  auto text = message.find("text");
  if (text == message.end() || !text->is_string())
    return fail("Malformed bridge message: message needs a text");
  request.text = text->get<std::string>();
  if (auto s = read_text(*options, "title", request.title); !s) return fail(s.error());
  return request;
}

// The text arrives lifted out of the message (the last one, if the member was repeated, as
// the parser would have it); a member that was no string was not lifted.
Result<BridgeRequest> read_clipboard(std::vector<LiftedSecret>& texts) {
  if (texts.empty()) return fail("Malformed bridge message: writeClipboard needs a text");
  return ClipboardRequest{std::move(texts.back().value)};
}

bool is_top_level_text(std::string_view key) {
  return key == "text";
}

}  // namespace

// Works on a copy because the other overload changes and wipes the string it is given; the
// caller's own bytes stay as they were. No argument counts as secret here, though a top-level
// "text" is still lifted.
Result<BridgeRequest> parse_bridge_message(std::string_view message, std::string_view sender_uri) {
  std::string text(message);
  return parse_bridge_message(text, sender_uri, [](std::string_view) { return false; });
}

Result<BridgeRequest> parse_bridge_message(std::string& message, std::string_view sender_uri,
                                           bool (*is_secret)(std::string_view key)) {
  // Checked before anything is lifted or parsed, so a foreign page's text is never interpreted. It
  // is wiped all the same, since the caller relies on that for every outcome.
  if (!is_app_origin(sender_uri)) {
    wipe_string(message);
    return fail("The bridge only answers the application's own page");
  }

  static constexpr std::array<std::string_view, 1> kArgs = {"args"};
  auto secrets = lift_secret_members(message, kArgs, is_secret);
  // The top-level "text" is writeClipboard's (a password) or a message box's; both are
  // lifted, and the message box's is put back below.
  Result<std::vector<LiftedSecret>> texts = fail("not read");
  // Runs on the text the first lift has already been through, and is skipped if that one failed.
  // The starting failure in `texts` then stands, and the parse below is skipped too.
  if (secrets) texts = lift_secret_members(message, {}, is_top_level_text);
  // A failed lift and a failed parse both end as a discarded value, so they share the one "not
  // valid JSON" error. Parsing without exceptions matters here: a throw would leave this function
  // before the wipe.
  json parsed = secrets && texts ? json::parse(message, nullptr, /*allow_exceptions=*/false)
                                 : json(json::value_t::discarded);
  // Sits ahead of every return below, so no later error can leave the text unwiped. `parsed` holds
  // its own copies and does not point into it.
  wipe_string(message);
  if (parsed.is_discarded()) return fail("Malformed bridge message: not valid JSON");
  if (!parsed.is_object()) return fail("Malformed bridge message: expected a JSON object");
  auto op = parsed.find("op");
  if (op == parsed.end() || !op->is_string())
    return fail("Malformed bridge message: missing the operation name");

  // A reference into `parsed`, still valid after read_invoke because that moves out only the
  // "args" member.
  const std::string& name = op->get_ref<const std::string&>();
  if (name == "invoke") {
    auto request = read_invoke(parsed);
    // The secrets go into the request's args, not into `parsed`, since read_invoke has moved the
    // arguments out by now. Reading `*secrets` needs no test: a failed lift left `parsed`
    // discarded and returned above.
    if (request) put_back_secrets(std::get<InvokeRequest>(*request).args, *secrets);
    return request;
  }
  if (name == "openDialog") return read_open_dialog(parsed);
  if (name == "saveDialog") return read_save_dialog(parsed);
  if (name == "message") {
    // Must come before read_message, which refuses a message without a "text" string.
    put_back_secrets(parsed, *texts);
    return read_message(parsed);
  }
  if (name == "getVersion") return VersionRequest{};
  if (name == "writeClipboard") return read_clipboard(*texts);
  if (name == "takeOpenedPaths") return OpenedPathsRequest{};
  return fail("Unknown bridge operation \"" + name + "\"");
}

std::string ascii_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
}

// A separate overload because going through plain json would sort the members by key.
std::string ascii_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true,
                    nlohmann::ordered_json::error_handler_t::replace);
}

std::string reply_ok(const nlohmann::ordered_json& value) {
  // Ordered, so records such as the selection preflight keep their member order.
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["ok"] = value;
  return ascii_json(envelope);
}

// The script rejects on the presence of "err", not on its content, so an empty text still rejects
// the promise.
std::string reply_error(std::string_view text) {
  json envelope = json::object();
  envelope["err"] = std::string(text);
  return ascii_json(envelope);
}

// For the event "progress" and the payload {"done":1} the call ends in ("progress",{"done":1});
// with both written as JSON. A quote or line break in the event name is therefore escaped and
// cannot end the string literal.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload) {
  return "window." + std::string(kDeliverFunction) + "(" + ascii_json(json(std::string(event))) +
         "," + ascii_json(payload) + ");";
}

}  // namespace lockmere::desktop
