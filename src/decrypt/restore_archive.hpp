#pragma once

// Streams a decrypted tar archive into a destination folder, checking every entry
// before it is written.

#include <cstdint>
#include <string_view>

#include "age/age.hpp"
#include "common/result.hpp"
#include "decrypt/archive_walk.hpp"

namespace lockmere::decrypt {

// Reads the archive from `decrypted` once, front to back, up to its end marker, and
// writes each accepted entry below `destination_fd` (an open folder). Returns the number
// of bytes restored (the lengths of the files written, counted as they are written, so
// no path of the restored tree is ever looked up). Stops at the first refused entry or
// failure with "stage: restoring decrypted archive; {message}"; what was written until
// then stays for the caller to remove. With a token, stops once a cancel is requested
// with kStoppedOnRequest.
Result<std::uint64_t> restore_archive(age::Source& decrypted, int destination_fd,
                                      const CancelToken* cancel = nullptr);

}  // namespace lockmere::decrypt
