#pragma once

// Standard input, output and error as plain byte streams. Windows opens them in text mode,
// which turns "\n" into "\r\n" on the way out and stops reading at a Ctrl+Z; the JSON the
// headless driver reads and writes must pass through unchanged.

#include <cstddef>
#include <span>

#include "common/result.hpp"

namespace lockmere::platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Switches the three streams to binary mode on Windows; nothing to do on POSIX.
void use_binary_standard_streams();

// Reads what standard input has, up to `buffer.size()` bytes, retrying an interrupted read;
// 0 at its end. Fails with the system's message.
Result<std::size_t> read_standard_input(std::span<char> buffer);

}  // namespace lockmere::platform
