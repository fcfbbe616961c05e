#pragma once

// Test helpers for the encrypt pipeline: an application handle that records events and
// keeps its logs in a folder of the test's choosing, and a reader that decrypts a container
// with our age codec and lists its archive with libarchive.

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "age/age.hpp"
#include "app/app_handle.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {

class RecordingApp final : public AppHandle {
 public:
  explicit RecordingApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
    std::lock_guard lock(mutex_);
    if (event == "operation-progress") events_.push_back(payload);
  }
  Window* find_window(std::string_view) const override { return nullptr; }
  Result<std::filesystem::path> app_data_dir() const override {
    std::filesystem::create_directories(data_dir_);
    return data_dir_;
  }
  std::vector<nlohmann::ordered_json> progress_events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::filesystem::path data_dir_;
  mutable std::mutex mutex_;
  mutable std::vector<nlohmann::ordered_json> events_;
};

struct ArchivedEntry {
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;
  unsigned mode = 0;
  std::int64_t mtime = 0;
  std::string content;
};

// The bytes of a container already read into memory, handed out in order.
class MemorySource final : public age::Source {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, count, buffer.data());
    at_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// The plaintext of a container, or an error text.
inline Result<std::string> decrypt_container(const std::filesystem::path& path,
                                             std::string_view password) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return fail("cannot open " + path.string());
  MemorySource source(read_file(path));
  auto decryptor = age::Decryptor::read_header(source);
  if (!decryptor) return fail(decryptor.error());
  if (auto unlocked = (*decryptor)->unlock(password, 22); !unlocked) return fail(unlocked.error());
  std::string plain;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    auto got = (*decryptor)->read(buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return plain;
    plain.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

// The entries of a tar archive held in memory, in archive order.
inline std::vector<ArchivedEntry> list_archive(const std::string& tar) {
  std::vector<ArchivedEntry> entries;
  archive* reader = archive_read_new();
  archive_read_support_format_tar(reader);
  if (archive_read_open_memory(reader, tar.data(), tar.size()) != ARCHIVE_OK) {
    archive_read_free(reader);
    return entries;
  }
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    ArchivedEntry item;
    item.name = archive_entry_pathname(entry);
    item.folder = archive_entry_filetype(entry) == AE_IFDIR;
    item.size = static_cast<std::uint64_t>(archive_entry_size(entry));
    item.mode = archive_entry_perm(entry);
    item.mtime = archive_entry_mtime(entry);
    char chunk[4096];
    la_ssize_t got = 0;
    while ((got = archive_read_data(reader, chunk, sizeof chunk)) > 0) {
      item.content.append(chunk, static_cast<std::size_t>(got));
    }
    entries.push_back(std::move(item));
  }
  archive_read_free(reader);
  return entries;
}

}  // namespace lockmere::test
