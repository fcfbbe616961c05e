// Placeholder until the encryption side is built.
#include "encrypt/age.hpp"
#include "encrypt/encrypt.hpp"
#include "encrypt/preflight.hpp"
#include "encrypt/progress.hpp"

namespace lockmere {
// The state keeps the address of app, not a copy, so app must outlive it.
ProgressState start_progress(const AppHandle& app, std::string operation, std::uint64_t total) {
  return ProgressState{&app, std::move(operation), {}, {}, 0, total};
}
// Emitting, counting and finishing leave the state untouched and send nothing.
void emit_progress(ProgressState&) {}
void count_progress(ProgressState&, std::uint64_t) {}
void finish_progress(ProgressState&) {}
nlohmann::ordered_json progress_payload(const ProgressState&, ProgressClock::time_point) { return {}; }
// No scaling to larger units: 2048 gives "2048 B".
std::string format_size(std::uint64_t bytes) { return std::to_string(bytes) + " B"; }
std::string format_duration(std::chrono::nanoseconds) { return "0.0s"; }
}  // namespace lockmere

namespace lockmere::age {
// Returns a fixed value; nothing is measured.
int calibrate_work_factor() { return 18; }
// Fails without touching the sink, so nothing is written to it.
Result<std::unique_ptr<Encryptor>> Encryptor::start(Sink&, std::string_view, int) { return fail("Encryption is not available yet."); }
Result<std::unique_ptr<Decryptor>> Decryptor::read_header(Source&) { return fail("Decryption is not available yet."); }
}  // namespace lockmere::age

namespace lockmere::encrypt {
// Fails at once, before any input is read or output created.
Result<std::string> encrypt_selection(const AppHandle&, const std::vector<std::string>&, SecretString,
                                      const std::optional<std::string>&) {
  return fail("Encryption is not available yet.");
}
std::string encrypt_page_message(std::string_view raw) { return std::string(raw); }
Result<SelectionPreflight> selection_preflight(const std::vector<std::string>&) { return fail("Selection preflight is not available yet."); }
// Empty braces make a JSON null, not an object with zero counts.
nlohmann::ordered_json to_json(const SelectionPreflight&) { return {}; }
}  // namespace lockmere::encrypt
