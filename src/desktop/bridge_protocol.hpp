#pragma once

// The messages between the page's bridge object and the shell, without any GTK: what a
// page message asks for, and the texts sent back (reply envelopes and event scripts).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "common/secret.hpp"

namespace lockmere::desktop {

// invoke(name, args): one command of the command table.
struct InvokeRequest {
  std::string name;
  nlohmann::json args;  // always an object
};

// openDialog({multiple, directory, title}).
struct OpenDialogRequest {
  bool multiple = false;
  bool directory = false;
  std::string title;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// saveDialog({title, defaultPath, filters}); only the first filter is used.
struct SaveDialogRequest {
  std::string title;
  std::string default_path;
  std::optional<FileFilter> filter;
};

// message(text, {title}).
struct MessageRequest {
  std::string text;
  std::string title;
};

struct VersionRequest {};

// writeClipboard(text). The text is the password the user copies: it is lifted out of the
// message as an invoke call's password is, and wiped once the clipboard has it.
struct ClipboardRequest {
  SecretString text;
};

// takeOpenedPaths(): the paths the program was asked to open before the page listened.
struct OpenedPathsRequest {};

using BridgeRequest =
    std::variant<InvokeRequest, OpenDialogRequest, SaveDialogRequest, MessageRequest,
                 VersionRequest, ClipboardRequest, OpenedPathsRequest>;

// Reads one message posted by the bridge script. `sender_uri` is the address of the page
// that sent it; only the application's own page may use the bridge. The error text is
// what the page's promise is rejected with.
Result<BridgeRequest> parse_bridge_message(std::string_view message, std::string_view sender_uri);

// The same for a message that may hold a secret argument (one `is_secret` names) of an
// invoke call, or the text of writeClipboard: the secret is lifted out of the text before
// it is parsed (the parser's buffers are freed unwiped) and handed over in the request's
// arguments or as the clipboard's SecretString; the text is wiped before this returns.
Result<BridgeRequest> parse_bridge_message(std::string& message, std::string_view sender_uri,
                                           bool (*is_secret)(std::string_view key));

// JSON text that is plain ASCII: every other character (including U+2028 and U+2029,
// which end a line in script source) is written as a \u escape; malformed UTF-8 is
// replaced rather than failing.
std::string ascii_json(const nlohmann::json& value);
std::string ascii_json(const nlohmann::ordered_json& value);

// The reply to one message: {"ok": value} or {"err": "text"}; the bridge script resolves
// or rejects the page's promise with it.
std::string reply_ok(const nlohmann::ordered_json& value);
std::string reply_error(std::string_view text);

// Script that hands one event to the page's listeners.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace lockmere::desktop
