/*
 * Builds the one refusal text that both HTTP clients use for an overlong body.
 */
#include "update/http_get.hpp"

namespace lockmere::update {

std::string body_too_large_text(std::size_t limit) {
  return "the response is longer than " + std::to_string(limit) + " bytes";
}

}  // namespace lockmere::update
