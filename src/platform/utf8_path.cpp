#include "platform/utf8_path.hpp"

#ifdef _WIN32
#include "platform/wide_text.hpp"
#endif

namespace lockmere::platform {

// On Windows the conversions of std::filesystem::path throw on a name that is not valid
// Unicode; the program's own keep such a name as it is.
std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(to_wide(utf8));
#else
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
  return to_utf8(path.native());
#else
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#endif
}

}  // namespace lockmere::platform
