/*
 * Checks the two ways in which opened paths reach the page. Until the page first calls take, add
 * only queues; that take empties the queue and switches to sending, so later paths go out at once
 * as events. page_reloading switches back to queuing.
 */
#include "desktop/opened_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lockmere::desktop {
namespace {

class RecordingApp : public AppHandle {
 public:
  // The overridden method is const, so the log it appends to has to be mutable.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
    sent.emplace_back(std::string(event), payload.dump());
  }
  Window* find_window(std::string_view) const override { return nullptr; }
  mutable std::vector<std::pair<std::string, std::string>> sent;
};

using Paths = std::vector<std::string>;

TEST(OpenedPaths, WaitUntilThePageCollectsThemThenArriveAsEvents) {
  RecordingApp app;
  OpenedPaths opened(app);
  opened.add({"/home/ann/a.txt"});
  opened.add({"/home/ann/b.lmsecure", "/home/ann/Album"});
  opened.add({});
  EXPECT_TRUE(app.sent.empty());
  EXPECT_EQ(opened.take(), (Paths{"/home/ann/a.txt", "/home/ann/b.lmsecure", "/home/ann/Album"}));
  EXPECT_EQ(opened.take(), Paths{});

  opened.add({"/home/ann/c.txt"});
  ASSERT_EQ(app.sent.size(), 1u);
  EXPECT_EQ(app.sent[0].first, "open-paths");
  EXPECT_EQ(app.sent[0].second, R"({"paths":["/home/ann/c.txt"]})");
  // A path sent as an event is not queued as well, or the page would receive it twice.
  EXPECT_EQ(opened.take(), Paths{});
}

TEST(OpenedPaths, AReloadingPageMakesPathsWaitAgain) {
  RecordingApp app;
  OpenedPaths opened(app);
  // Even a take that finds nothing marks the page as ready, which gives the reload something to
  // undo.
  EXPECT_EQ(opened.take(), Paths{});
  opened.page_reloading();
  opened.add({"/home/ann/a.txt"});
  EXPECT_TRUE(app.sent.empty());
  EXPECT_EQ(opened.take(), Paths{"/home/ann/a.txt"});
}

}  // namespace
}  // namespace lockmere::desktop
