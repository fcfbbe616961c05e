/*
 * Keeps one operation's byte count and sends it to the page as events, throttled by the time of
 * the last one. start_progress sends the first event, count_progress adds bytes and sends when
 * progress_due agrees, and finish_progress forces the last. The state has no lock of its own, so
 * calls on one state must not overlap.
 */
#include "app/progress.hpp"

#include <algorithm>

#include "common/saturating.hpp"

namespace lockmere {
namespace {

constexpr auto kEmitInterval = std::chrono::milliseconds(250);

void emit_progress_at(ProgressState& state, ProgressClock::time_point now) {
  // Set before the attempt, so a failed send counts for the throttle too.
  state.last_emit = now;
  if (state.app == nullptr) return;
  // Progress is advisory: a failure to build or send the event never stops the operation.
  try {
    state.app->emit(kProgressEvent, progress_payload(state, now));
  } catch (...) {
  }
}

}  // namespace

ProgressState start_progress(const AppHandle& app, std::string operation, std::uint64_t total) {
  const ProgressClock::time_point now = ProgressClock::now();
  ProgressState state{&app, std::move(operation), now, now, 0, total};
  emit_progress_at(state, now);
  return state;
}

void emit_progress(ProgressState& state) {
  emit_progress_at(state, ProgressClock::now());
}

void count_progress(ProgressState& state, std::uint64_t bytes) {
  state.processed = saturating_add(state.processed, bytes);
  const ProgressClock::time_point now = ProgressClock::now();
  if (progress_due(state, now)) emit_progress_at(state, now);
}

bool progress_due(const ProgressState& state, ProgressClock::time_point now) {
  // The second test lets the final chunk report without waiting; with a total of 0 it holds from
  // the start.
  return now - state.last_emit >= kEmitInterval || state.processed >= state.total;
}

void finish_progress(ProgressState& state) {
  state.processed = state.total;
  emit_progress(state);
}

nlohmann::ordered_json progress_payload(const ProgressState& state, ProgressClock::time_point now) {
  const auto processed = static_cast<double>(state.processed);
  const auto total = static_cast<double>(state.total);
  const double elapsed = std::max(0.0, std::chrono::duration<double>(now - state.start).count());
  // A total of 0 counts as complete, which also avoids 0/0. For 50 of 200 bytes after 2 s: 25
  // percent, 25 bytes per second, and 150 / 25 = 6 s left.
  const double percent = state.total == 0 ? 100.0 : std::min(100.0, processed / total * 100.0);
  const double bytes_per_second = elapsed > 0 ? processed / elapsed : 0.0;

  nlohmann::ordered_json payload;
  payload["operation"] = state.operation;
  payload["processed_bytes"] = std::min(state.processed, state.total);
  payload["total_bytes"] = state.total;
  payload["percent"] = percent;
  payload["bytes_per_second"] = bytes_per_second;
  payload["elapsed_seconds"] = elapsed;
  // The first event has no elapsed time and so no rate; the null here avoids a division by zero.
  if (state.processed < state.total && bytes_per_second > 0) {
    payload["eta_seconds"] = (total - processed) / bytes_per_second;
  } else {
    payload["eta_seconds"] = nullptr;
  }
  return payload;
}

}  // namespace lockmere
