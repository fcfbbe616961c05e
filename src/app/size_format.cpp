// The back end's size and duration texts, used in progress, summaries and warnings.

#include <array>
#include <charconv>

#include "app/progress.hpp"

namespace lockmere {
namespace {

// Locale-independent (the window toolkit may switch the C locale to one with a decimal
// comma); exact ties round to even.
std::string fixed(double value, int decimals) {
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, decimals);
  if (error != std::errc()) return "?";
  return std::string(buffer.data(), end);
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  // The number of decimals is decided before rounding: 9.96 KB is "10.0 KB".
  return fixed(value, value >= 10.0 ? 0 : 1) + " " + kUnits[unit];
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() < 0) elapsed = std::chrono::nanoseconds(0);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  if (seconds < 60) {
    const auto tenths = (elapsed.count() % 1'000'000'000) / 100'000'000;
    return std::to_string(seconds) + "." + std::to_string(tenths) + "s";
  }
  if (seconds < 3600) {
    return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
  }
  return std::to_string(seconds / 3600) + "h " + std::to_string(seconds % 3600 / 60) + "m " +
         std::to_string(seconds % 60) + "s";
}

}  // namespace lockmere
