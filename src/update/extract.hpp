#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::update {

// The part of a response text that holds the manifest object: the whole text when it is a
// manifest by itself, otherwise the span from the nearest "{" before the first version
// marker through the first "}" after it. Braces are not balanced, so an embedded object
// ends at the first closing brace after the marker.
Result<std::string> extract_manifest_json(std::string_view text);

// Replaces &quot; &#039; &apos; &amp; &lt; &gt; one entity after the other over the whole
// text, in that order, so "&amp;quot;" becomes "&quot;" and stays that way.
std::string unescape_html_entities(std::string_view text);

}  // namespace lockmere::update
