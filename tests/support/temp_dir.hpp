#pragma once

#include <filesystem>

namespace lockmere::test {

// A fresh folder under the system's temporary folder, removed with everything in it
// (read-only items included) when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Deletes a tree even when files or folders in it are read-only.
void remove_tree_forcefully(const std::filesystem::path& root);

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

}  // namespace lockmere::test
