#pragma once

#include "common/result.hpp"
#include "update/http_get.hpp"
#include "update/update.hpp"

namespace lockmere::update {

// The whole release check against any address. check_for_update() is this with the
// compiled-in manifest address, the system's trust store and the default limits; tests
// point it at a local server with their own certificate authority and shorter times.
Result<UpdateManifest> check_for_update_at(const HttpGetRequest& request);

// Turns a received response into the manifest (status, body decoding, extraction, reading).
Result<UpdateManifest> manifest_from_response(const HttpGetResponse& response);

}  // namespace lockmere::update
