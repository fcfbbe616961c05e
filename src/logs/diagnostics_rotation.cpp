#include "logs/diagnostics_rotation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/saturating.hpp"
#include "logs/log_files.hpp"

namespace lockmere::logs {
namespace {

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void shift_generations(const AppHandle& app) {
  if (auto oldest = diagnostics_path(app, kDiagnosticsGenerations)) ::unlink(oldest->c_str());
  for (int generation = kDiagnosticsGenerations - 1; generation >= 1; --generation) {
    auto from = diagnostics_path(app, generation);
    auto to = diagnostics_path(app, generation + 1);
    if (!from || !to || !path_exists(*from)) continue;
    std::rename(from->c_str(), to->c_str());
  }
  auto current = diagnostics_path(app, 0);
  auto newest = diagnostics_path(app, 1);
  if (current && newest) std::rename(current->c_str(), newest->c_str());
}

}  // namespace

void rotate_diagnostics_if_needed(const AppHandle& app, std::uint64_t entry_size) {
  auto current = diagnostics_path(app, 0);
  if (!current) return;
  struct stat info {};
  if (::stat(current->c_str(), &info) != 0) return;
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (saturating_add(size, entry_size) > kDiagnosticsRotationLimit) shift_generations(app);
}

}  // namespace lockmere::logs
