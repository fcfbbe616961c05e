/*
 * Turns a response body into UTF-8 text by choosing an encoding and then decoding the bytes with
 * it. The header gives the first choice, and a byte-order mark in the body replaces it.
 */
#include "update/body_decoding.hpp"

#include <utility>

#include "update/encoding_labels.hpp"
#include "update/media_type.hpp"
#include "update/text_decoder.hpp"

namespace lockmere::update {
namespace {

std::string_view encoding_from_header(std::optional<std::string_view> content_type) {
  if (!content_type) return "UTF-8";
  const std::optional<std::string> charset = charset_parameter(*content_type);
  if (!charset) return "UTF-8";
  // The label "latin1" gives windows-1252, while an unknown label falls back to UTF-8.
  return encoding_for_label(*charset).value_or("UTF-8");
}

// The encoding a byte-order mark at the start names, with the mark's length.
std::optional<std::pair<std::string_view, std::size_t>> sniff_byte_order_mark(
    std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return std::pair{std::string_view("UTF-8"), 3};
  if (body.starts_with("\xFE\xFF")) return std::pair{std::string_view("UTF-16BE"), 2};
  if (body.starts_with("\xFF\xFE")) return std::pair{std::string_view("UTF-16LE"), 2};
  return std::nullopt;
}

}  // namespace

Result<std::string> decode_response_body(std::string_view body,
                                         std::optional<std::string_view> content_type) {
  std::string_view encoding = encoding_from_header(content_type);
  // A body that starts with FF FE but is labelled "latin1" is decoded as UTF-16LE, from its third
  // byte on.
  if (const auto mark = sniff_byte_order_mark(body)) {
    encoding = mark->first;
    body.remove_prefix(mark->second);
  }
  return decode_as(encoding, body);
}

}  // namespace lockmere::update
