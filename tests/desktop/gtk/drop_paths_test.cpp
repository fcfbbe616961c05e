/*
 * Checks how a text/uri-list becomes local paths: file URIs are percent-decoded and kept in order,
 * while comment lines and addresses of other schemes add nothing and raise no error.
 */
#include "desktop/gtk/drop_paths.hpp"

#include <gtest/gtest.h>

namespace lockmere::desktop {
namespace {

TEST(DropPaths, DecodesLocalFileUrisInFull) {
  const std::string list =
      "# a comment line\r\n"
      "file:///tmp/drop%20test/My%20Report.txt\r\n"
      "file:///tmp/drop%20test/%C3%BCber%20caf%C3%A9.pdf\r\n"
      "https://lockmere.app/\r\n"
      "file:///tmp/folder\r\n";
  // %C3%BC is the two UTF-8 bytes of ü. The literal is split after \xbc because b and e are hex
  // digits too, and the escape would otherwise swallow them.
  EXPECT_EQ(paths_from_uri_list(list), (std::vector<std::string>{"/tmp/drop test/My Report.txt",
                                                                 "/tmp/drop test/\xc3\xbc"
                                                                 "ber caf\xc3\xa9.pdf",
                                                                 "/tmp/folder"}));
}

TEST(DropPaths, EmptyAndForeignListsGiveNoPaths) {
  EXPECT_TRUE(paths_from_uri_list("").empty());
  EXPECT_TRUE(paths_from_uri_list("https://example.org/a\r\n").empty());
  // A name that is not UTF-8 still arrives, with a replacement character.
  EXPECT_EQ(paths_from_uri_list("file:///tmp/a%FFb\r\n"),
            std::vector<std::string>{"/tmp/a\xef\xbf\xbd"
                                     "b"});
}

}  // namespace
}  // namespace lockmere::desktop
