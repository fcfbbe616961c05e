// The hand-over message between two starts of the program, read as outside input, and the
// full paths a start makes of its arguments.

#include "desktop/win32/handover_message.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/win32/launch_arguments.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::desktop::win32 {
namespace {

using platform::to_utf8;

// Builds a message by hand, so that it can hold what encode_handover would refuse: each word as
// four bytes, then the tail unchanged. The words are the version, the number of paths and the
// first path's length in bytes, so {1, 1, 8} with "C:\a.txt" is a valid message.
std::vector<std::byte> bytes_of(std::initializer_list<std::uint32_t> words, std::string tail = {}) {
  std::vector<std::byte> out;
  for (std::uint32_t word : words) {
    // Lowest byte first: 258, which is 0x102, becomes 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::byte>((word >> shift) & 0xFF));
  }
  for (char c : tail) out.push_back(static_cast<std::byte>(c));
  return out;
}

TEST(HandoverMessageTest, FullPathsArriveAsTheyWereSent) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"C:\\Users\\ana\\Zürich café ☕.lmsecure"},
      {"C:\\a", "\\\\server\\share\\Ordner ü", "D:\\", "\\\\?\\C:\\long", "e:/x"},
      // A name with a surrogate that is not part of a pair keeps its unit.
      {to_utf8(L"C:\\odd\xD800name.txt")},
  };
  for (const auto& paths : cases) {
    auto message = encode_handover(paths);
    ASSERT_TRUE(message) << message.error();
    // The tag travels beside the bytes, not in them, so it is passed separately.
    auto received = decode_handover(kHandoverTag, *message);
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(*received, paths);
  }
}

TEST(HandoverMessageTest, AnythingButAWellFormedMessageIsRefusedWhole) {
  const std::string good = "C:\\a.txt";
  // 8 for this path, so n + 1 claims 9 bytes where only 8 follow. In the rows with bad paths the
  // length is the true one, such as 18 for \\.\PhysicalDrive0, so the refusal has to come from the
  // path itself.
  const auto n = static_cast<std::uint32_t>(good.size());
  struct Case {
    const char* what;
    std::uintptr_t tag;
    std::vector<std::byte> bytes;
  };
  const std::vector<Case> cases = {
      {"another message's tag", kHandoverTag + 1, bytes_of({1, 1, n}, good)},
      {"nothing at all", kHandoverTag, {}},
      {"a header cut short", kHandoverTag, bytes_of({1}, "\x01")},
      {"an unknown version", kHandoverTag, bytes_of({2, 1, n}, good)},
      {"more paths counted than sent", kHandoverTag, bytes_of({1, 2, n}, good)},
      {"a length past the end", kHandoverTag, bytes_of({1, 1, n + 1}, good)},
      {"a byte after the last path", kHandoverTag, bytes_of({1, 1, n}, good + "x")},
      {"a count beyond the limit", kHandoverTag, bytes_of({1, 0xFFFFFFFF})},
      {"a length beyond the limit", kHandoverTag, bytes_of({1, 1, 0xFFFFFFF0}, good)},
      {"a relative path", kHandoverTag, bytes_of({1, 1, 5}, "a.txt")},
      {"a path relative to a drive", kHandoverTag, bytes_of({1, 1, 7}, "C:a.txt")},
      {"a path from the current drive's root", kHandoverTag, bytes_of({1, 1, 6}, "\\a.txt")},
      {"an empty path", kHandoverTag, bytes_of({1, 1, 0})},
      {"a device", kHandoverTag, bytes_of({1, 1, 18}, "\\\\.\\PhysicalDrive0")},
      {"bytes that are not UTF-8", kHandoverTag, bytes_of({1, 1, 5}, "C:\\\xff" "a")},
      {"a NUL inside a path", kHandoverTag, bytes_of({1, 1, 5}, std::string("C:\\\0a", 5))},
  };
  for (const Case& c : cases) {
    auto received = decode_handover(c.tag, c.bytes);
    EXPECT_FALSE(received) << c.what;
    // There is an error text to read only when the message was refused. The checks do not stop the
    // loop, so the remaining rows still run.
    if (!received) {
      EXPECT_TRUE(received.error().starts_with("The hand-over message was refused"));
    }
  }
}

// The encoder applies the path rules and the count limit itself, so a bad list fails at the
// sender. One bad path spoils the whole list, as the empty one beside C:\ok shows, and
// kMaxHandoverPaths + 1 is the smallest count over the limit.
TEST(HandoverMessageTest, ASenderCannotPackWhatTheReceiverWouldRefuse) {
  EXPECT_FALSE(encode_handover({"relative.txt"}));
  EXPECT_FALSE(encode_handover({"C:\\ok", ""}));
  EXPECT_FALSE(encode_handover(std::vector<std::string>(kMaxHandoverPaths + 1, "C:\\a")));
}

TEST(LaunchArgumentsTest, ArgumentsBecomeFullPathsAgainstThisProcesssFolder) {
  wchar_t folder[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, folder), 0u);
  std::wstring here(folder);
  // The current folder comes without a closing backslash unless it is a drive's root such as C:\,
  // where adding another would double it.
  if (here.back() != L'\\') here += L'\\';
  // Four arguments give three paths: the empty one is dropped, the relative ones are joined to the
  // current folder, and C:\Daten\..\Ordner ü is shortened to C:\Ordner ü.
  auto paths = paths_from_arguments(
      {L"Zürich café ☕.lmsecure", L"", L"C:\\Daten\\..\\Ordner ü", L"sub\\x.txt"});
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(*paths, (std::vector<std::string>{to_utf8(here + L"Zürich café ☕.lmsecure"),
                                              "C:\\Ordner ü", to_utf8(here + L"sub\\x.txt")}));
}

}  // namespace
}  // namespace lockmere::desktop::win32
