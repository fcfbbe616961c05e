#pragma once

#include <string>
#include <vector>

#include "app/app_handle.hpp"

namespace lockmere::desktop {

// Paths the desktop asked the program to open (`lockmere FILE...`, or a second launch
// handing its files over). They join the page's selection as if dropped. Until the page
// is ready for them they wait here; the page collects them once it listens, and from then
// on each new batch is sent as an "open-paths" event ({"paths": [...]}). Main thread only.
class OpenedPaths {
 public:
  explicit OpenedPaths(const AppHandle& app) : app_(app) {}

  void add(const std::vector<std::string>& paths);

  // The paths waiting so far; from now on new paths go to the page at once.
  std::vector<std::string> take();

  // A new page is loading: it has no listener yet, so paths wait again.
  void page_reloading() { page_listening_ = false; }

 private:
  const AppHandle& app_;
  std::vector<std::string> waiting_;
  bool page_listening_ = false;
};

}  // namespace lockmere::desktop
