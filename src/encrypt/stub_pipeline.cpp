// Placeholder until the encrypt pipeline is built.
#include "encrypt/encrypt.hpp"
#include "encrypt/preflight.hpp"

namespace lockmere::encrypt {
// None of the arguments is used, so no file is read or created.
Result<std::string> encrypt_selection(const AppHandle&, const std::vector<std::string>&, SecretString,
                                      const std::optional<std::string>&) {
  return fail("Encryption is not available yet.");
}
// The stage prefix stays in the text.
std::string encrypt_page_message(std::string_view raw) { return std::string(raw); }
Result<SelectionPreflight> selection_preflight(const std::vector<std::string>&) { return fail("Selection preflight is not available yet."); }
// The result is a JSON null, without any of the count keys.
nlohmann::ordered_json to_json(const SelectionPreflight&) { return {}; }
}  // namespace lockmere::encrypt
