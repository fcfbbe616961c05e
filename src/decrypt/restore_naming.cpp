/*
 * Works out restore folder names by trying candidates against the disk until one is free. The
 * final name is built from the container's stem and a time stamp, and the partial name from the
 * final one. A name is only looked up, not reserved, so the answer holds for the moment of the
 * check.
 */
#include "decrypt/restore_naming.hpp"

#include <ctime>

#include "common/utf8.hpp"
#include "platform/item_status.hpp"
#include "platform/time_stamps.hpp"
#include "platform/utf8_path.hpp"

namespace lockmere::decrypt {
namespace {

constexpr int kMaxCounter = 999;

// A name is taken when its metadata can be read (following links); any failure,
// not only a missing path, leaves it free.
bool is_taken(const std::filesystem::path& candidate) {
  return platform::status_of_path(platform::utf8_of(candidate), platform::Links::follow)
      .has_value();
}

// Leaves the bytes of multi-byte UTF-8 characters alone, as they all lie above the ASCII range.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string restore_base_name(std::string_view stem) {
  constexpr std::string_view kFrom = "encrypted";
  constexpr std::string_view kTo = "decrypted";
  // Lower-casing only ASCII keeps byte positions of the copy aligned with the stem.
  std::string folded(stem);
  for (char& c : folded) c = ascii_lower(c);

  std::string result;
  std::size_t copied_up_to = 0;
  // Matches are found in the folded copy but the text between them is taken from the stem, so its
  // case survives. For "My_Encrypted" the match is at 3: "My_" and "decrypted" are appended, and
  // copied_up_to becomes 12, which leaves an empty tail.
  for (std::size_t at = folded.find(kFrom); at != std::string::npos;
       at = folded.find(kFrom, at + kFrom.size())) {
    result.append(stem.substr(copied_up_to, at - copied_up_to));
    result.append(kTo);
    copied_up_to = at + kFrom.size();
  }
  result.append(stem.substr(copied_up_to));
  return result;
}

Result<std::filesystem::path> unique_restore_folder_at(const std::filesystem::path& output_folder,
                                                       std::string_view base_name,
                                                       std::string_view stamp) {
  const std::string name = std::string(base_name) + "_restored_" + std::string(stamp);
  std::filesystem::path candidate = output_folder / platform::path_from_utf8(name);
  if (!is_taken(candidate)) return candidate;
  // The plain name is tried first, so up to 1000 names are looked at, all with the same stamp.
  for (int counter = 1; counter <= kMaxCounter; ++counter) {
    candidate = output_folder / platform::path_from_utf8(name + "_" + std::to_string(counter));
    if (!is_taken(candidate)) return candidate;
  }
  return fail("Could not create a unique output folder.");
}

Result<std::filesystem::path> unique_restore_folder(const std::filesystem::path& output_folder,
                                                    std::string_view base_name) {
  return unique_restore_folder_at(output_folder, base_name, name_stamp_now());
}

std::filesystem::path partial_restore_path(const std::filesystem::path& final_folder) {
  const std::filesystem::path last = final_folder.filename();
  // A path that ends in a separator has an empty last part, so a fixed name stands in for it.
  const std::string name =
      last.empty() ? std::string("restored") : to_text_lossy(platform::utf8_of(last));
  std::filesystem::path folder = final_folder.parent_path();
  if (folder.empty()) folder = ".";

  std::filesystem::path candidate = folder / platform::path_from_utf8(name + ".partial");
  if (!is_taken(candidate)) return candidate;
  for (int counter = 1; counter <= kMaxCounter; ++counter) {
    // The counter goes before the suffix, so that every candidate still ends in ".partial".
    candidate =
        folder / platform::path_from_utf8(name + "_" + std::to_string(counter) + ".partial");
    if (!is_taken(candidate)) return candidate;
  }
  // The return type cannot carry a failure, so once all 1000 names are taken the clock supplies a
  // different prefix.
  return folder /
         platform::path_from_utf8(std::to_string(static_cast<long long>(std::time(nullptr))) + "_" +
                                  name + ".partial");
}

}  // namespace lockmere::decrypt
