// Progress events: payload rules, the 250 ms throttle, and the size and duration texts.

#include "app/progress.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace lockmere {
namespace {

using namespace std::chrono_literals;

// Checks progress reporting by capturing the emitted events in memory instead of sending them to a
// window. The tests build a ProgressState whose time points lie in the past, then either ask
// progress_payload and progress_due about a chosen moment or let the counting functions emit
// through the recording handle. This way the throttle is tested without sleeping. The last two
// tests cover the size and duration texts, which need no state.
class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
    events.emplace_back(std::string(event), payload);
  }
  Window* find_window(std::string_view) const override { return nullptr; }

  // Mutable because emit() is const in the interface but has to record.
  mutable std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

// Emits nothing, unlike start_progress, so a test's event list starts empty. Both times are taken
// back from one clock reading, which keeps their distance exact. The state points to the app, so
// the app must outlive it.
ProgressState state_with(const RecordingApp& app, std::uint64_t processed, std::uint64_t total,
                         ProgressClock::duration since_start,
                         ProgressClock::duration since_last_emit) {
  const ProgressClock::time_point now = ProgressClock::now();
  return ProgressState{&app,      "Encrypting", now - since_start, now - since_last_emit,
                       processed, total};
}

TEST(ProgressPayload, FirstEventShowsNothingDoneYet) {
  RecordingApp app;
  const ProgressState state = start_progress(app, "Decrypting", 5000);
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "operation-progress");
  const auto& payload = app.events[0].second;
  // Keys in this order are part of the event's contract.
  std::vector<std::string> keys;
  for (const auto& item : payload.items()) keys.push_back(item.key());
  // ordered_json keeps insertion order, so this comparison also catches fields that were merely
  // reordered.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"operation", "processed_bytes", "total_bytes", "percent",
                                      "bytes_per_second", "elapsed_seconds", "eta_seconds"}));
  EXPECT_EQ(payload["operation"], "Decrypting");
  EXPECT_EQ(payload["processed_bytes"], 0u);
  EXPECT_EQ(payload["total_bytes"], 5000u);
  EXPECT_EQ(payload["percent"], 0.0);
  EXPECT_EQ(payload["bytes_per_second"], 0.0);
  // With a rate of zero there is no remaining time to compute, so the field is null rather than a
  // number.
  EXPECT_TRUE(payload["eta_seconds"].is_null());
  // The first event counts as an emission, so the throttle interval runs from the start.
  EXPECT_EQ(state.start, state.last_emit);
}

TEST(ProgressPayload, ComputesRateAndRemainingTime) {
  RecordingApp app;
  ProgressState state = state_with(app, 0, 0, 0s, 0s);
  state.processed = 250;
  state.total = 1000;
  const auto payload = progress_payload(state, state.start + 2s);
  EXPECT_EQ(payload["processed_bytes"], 250u);
  EXPECT_DOUBLE_EQ(payload["percent"].get<double>(), 25.0);
  EXPECT_DOUBLE_EQ(payload["bytes_per_second"].get<double>(), 125.0);
  EXPECT_DOUBLE_EQ(payload["elapsed_seconds"].get<double>(), 2.0);
  // 250 bytes in 2 s make 125 bytes per second, and the 750 bytes left then take 6 s.
  EXPECT_DOUBLE_EQ(payload["eta_seconds"].get<double>(), 6.0);
}

TEST(ProgressPayload, EdgeTotals) {
  RecordingApp app;
  ProgressState state = state_with(app, 0, 0, 0s, 0s);
  // Nothing to do counts as done.
  auto payload = progress_payload(state, state.start + 1s);
  // A total of zero cannot be divided by, so the percentage is set to 100.
  EXPECT_EQ(payload["percent"], 100.0);
  EXPECT_TRUE(payload["eta_seconds"].is_null());

  // More than estimated: capped for display, but the rate uses the real count.
  state.processed = 3000;
  state.total = 2000;
  payload = progress_payload(state, state.start + 1s);
  EXPECT_EQ(payload["processed_bytes"], 2000u);
  EXPECT_EQ(payload["total_bytes"], 2000u);
  EXPECT_EQ(payload["percent"], 100.0);
  // All 3000 bytes counted in 1 s go into the rate, although the event shows 2000.
  EXPECT_DOUBLE_EQ(payload["bytes_per_second"].get<double>(), 3000.0);
  EXPECT_TRUE(payload["eta_seconds"].is_null());
}

