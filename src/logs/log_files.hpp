#pragma once

// Where the two logs live: both in the application data folder, resolved (and created)
// afresh for every operation so nothing is cached between commands.

#include <cstdint>
#include <filesystem>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace lockmere::logs {

inline constexpr const char* kUserLogFileName = "lockmere.log";
inline constexpr const char* kDiagnosticsFileName = "lockmere-diagnostics.log";

// The current diagnostics file is rotated before an append would take it past this size.
inline constexpr std::uint64_t kDiagnosticsRotationLimit = 2'097'152;
inline constexpr int kDiagnosticsGenerations = 3;

Result<std::filesystem::path> user_log_path(const AppHandle& app);

// Generation 0 is the current file; 1 to 3 are "lockmere-diagnostics.{n}.log".
Result<std::filesystem::path> diagnostics_path(const AppHandle& app, int generation);

}  // namespace lockmere::logs
