/*
 * Loads a log file whole, with text, absence and error as separate outcomes. The display reader
 * builds on the optional one and swaps only absence for the caller's placeholder, so an existing
 * empty file gives empty text.
 */
#include "logs/read_text_file.hpp"

#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "platform/file_io.hpp"

namespace lockmere::logs {

Result<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path) {
  const std::optional<std::uint64_t> size = platform::file_size_if_present(path);
  if (!size) return std::optional<std::string>();

  Result<UniqueFd> fd = platform::open_file(path, platform::FileOpening::read);
  if (!fd) return fail(fd.error());

  std::string content;
  // The size is only a hint for the reservation; the loop runs until a read returns zero bytes,
  // even if the file has grown since.
  if (*size > 0) content.reserve(static_cast<size_t>(*size));
  std::byte buffer[64 * 1024];
  for (;;) {
    Result<std::size_t> got = platform::read_some(fd->get(), buffer);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    content.append(reinterpret_cast<const char*>(buffer), *got);
  }
  // Checked once over the whole text, because a 64 KiB chunk can end in the middle of a multi-byte
  // character.
  if (!is_valid_utf8(content)) return fail(std::string(kInvalidUtf8Text));
  return std::optional<std::string>(std::move(content));
}

Result<std::string> read_log_text(const Result<std::filesystem::path>& path,
                                  std::string_view when_absent) {
  if (!path) return fail(path.error());
  Result<std::optional<std::string>> content = read_text_file_if_present(*path);
  if (!content) return fail(content.error());
  if (!*content) return std::string(when_absent);
  return std::move(**content);
}

}  // namespace lockmere::logs
