#pragma once

// The message a second start of the program sends to the first one (as WM_COPYDATA): the
// paths it was asked to open. The receiver reads it as outside input: any process on the
// desktop can send a window this message, so every length and every path is checked and
// a message that is not exactly well-formed is refused as a whole.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace lockmere::desktop::win32 {

// COPYDATASTRUCT::dwData of a hand-over: tells it apart from any other WM_COPYDATA.
inline constexpr std::uintptr_t kHandoverTag = 0x4C4D4F50;  // "LMOP"

// Layout (little-endian): version (u32, 1), path count (u32), then per path its length in
// bytes (u32) and its UTF-8 text, nothing after the last path.
inline constexpr std::uint32_t kHandoverVersion = 1;

// Limits a hand-over keeps to: a path as long as Windows allows (32767 UTF-16 units, up to
// three UTF-8 bytes each), a selection as large as a command line can carry.
inline constexpr std::size_t kMaxHandoverPaths = 16384;
inline constexpr std::size_t kMaxHandoverPathBytes = 32767 * 3;
inline constexpr std::size_t kMaxHandoverBytes = 8 * 1024 * 1024;

// The message for `paths`, which must be full paths (see paths_from_arguments). Fails
// when they exceed the limits above or one is not a full path.
Result<std::vector<std::byte>> encode_handover(const std::vector<std::string>& paths);

// The paths of a received message, or why it was refused: a wrong tag or version, a length
// that does not add up, too many or too long paths, a path that is not text in the
// program's UTF-8 form, holds a NUL, or is not a full path.
Result<std::vector<std::string>> decode_handover(std::uintptr_t tag,
                                                 std::span<const std::byte> message);

}  // namespace lockmere::desktop::win32
