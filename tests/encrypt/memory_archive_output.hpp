#pragma once

// An ArchiveOutput that keeps the archive in memory. Its buffer is deliberately small and
// odd-sized so that file data crosses many buffer boundaries.

#include <string>
#include <vector>

#include "encrypt/tar_writer.hpp"

namespace lockmere::test {

class MemoryArchiveOutput final : public encrypt::ArchiveOutput {
 public:
  Status write(std::span<const std::uint8_t> bytes) override {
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
  std::vector<std::uint8_t> scratch_ = std::vector<std::uint8_t>(1000);
};

}  // namespace lockmere::test
