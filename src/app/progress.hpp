#pragma once

// Progress of one encryption or decryption: the record kept by its worker, the
// throttled "operation-progress" event, and the size and duration texts.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app_handle.hpp"

namespace lockmere {

using ProgressClock = std::chrono::steady_clock;

struct ProgressState {
  const AppHandle* app = nullptr;
  std::string operation;  // "Encrypting" or "Decrypting"
  ProgressClock::time_point start;
  ProgressClock::time_point last_emit;
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
};

// Fills the state (processed 0, start = last emit = now) and emits the first event at once.
ProgressState start_progress(const AppHandle& app, std::string operation, std::uint64_t total);

// Sets last emit to now and sends one event.
void emit_progress(ProgressState& state);

// One saturating add and one clock read; emits when 250 ms have passed since the
// last event or processed has reached total.
void count_progress(ProgressState& state, std::uint64_t bytes);

// The throttle rule of count_progress: true when a counted call at `now` sends an event.
bool progress_due(const ProgressState& state, ProgressClock::time_point now);

// Sets processed to total and emits the final event.
void finish_progress(ProgressState& state);

// The event payload for the state at the instant `now`.
nlohmann::ordered_json progress_payload(const ProgressState& state, ProgressClock::time_point now);

inline constexpr std::string_view kProgressEvent = "operation-progress";

// "0 B", "1023 B", "1.5 KB", "10 KB", "5.0 GB" (steps of 1024, up to TB).
std::string format_size(std::uint64_t bytes);

// "5.9s", "2m 5s", "1h 0m 7s".
std::string format_duration(std::chrono::nanoseconds elapsed);

}  // namespace lockmere
