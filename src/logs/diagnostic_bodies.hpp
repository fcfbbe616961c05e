#pragma once

// The texts of diagnostics entries (without timestamp and terminator). Lines are joined by
// single line feeds and the last line has none.

#include <nlohmann/json.hpp>
#include <source_location>
#include <string>
#include <string_view>

namespace lockmere::logs {

std::string session_start_body();

// Message flattened to one line and redacted; one "  {key}: {value}" line per member of
// the context object, top-level strings redacted, other values as compact JSON, sorted
// by the bytes of the whole line.
std::string warning_body(std::string_view message, const nlohmann::json& context);

// Context and error are redacted; the error is otherwise kept exactly as the pipeline
// returned it.
std::string failure_body(std::string_view operation, std::string_view error,
                         std::string_view context, const std::source_location& where);

}  // namespace lockmere::logs
