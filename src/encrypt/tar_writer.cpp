#include "encrypt/tar_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/os_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "encrypt/path_names.hpp"
#include "encrypt/tar_header.hpp"

namespace lockmere::encrypt {
namespace {

constexpr TarBlock kZeroBlock{};

std::string not_archivable(const std::string& path) {
  return "Cannot archive " + display_path(path) +
         ": only regular files and folders can be encrypted";
}

std::string changed_size(const std::string& path) {
  return "File changed size while it was being archived: " + display_path(path);
}

bool read_only(const struct stat& attributes) {
  return (attributes.st_mode & S_IWUSR) == 0;
}

// read() that retries interruptions.
ssize_t read_some(int fd, std::uint8_t* into, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, into, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

struct PendingItem {
  std::string path;
  std::string entry_name;    // as written in the header ("Photos/" for a selected folder)
  std::string child_prefix;  // what names below it start with ("Photos")
};

}  // namespace

std::string top_level_name(const std::string& file_name, std::size_t position,
                           std::size_t input_count) {
  std::string text = to_text_lossy(file_name);
  if (input_count <= 1) return text;
  std::string number = std::to_string(position);
  if (number.size() < 2) number.insert(0, 1, '0');
  return number + "_" + text;
}

Status TarWriter::append_folder(const std::string& path, const std::string& top_name) {
  std::vector<PendingItem> stack;
  stack.push_back({path, top_name + "/", top_name});
  while (!stack.empty()) {
    PendingItem item = std::move(stack.back());
    stack.pop_back();

    auto attributes = inspect_item(item.path, LinkHandling::kOwnAttributes);
    if (!attributes) return fail(attributes.error());
    if (leave_out_ && leave_out_->matches(*attributes)) continue;
    // The selection was checked for links before writing began; one that appeared since
    // is refused rather than followed.
    if (S_ISLNK(attributes->st_mode)) return fail(symlink_message(item.path));

    if (S_ISREG(attributes->st_mode)) {
      if (auto done = append_opened_file(item.path, item.entry_name); !done) return done;
      continue;
    }
    if (!S_ISDIR(attributes->st_mode)) return fail(not_archivable(item.path));

    auto listing = read_folder_listing(item.path);
    if (!listing) return fail(listing.error());
    if (listing->item_error) return fail(*listing->item_error);
    for (const std::string& name : listing->names) {
      std::string child_path = join_path(item.path, name);
      if (!is_valid_utf8(name)) {
        return fail("File name is not valid Unicode: " + display_path(child_path));
      }
      std::string child_name = item.child_prefix + "/" + name;
      stack.push_back({std::move(child_path), child_name, child_name});
    }
    EntryMetadata folder{EntryKind::kFolder, read_only(*attributes), 0,
                         header_mtime(attributes->st_mtim.tv_sec)};
    if (auto written = out_.write(entry_header_blocks(item.entry_name, folder)); !written) {
      return written;
    }
  }
  return {};
}

Status TarWriter::append_file(const std::string& path, const std::string& name) {
  return append_opened_file(path, name);
}

Status TarWriter::append_opened_file(const std::string& path, const std::string& name) {
  // Non-blocking, so that a pipe put in a file's place cannot stall the open; it is then
  // refused below. Regular files ignore the flag.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    if (errno == ELOOP) return fail(symlink_message(path));
    return fail("Could not open " + display_path(path) + ": " + last_os_error());
  }
  struct stat attributes {};
  if (::fstat(file.get(), &attributes) != 0) {
    return fail("Could not read the attributes of " + display_path(path) + ": " + last_os_error());
  }
  if (leave_out_ && leave_out_->matches(attributes)) return {};
  if (!S_ISREG(attributes.st_mode)) return fail(not_archivable(path));

  const std::uint64_t size =
      attributes.st_size > 0 ? static_cast<std::uint64_t>(attributes.st_size) : 0;
  EntryMetadata entry{EntryKind::kFile, read_only(attributes), size,
                      header_mtime(attributes.st_mtim.tv_sec)};
  if (auto written = out_.write(entry_header_blocks(name, entry)); !written) return written;

  // The header promised `size` bytes: copy exactly that many, and fail if the file ends
  // early or turns out longer, so header and data never disagree.
  std::uint64_t remaining = size;
  while (remaining > 0) {
    std::span<std::uint8_t> space = out_.buffer();
    const bool direct = !space.empty();
    if (!direct) {
      // The output offers no room of its own right now: copy through our own buffer.
      bounce_.resize(kBounceSize);
      space = bounce_;
    }
    std::size_t want =
        space.size() < remaining ? space.size() : static_cast<std::size_t>(remaining);
    ssize_t got = read_some(file.get(), space.data(), want);
    if (got < 0) return fail("Could not read " + display_path(path) + ": " + last_os_error());
    if (got == 0) return fail(changed_size(path));
    const auto count = static_cast<std::size_t>(got);
    Status handed_over = direct ? out_.commit(count) : out_.write(space.first(count));
    if (!handed_over) return handed_over;
    remaining -= static_cast<std::uint64_t>(got);
  }
  std::uint8_t probe = 0;
  ssize_t extra = read_some(file.get(), &probe, 1);
  if (extra < 0) return fail("Could not read " + display_path(path) + ": " + last_os_error());
  if (extra > 0) return fail(changed_size(path));

  std::size_t tail = static_cast<std::size_t>(size % kTarBlock);
  return tail == 0 ? Status{} : write_zeros(kTarBlock - tail);
}

Status TarWriter::finish() {
  return write_zeros(2 * kTarBlock);
}

Status TarWriter::write_zeros(std::size_t count) {
  while (count > 0) {
    std::size_t now = count < kTarBlock ? count : kTarBlock;
    if (auto written = out_.write(std::span(kZeroBlock.data(), now)); !written) return written;
    count -= now;
  }
  return {};
}

}  // namespace lockmere::encrypt
