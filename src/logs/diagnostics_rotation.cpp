/*
 * Moves the current diagnostics file into a chain of numbered files when the next entry would not
 * fit. The size check decides first; the shift then works from the oldest file towards the current
 * one.
 */
#include "logs/diagnostics_rotation.hpp"

#include <system_error>

#include "common/saturating.hpp"
#include "logs/log_files.hpp"
#include "platform/file_io.hpp"

namespace lockmere::logs {
namespace {

bool path_exists(const std::filesystem::path& path) {
  return platform::file_size_if_present(path).has_value();
}

// Best effort: a generation that cannot move stays where it is.
void move_generation(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ignored;
  std::filesystem::rename(from, to, ignored);
}

void shift_generations(const AppHandle& app) {
  if (auto oldest = diagnostics_path(app, kDiagnosticsGenerations))
    (void)platform::remove_file_if_present(*oldest);
  // Runs downwards, 2 to 3 and then 1 to 2, so each source is moved away before a newer file takes
  // its name. Counting up would rename 1 to 2 and then that same file to 3.
  for (int generation = kDiagnosticsGenerations - 1; generation >= 1; --generation) {
    auto from = diagnostics_path(app, generation);
    auto to = diagnostics_path(app, generation + 1);
    if (!from || !to || !path_exists(*from)) continue;
    move_generation(*from, *to);
  }
  auto current = diagnostics_path(app, 0);
  auto newest = diagnostics_path(app, 1);
  if (current && newest) move_generation(*current, *newest);
}

}  // namespace

void rotate_diagnostics_if_needed(const AppHandle& app, std::uint64_t entry_size) {
  auto current = diagnostics_path(app, 0);
  if (!current) return;
  const std::optional<std::uint64_t> size = platform::file_size_if_present(*current);
  if (!size) return;
  // Landing exactly on the limit does not rotate: 2,097,100 bytes take a 52-byte entry, while 53
  // bytes trigger the shift. Saturation keeps a huge sum from wrapping to a small one.
  if (saturating_add(*size, entry_size) > kDiagnosticsRotationLimit) shift_generations(app);
}

}  // namespace lockmere::logs
