// Pieces of paths: last components, parents, extensions, joins and display texts.

#include "files/path_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace lockmere::files {
namespace {

// A parent as this system writes it: the same folders with "\\" on Windows.
std::optional<std::string> written_here(std::optional<std::string> path) {
#ifdef _WIN32
  if (path) std::replace(path->begin(), path->end(), '/', '\\');
#endif
  return path;
}

TEST(PathNames, ComponentsParentsAndExtensions) {
  struct Case {
    std::string path;
    std::optional<std::string> component;
    std::optional<std::string> parent;
  };
  for (const Case& c :
       {Case{"/home/u/report.pdf", "report.pdf", "/home/u"},
        Case{"/home/u/Photos/", "Photos", "/home/u"}, Case{"/top", "top", "/"},
        Case{"report.pdf", "report.pdf", ""}, Case{"./report.pdf", "report.pdf", "."},
        Case{"a/b/.", "b", "a"}, Case{"/", std::nullopt, std::nullopt},
        Case{"/home/..", std::nullopt, "/home"}, Case{"", std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(final_component(c.path), c.component);
    EXPECT_EQ(parent_folder(c.path), written_here(c.parent));
  }
#ifdef _WIN32
  // Windows paths as the system gives them (backslashes, drive letters, network shares);
  // parents come back with the system's own separator, whichever one the path used.
  for (const Case& c :
       {Case{"C:\\Users\\u\\report.pdf", "report.pdf", "C:\\Users\\u"},
        Case{"C:\\top", "top", "C:\\"}, Case{"C:\\", std::nullopt, std::nullopt},
        Case{"d:/Photos/", "Photos", "d:\\"}, Case{"C:/Users/u/a.txt", "a.txt", "C:\\Users\\u"},
        Case{"\\top\\x", "x", "\\top"}, Case{"C:rel", "rel", "C:"}, Case{"a\\b/c", "c", "a\\b"},
        Case{".\\x", "x", "."}, Case{"\\\\nas\\docs\\report.txt", "report.txt", "\\\\nas\\docs\\"},
        Case{"\\\\nas\\docs\\sub\\report.txt", "report.txt", "\\\\nas\\docs\\sub"},
        Case{"\\\\nas\\docs\\", std::nullopt, std::nullopt},
        Case{"\\\\?\\C:\\a\\b", "b", "\\\\?\\C:\\a"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(final_component(c.path), c.component);
    EXPECT_EQ(parent_folder(c.path), c.parent);
  }
  EXPECT_EQ(join_path("C:\\", "x"), "C:\\x");
  EXPECT_EQ(join_path("C:\\Users\\a", "report.lmsecure"), "C:\\Users\\a\\report.lmsecure");
#else
  EXPECT_EQ(join_path("/home/u", "report.lmsecure"), "/home/u/report.lmsecure");
  EXPECT_EQ(join_path("/", "x"), "/x");
  EXPECT_EQ(join_path("", "x"), "x");
  // A backslash is an ordinary character of a POSIX name.
  EXPECT_EQ(parent_folder("/home/u/a\\b"), "/home/u");
#endif

  struct Split {
    std::string name;
    std::string stem;
    std::optional<std::string> extension;
  };
  for (const Split& c :
       {Split{"report.pdf", "report", "pdf"}, Split{"my.photos", "my", "photos"},
        Split{"Photos", "Photos", std::nullopt}, Split{".profile", ".profile", std::nullopt},
        Split{"..", "..", std::nullopt}, Split{"a.tar.gz", "a.tar", "gz"}, Split{"a.", "a", ""}}) {
    SCOPED_TRACE(c.name);
    NameParts parts = split_extension(c.name);
    EXPECT_EQ(parts.stem, c.stem);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

}  // namespace
}  // namespace lockmere::files