TEST(ProgressThrottle, IsDueAfter250MillisecondsOrAtTheTotal) {
  RecordingApp app;
  const ProgressState state = state_with(app, 10, 1000, 1s, 0s);
  const ProgressClock::time_point last = state.last_emit;
  EXPECT_FALSE(progress_due(state, last + 100ms));
  // One nanosecond short of the interval is still too early; exactly 250 ms is enough.
  EXPECT_FALSE(progress_due(state, last + 249999999ns));
  EXPECT_TRUE(progress_due(state, last + 250ms));
  EXPECT_TRUE(progress_due(state, last + 2s));

  ProgressState done = state;
  done.processed = done.total;
  // No time has passed since the last event here, so only the reached total makes it due.
  EXPECT_TRUE(progress_due(done, last));
}

TEST(ProgressThrottle, CountedCallsEmitOnlyWhenDue) {
  RecordingApp app;
  // Just emitted: the next calls are well inside the interval.
  ProgressState state = state_with(app, 0, 1000, 1s, 0s);
  count_progress(state, 10);
  count_progress(state, 10);
  EXPECT_TRUE(app.events.empty());

  state.last_emit = ProgressClock::now() - 300ms;
  count_progress(state, 10);
  ASSERT_EQ(app.events.size(), 1u);
  // The two silent calls were counted as well: 10 + 10 + 10.
  EXPECT_EQ(app.events[0].second["processed_bytes"], 30u);
  // Emitting moves last_emit forward, which starts the next interval.
  EXPECT_LT(ProgressClock::now() - state.last_emit, 250ms);

  // Reaching the total emits at once, and so does every call after it.
  count_progress(state, 970);
  count_progress(state, 5);
  ASSERT_EQ(app.events.size(), 3u);
  // The count goes 30, 1000, 1005; the last event is capped at the total.
  EXPECT_EQ(app.events[2].second["processed_bytes"], 1000u);
  EXPECT_EQ(app.events[2].second["percent"], 100.0);
}

TEST(ProgressThrottle, CountsSaturate) {
  RecordingApp app;
  ProgressState state = state_with(app, std::numeric_limits<std::uint64_t>::max() - 1,
                                   std::numeric_limits<std::uint64_t>::max(), 1s, 0s);
  // Plain unsigned addition would wrap round to 8 here and make the progress jump back to the
  // start.
  count_progress(state, 10);
  EXPECT_EQ(state.processed, std::numeric_limits<std::uint64_t>::max());
}

TEST(ProgressThrottle, FinishReportsCompletion) {
  RecordingApp app;
  ProgressState state = state_with(app, 400, 1000, 1s, 0s);
  // Only 400 of 1000 bytes are counted and the last event was just now, yet finishing emits at
  // once and reports the full total.
  finish_progress(state);
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].second["processed_bytes"], 1000u);
  EXPECT_EQ(app.events[0].second["percent"], 100.0);
  EXPECT_TRUE(app.events[0].second["eta_seconds"].is_null());
}

// The unit is chosen before rounding, which is why 1048575 bytes give "1024 KB" and not "1.0 MB".
// The decimal also depends on the unrounded value: 10199 / 1024 is about 9.96, below 10, so it
// prints as "10.0". TB is the largest unit, so bigger sizes just get more digits.
TEST(FormatSize, FollowsTheStepsOf1024) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // exact tie: rounds to even
      {1536, "1.5 KB"},
      {10199, "10.0 KB"},  // below 10 before rounding, so one decimal
      {10240, "10 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {5ull << 30, "5.0 GB"},
      {1ull << 40, "1.0 TB"},
      {2048ull << 40, "2048 TB"},
      {std::numeric_limits<std::uint64_t>::max(), "16777216 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

// Fractions are cut off, not rounded: 5999 ms gives "5.9s", and 59990 ms stays "59.9s" instead of
// turning into "60.0s". From a minute on the fraction is dropped, so 125.9 s is "2m 5s". Hours are
// not carried into days.
TEST(FormatDuration, ShowsTenthsOnlyBelowAMinute) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0ns, "0.0s"},       {5999ms, "5.9s"},        {59990ms, "59.9s"},
      {60s, "1m 0s"},      {125s + 900ms, "2m 5s"}, {3599s, "59m 59s"},
      {3600s, "1h 0m 0s"}, {3607s, "1h 0m 7s"},     {100h + 61s, "100h 1m 1s"},
  };
  for (const auto& [elapsed, text] : cases) {
    EXPECT_EQ(format_duration(elapsed), text) << elapsed.count();
  }
}

}  // namespace
}  // namespace lockmere
