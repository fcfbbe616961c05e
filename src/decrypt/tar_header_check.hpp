#pragma once

// The archive reader takes whatever leading digits a numeric header field holds and reads
// a field of letters as zero, so a damaged or forged header would restore with invented
// times, modes and sizes. These checks look at the raw header blocks of one entry before
// it is accepted: every numeric field must be a number as tar writers write them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/result.hpp"

namespace lockmere::decrypt {

// `headers` holds the raw bytes the reader consumed for one entry, starting with its first
// header block: any extension headers (pax records, GNU long names and links) with their
// data, then the entry's own header and, for an old GNU sparse file, its extension blocks.
// `position` is where they start in the archive, for the message. Fails with a description
// of the first field that is not a number (or a header whose checksum does not match).
Status check_entry_headers(std::span<const std::uint8_t> headers, std::uint64_t position);

// The entry path the pax records among `headers` (as above, already checked) give, byte for
// byte as stored, chosen as the archive reader chooses: only the records of the last pax
// header count, the real name of a GNU sparse file goes before the path record, a later
// record of a key before an earlier one, and a value ends at its first NUL. None when no
// record gives a path.
std::optional<std::string> stored_pax_path(std::span<const std::uint8_t> headers);

}  // namespace lockmere::decrypt
