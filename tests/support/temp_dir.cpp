/*
 * Creates temporary folders for tests, deletes trees whose permissions would prevent it, and reads
 * and writes whole files in binary mode. Failures to create, read or write throw, while file
 * system errors during deletion are dropped so that cleaning up does not fail a test.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace lockmere::test {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, created exclusively, tried until one is free.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("lockmere-test-" + std::to_string(random()));
    // Returns false when the folder already exists, so a name in use leaves path_ empty and the
    // loop tries another.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no free temporary folder name");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "lockmere-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the six X characters in place, so pattern now holds the real name.
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  remove_tree_forcefully(path_);
}

void remove_tree_forcefully(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status does not follow links: a dangling link still counts as present, and a link to a
  // folder is removed without changing its target.
  if (!fs::exists(fs::symlink_status(root, ec))) return;
  if (fs::is_directory(fs::symlink_status(root, ec))) {
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // The iterator enters a folder only on the next increment, so the permissions added here
      // come in time for it to be listed and emptied.
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(root, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace lockmere::test
