/*
 * Carries file bytes upwards, counting them as they leave the file, so progress can run ahead of
 * what the buffer has passed on.
 */
#include "decrypt/read_chain.hpp"

#include <algorithm>
#include <cstring>

#include "platform/file_io.hpp"

namespace lockmere::decrypt {

Result<std::size_t> CountingFileSource::read(std::span<std::uint8_t> buffer) {
  auto got = platform::read_some(fd_, std::as_writable_bytes(buffer));
  if (!got) return fail(got.error());
  if (*got > 0) count_progress(progress_, static_cast<std::uint64_t>(*got));
  return *got;
}

Result<std::size_t> BufferedSource::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  // Leftover bytes go out first, whatever the request: with 100 left, a read for 10000 returns
  // 100, and the next one goes straight to the source.
  if (begin_ == end_) {
    if (buffer.size() >= buffer_.size()) return inner_.read(buffer);
    auto filled = inner_.read(buffer_);
    if (!filled) return filled;
    begin_ = 0;
    end_ = *filled;
    if (end_ == 0) return 0;
  }
  std::size_t count = std::min(buffer.size(), end_ - begin_);
  std::memcpy(buffer.data(), buffer_.data() + begin_, count);
  begin_ += count;
  return count;
}

}  // namespace lockmere::decrypt
