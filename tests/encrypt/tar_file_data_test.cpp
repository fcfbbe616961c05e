// Copying a file's data into the archive: exact bytes whatever room the output offers, and
// a file that grows or shrinks after its header was written is refused, whether its end is
// found by the last data read or by a separate read after it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "encrypt/memory_archive_output.hpp"
#include "encrypt/tar_writer.hpp"
#include "files/path_names.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::encrypt {
namespace {

using test::MemoryArchiveOutput;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 3000;

// Room larger than the file (its end found by the last read), exactly the file's size
// and a size that leaves the last read exactly full (a separate read finds the end), and
// none (the writer's own buffer).
const std::size_t kRooms[] = {64 * 1024, kFileSize, 1000, 0};

std::string file_content() {
  std::string content(kFileSize, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  return content;
}

TEST(TarFileData, CopiesExactlyTheFileWhateverRoomTheOutputOffers) {
  TempDir dir;
  const fs::path file = dir / "data.bin";
  write_file(file, file_content());
  for (std::size_t room : kRooms) {
    SCOPED_TRACE(room);
    MemoryArchiveOutput out(room, nullptr);
    TarWriter tar(out, std::nullopt);
    ASSERT_TRUE(tar.append_file(file.string(), "data.bin"));
    // One header, the data, then zeros up to the next whole block.
    ASSERT_EQ(out.bytes().size(), 512u + 3072u);
    EXPECT_EQ(out.bytes().substr(512, kFileSize), file_content());
    EXPECT_EQ(out.bytes().substr(512 + kFileSize), std::string(3072 - kFileSize, '\0'));
  }
}

TEST(TarFileData, RefusesAFileThatGrowsOrShrinksWhileItIsCopied) {
  TempDir dir;
  const fs::path file = dir / "data.bin";
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"grows by one byte", [&] { write_file(file, file_content() + "z"); }},
      {"grows a lot", [&] { write_file(file, file_content() + std::string(70000, 'z')); }},
      {"shrinks by one byte", [&] { fs::resize_file(file, kFileSize - 1); }},
      {"is emptied", [&] { fs::resize_file(file, 0); }},
  };
  for (const Change& change : changes) {
    for (std::size_t room : kRooms) {
      SCOPED_TRACE(std::string(change.what) + ", room " + std::to_string(room));
      write_file(file, file_content());
      MemoryArchiveOutput out(room, change.apply);
      TarWriter tar(out, std::nullopt);
      auto written = tar.append_file(file.string(), "data.bin");
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), "File changed size while it was being archived: " +
                                     files::display_path(file.string()));
      // Nothing past the promised size was handed to the output.
      EXPECT_LE(out.bytes().size(), 512u + kFileSize);
    }
  }
}

}  // namespace
}  // namespace lockmere::encrypt
