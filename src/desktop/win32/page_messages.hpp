#pragma once

// The web view carries messages between the page and the shell without a reply channel,
// so each call posted by the bridge script carries a number, "{id}\n{message}", and the
// shell answers with the same number, "{id}\n{envelope}". The message and the envelope are
// those of the shared bridge protocol.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::desktop::win32 {

struct PageMessage {
  std::uint64_t id = 0;
  std::string body;  // the bridge message; may hold a password
};

// Splits one posted text. `source` is the address of the document that posted it: only
// the application's own page is answered. The text may hold a password: it is wiped
// before this returns, whatever the outcome; the body is moved into the result.
Result<PageMessage> read_page_message(std::string& text, std::string_view source);

// The text posted back for call `id`.
std::string page_reply(std::uint64_t id, std::string_view envelope);

}  // namespace lockmere::desktop::win32
