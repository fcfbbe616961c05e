#include "decrypt/read_chain.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/os_error.hpp"

namespace lockmere::decrypt {

Result<std::size_t> CountingFileSource::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) {
      if (got > 0) count_progress(progress_, static_cast<std::uint64_t>(got));
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) return fail(last_os_error());
  }
}

Result<std::size_t> BufferedSource::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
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
