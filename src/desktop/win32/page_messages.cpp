/*
 * Takes the call number off the front of each text the page posts and puts the same number before
 * the answer, so that the page can match the two.
 */
#include "desktop/win32/page_messages.hpp"

#include <charconv>

#include "common/secret.hpp"
#include "desktop/content_policy.hpp"

namespace lockmere::desktop::win32 {

Result<PageMessage> read_page_message(std::string& text, std::string_view source) {
  if (!is_app_origin(source)) {
    wipe_string(text);
    return fail("The bridge only answers the application's own page");
  }
  const std::size_t newline = text.find('\n');
  PageMessage message;
  const char* first = text.data();
  const char* last = first + (newline == std::string::npos ? 0 : newline);
  // The digits must run right up to the newline: "12\n{}" gives id 12 and body "{}", while
  // "12x\n{}", "-1\n{}" and a text without a newline are refused.
  const auto [end, error] = std::from_chars(first, last, message.id);
  if (newline == std::string::npos || newline == 0 || error != std::errc() || end != last) {
    wipe_string(text);
    return fail("Malformed bridge message: missing the call number");
  }
  message.body.reserve(text.size() - newline - 1);
  message.body.append(text, newline + 1);
  wipe_string(text);
  return message;
}

std::string page_reply(std::uint64_t id, std::string_view envelope) {
  std::string reply = std::to_string(id);
  reply += '\n';
  reply += envelope;
  return reply;
}

}  // namespace lockmere::desktop::win32
