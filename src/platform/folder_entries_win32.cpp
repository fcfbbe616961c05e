/*
 * Lists an open folder in batches of chained records that GetFileInformationByHandleEx fills. When
 * no record is pending, next reads a batch; it then hands out the record at offset and moves
 * offset along the chain. Once the system reports no more files, finished makes later calls return
 * none without asking again.
 */
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/folder_entries.hpp"
#include "platform/reparse_kind.hpp"
#include "platform/wide_text.hpp"
#include "platform/win32_handle.hpp"

namespace lockmere::platform {
namespace {

// Entries are read in batches of this many bytes; 8-byte aligned as the records need.
constexpr std::size_t kBatchWords = 8 * 1024;

// A reparse point's record carries its reparse tag where extended attributes' size would be.
ItemKind kind_of(const FILE_FULL_DIR_INFO& record) {
  const DWORD attributes = record.FileAttributes;
  // Without the reparse flag EaSize is a real size, which must not be taken for a tag, so 0 is
  // passed instead.
  const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? record.EaSize : 0;
  return item_kind_of(attributes, tag);
}

}  // namespace

struct FolderEntries::State {
  UniqueFd folder;
  // The 64-bit elements give the alignment; 8 * 1024 of them make 65,536 bytes.
  std::vector<std::uint64_t> batch = std::vector<std::uint64_t>(kBatchWords);
  std::size_t offset = 0;    // of the next record in the batch
  bool batch_ready = false;  // the batch holds records not yet returned
  bool started = false;      // the first batch restarts the listing at its beginning
  bool finished = false;
};

FolderEntries::FolderEntries(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderEntries::FolderEntries(FolderEntries&&) noexcept = default;
FolderEntries& FolderEntries::operator=(FolderEntries&&) noexcept = default;
FolderEntries::~FolderEntries() = default;

Result<FolderEntries> FolderEntries::open(UniqueFd folder) {
  // A descriptor without a usable handle is refused here, before any listing starts.
  if (auto handle = win32::handle_of(folder.get()); !handle) return fail(handle.error());
  auto state = std::make_unique<State>();
  state->folder = std::move(folder);
  return FolderEntries(std::move(state));
}

int FolderEntries::folder_fd() const {
  return state_->folder.get();
}

Result<std::optional<FolderEntry>> FolderEntries::next() {
  State& state = *state_;
  for (;;) {
    if (state.finished) return std::optional<FolderEntry>();
    if (!state.batch_ready) {
      auto handle = win32::handle_of(state.folder.get());
      if (!handle) return fail(handle.error());
      // The restart class rewinds the handle's listing position, which an earlier listing may have
      // moved; the plain class goes on from the previous batch.
      const auto kind = state.started ? FileFullDirectoryInfo : FileFullDirectoryRestartInfo;
      state.started = true;
      if (!GetFileInformationByHandleEx(*handle, kind, state.batch.data(),
                                        static_cast<DWORD>(state.batch.size() * 8))) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_FILES) {
          state.finished = true;
          continue;
        }
        return fail(win32_error_text(error));
      }
      state.batch_ready = true;
      state.offset = 0;
    }
    const auto* record = reinterpret_cast<const FILE_FULL_DIR_INFO*>(
        reinterpret_cast<const std::byte*>(state.batch.data()) + state.offset);
    // Offset 0 marks the last record. Clearing batch_ready only makes the next pass read again;
    // record still points into the batch, which stays unchanged until then.
    if (record->NextEntryOffset == 0) {
      state.batch_ready = false;
    } else {
      state.offset += record->NextEntryOffset;
    }
    // FileNameLength counts bytes and the name has no terminator to rely on: 10 bytes make 5
    // characters.
    const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
    // The offset has already moved on, so skipping is safe even when this was the batch's last
    // record.
    if (name == L"." || name == L"..") continue;
    return std::optional<FolderEntry>(FolderEntry{to_utf8(name), kind_of(*record)});
  }
}

}  // namespace lockmere::platform
