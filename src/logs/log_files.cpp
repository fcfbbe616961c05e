/*
 * Joins each log's file name to the application data folder and passes on the error when that
 * folder cannot be resolved.
 */
#include "logs/log_files.hpp"

#include <string>

namespace lockmere::logs {

Result<std::filesystem::path> user_log_path(const AppHandle& app) {
  Result<std::filesystem::path> folder = app.app_data_dir();
  if (!folder) return fail(folder.error());
  return *folder / kUserLogFileName;
}

// The generation is not range-checked; callers keep it between 0 and kDiagnosticsGenerations.
Result<std::filesystem::path> diagnostics_path(const AppHandle& app, int generation) {
  Result<std::filesystem::path> folder = app.app_data_dir();
  if (!folder) return fail(folder.error());
  if (generation == 0) return *folder / kDiagnosticsFileName;
  return *folder / ("lockmere-diagnostics." + std::to_string(generation) + ".log");
}

}  // namespace lockmere::logs
