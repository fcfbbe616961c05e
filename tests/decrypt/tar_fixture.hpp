#pragma once

// Builds small tar archives in memory for restore tests, and restores them.

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "age/age.hpp"
#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "decrypt/restore_archive.hpp"
#include "platform/folder_at.hpp"

namespace lockmere::test {

enum class TarHeader { kGnu, kUstar, kPax };

struct TarEntry {
  std::string path;
  char type = '0';
  std::string data;
  unsigned mode = 0644;
  long long mtime = 1700000000;
  std::string link;
  // More pax records for the entry, after its path (pax archives only).
  std::vector<std::pair<std::string, std::string>> records = {};
};

namespace tar_detail {

inline void put_octal(char* field, std::size_t width, unsigned long long value) {
  std::string digits(width - 1, '0');
  for (std::size_t i = width - 1; i-- > 0 && value > 0; value >>= 3) {
    digits[i] = static_cast<char>('0' + (value & 7));
  }
  std::memcpy(field, digits.data(), width - 1);
}

// Writes the checksum of the 512-byte header block as GNU tar does: six digits, NUL, space.
inline void set_checksum(char* block) {
  std::memset(&block[148], ' ', 8);
  unsigned sum = 0;
  for (int at = 0; at < 512; ++at) sum += static_cast<unsigned char>(block[at]);
  put_octal(&block[148], 7, sum);
  block[155] = ' ';
}

inline std::string header(const std::string& name, char type, std::size_t size, unsigned mode,
                          long long mtime, const std::string& link, TarHeader format) {
  std::string block(512, '\0');
  std::memcpy(block.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  put_octal(&block[100], 8, mode);
  put_octal(&block[108], 8, 0);
  put_octal(&block[116], 8, 0);
  put_octal(&block[124], 12, size);
  put_octal(&block[136], 12, static_cast<unsigned long long>(mtime));
  block[156] = type;
  std::memcpy(&block[157], link.data(), std::min<std::size_t>(link.size(), 100));
  if (format == TarHeader::kGnu) {
    std::memcpy(&block[257], "ustar  ", 8);
  } else {
    std::memcpy(&block[257], "ustar", 6);
    std::memcpy(&block[263], "00", 2);
  }
  set_checksum(block.data());
  return block;
}

inline std::string padded(std::string data) {
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

inline std::string pax_record(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  std::size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

}  // namespace tar_detail

// One archive: each entry's header (with a GNU long-name record or a pax path record
// when asked or needed), its data, and the two end blocks.
inline std::string build_tar(const std::vector<TarEntry>& entries,
                             TarHeader format = TarHeader::kGnu) {
  using namespace tar_detail;
  std::string out;
  for (const TarEntry& entry : entries) {
    if (format == TarHeader::kPax) {
      std::string records = pax_record("path", entry.path);
      for (const auto& [key, value] : entry.records) records += pax_record(key, value);
      out += header("PaxHeaders/x", 'x', records.size(), 0644, 0, "", format);
      out += padded(records);
    } else if (entry.path.size() > 100) {
      out += header("././@LongLink", 'L', entry.path.size() + 1, 0644, 0, "", format);
      out += padded(entry.path + '\0');
    }
    out += header(entry.path, entry.type, entry.data.size(), entry.mode, entry.mtime, entry.link,
                  format);
    out += padded(entry.data);
  }
  out += std::string(1024, '\0');
  return out;
}

// The archive with `bytes` written over the header block at `block_offset`, from
// `field_offset` in it, and that header's checksum made to match again.
inline std::string patch_header(std::string archive, std::size_t block_offset,
                                std::size_t field_offset, const std::string& bytes) {
  archive.replace(block_offset + field_offset, bytes.size(), bytes);
  tar_detail::set_checksum(&archive[block_offset]);
  return archive;
}

// A stream over bytes held in memory.
class MemorySource : public age::Source {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    std::size_t count = std::min(buffer.size(), bytes_.size() - at_);
    std::memcpy(buffer.data(), bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Restores the archive bytes into an existing folder.
inline Status restore_bytes(std::string bytes, const std::filesystem::path& folder) {
  auto opened = platform::open_folder_path(folder);
  if (!opened) return fail("cannot open " + folder.string());
  UniqueFd fd = std::move(*opened);
  MemorySource source(std::move(bytes));
  auto restored = decrypt::restore_archive(source, fd.get());
  if (!restored) return fail(restored.error());
  return {};
}

}  // namespace lockmere::test
