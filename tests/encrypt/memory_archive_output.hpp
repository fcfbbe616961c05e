#pragma once

// An ArchiveOutput that keeps the archive in memory. By default its buffer is deliberately
// small and odd-sized so that file data crosses many buffer boundaries; a test may choose
// another size (0: no buffer, the writer uses its own) and a hook that runs when the first
// bytes arrive, after the writer has opened the first file and read its size.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "encrypt/tar_writer.hpp"

namespace lockmere::test {

class MemoryArchiveOutput final : public encrypt::ArchiveOutput {
 public:
  explicit MemoryArchiveOutput(std::size_t room = 1000, std::function<void()> on_first_write = {})
      : scratch_(room), on_first_write_(std::move(on_first_write)) {}

  Status write(std::span<const std::uint8_t> bytes) override {
    if (on_first_write_) std::exchange(on_first_write_, nullptr)();
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::span<std::uint8_t> buffer() override { return scratch_; }
  Status commit(std::size_t count) override {
    return write(std::span<const std::uint8_t>(scratch_.data(), count));
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::vector<std::uint8_t> scratch_;
  std::function<void()> on_first_write_;
};

}  // namespace lockmere::test
