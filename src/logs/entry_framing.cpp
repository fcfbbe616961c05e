/*
 * Builds a log entry as one string, reserved at its exact final size, so that a caller can count
 * its bytes before appending it in one go.
 */
#include "logs/entry_framing.hpp"

#include "platform/time_stamps.hpp"

namespace lockmere::logs {

std::string frame_entry(std::string_view timestamp, std::string_view text) {
  std::string entry;
  entry.reserve(timestamp.size() + kEntrySeparator.size() + text.size() + kEntryTerminator.size());
  entry.append(timestamp);
  entry.append(kEntrySeparator);
  entry.append(text);
  entry.append(kEntryTerminator);
  return entry;
}

std::string frame_entry_now(std::string_view text) {
  return frame_entry(log_timestamp_now(), text);
}

}  // namespace lockmere::logs
