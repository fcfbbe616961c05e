#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lockmere::logs {

// The error every log reader reports for content that is not UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// The whole file as UTF-8 text; nullopt when the file is absent (its metadata cannot be
// read). Read failures and invalid UTF-8 give the system's error text.
Result<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path);

// What a log shows: the whole file at `path` as text, or `when_absent` when there is none.
Result<std::string> read_log_text(const Result<std::filesystem::path>& path,
                                  std::string_view when_absent);

}  // namespace lockmere::logs
