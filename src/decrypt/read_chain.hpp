#pragma once

// The readers between the container file and the age decryptor: one that counts every
// byte read from the file into the progress state, and an 8 KiB buffered reader above it.

#include <cstdint>
#include <span>
#include <vector>

#include "age/age.hpp"
#include "app/progress.hpp"

namespace lockmere::decrypt {

// Reads a file descriptor (not owned) and counts each successful read as progress.
class CountingFileSource : public age::Source {
 public:
  CountingFileSource(int fd, ProgressState& progress) : fd_(fd), progress_(progress) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

 private:
  int fd_;
  ProgressState& progress_;
};

// Serves small reads from a fixed buffer; a read at least as large as the buffer, made
// while the buffer is empty, goes straight to the source so big chunks are not copied twice.
class BufferedSource : public age::Source {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit BufferedSource(age::Source& inner) : inner_(inner), buffer_(kCapacity) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

 private:
  age::Source& inner_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace lockmere::decrypt
