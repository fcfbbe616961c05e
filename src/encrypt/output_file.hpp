#pragma once

// The container file on disk: where it goes, the partial file it is written as, and the
// rename into place.

#include <cstdint>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "files/folder_listing.hpp"

namespace lockmere::encrypt {

struct OutputPlan {
  std::string final_path;
  // Where another free name is looked for if final_path is taken by the time of the rename.
  std::string folder;
  std::string name;
  // A file the user chose in the save dialog that already existed: they agreed to replace it.
  bool replace_existing = false;
  // What the user chose is a folder: no file can take its place.
  bool final_is_folder = false;
};

// The partial file being written. Created exclusively, so it is never someone else's file;
// closed and deleted on destruction unless kept, renamed into place or discarded.
class PartialFile {
 public:
  // Picks a free ".partial" name beside plan.final_path and creates it. The error text is the
  // system's; the name it was tried under is in attempted_path().
  static Result<PartialFile> create(const OutputPlan& plan, std::string& attempted_path);

  PartialFile(PartialFile&& other) noexcept
      : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile();

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  Result<files::FileIdentity> identity() const;

  // Closes the file and reports a failed close (which can mean lost data).
  Status close();

  // Renames the partial file to the plan's final path (or the next free name, if something
  // appeared there meanwhile) and returns the path it got. Only a file that existed when the
  // user chose it is replaced.
  Result<std::string> move_into_place(const OutputPlan& plan);

  // Leaves the partial file on disk (a failed rename keeps the finished file).
  void keep() { path_.clear(); }

  // Closes and deletes the partial file now, reporting a removal that failed. Either way
  // nothing is left for the destructor to do.
  Status discard();

 private:
  PartialFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::string path_;  // empty once nothing is left to clean up
};

}  // namespace lockmere::encrypt
