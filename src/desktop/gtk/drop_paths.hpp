#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lockmere::desktop {

// The local paths named by a text/uri-list drop, in order. Entries that are not local
// file URIs (web addresses, comments) are skipped; paths are decoded in full, so spaces
// and non-ASCII letters arrive intact. Names that are not valid UTF-8 are made valid with
// replacement characters, as the page can only hold Unicode text.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace lockmere::desktop
