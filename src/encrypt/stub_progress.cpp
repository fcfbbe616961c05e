// Placeholder until progress reporting is built.
#include "encrypt/progress.hpp"

namespace lockmere {
// Only the address of app is stored, so app has to live as long as the state.
ProgressState start_progress(const AppHandle& app, std::string operation, std::uint64_t total) {
  return ProgressState{&app, std::move(operation), {}, {}, 0, total};
}
void emit_progress(ProgressState&) {}
void count_progress(ProgressState&, std::uint64_t) {}
void finish_progress(ProgressState&) {}
// Gives a JSON null whatever the state holds.
nlohmann::ordered_json progress_payload(const ProgressState&, ProgressClock::time_point) { return {}; }
// 1048576 gives "1048576 B", never a larger unit.
std::string format_size(std::uint64_t bytes) { return std::to_string(bytes) + " B"; }
std::string format_duration(std::chrono::nanoseconds) { return "0.0s"; }
}  // namespace lockmere

