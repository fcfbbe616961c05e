// Placeholder until the release check is built.
#include "update/update.hpp"

namespace lockmere::update {
Result<UpdateManifest> check_for_update() { return fail("The update check is not available yet."); }
nlohmann::ordered_json to_json(const UpdateManifest&) { return {}; }
}  // namespace lockmere::update
