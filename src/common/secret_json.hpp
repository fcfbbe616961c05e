#pragma once

// A JSON parser copies every string it reads through buffers of its own, which it frees
// without wiping. A password in a JSON text is therefore taken out of the text before the
// text is parsed: decoded straight into a SecretString, its literal in the text wiped.

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/secret.hpp"

namespace lockmere {

struct LiftedSecret {
  std::string key;
  SecretString value;
};

// Takes out every string member whose key `is_secret` names from the object reached from
// the top-level value through the keys of `object_path` (empty: the top-level object).
// Each such literal is overwritten in place by "" and spaces, so the text stays JSON and
// holds no trace of the value. Fails, with the whole text wiped, when the text is not
// JSON as far as it is read; values off the path are skipped without being decoded.
Result<std::vector<LiftedSecret>> lift_secret_members(std::string& text,
                                                      std::span<const std::string_view> object_path,
                                                      bool (*is_secret)(std::string_view key));

// Puts the lifted values back into the parsed object (a later duplicate wins, as in the
// parser), each copied once into a string of its own for the reader to take and wipe.
void put_back_secrets(nlohmann::json& object, std::vector<LiftedSecret>& secrets);

}  // namespace lockmere
