#pragma once

// What the window needs before it can be made, and what the user is told when it is
// missing: the web view's loader library beside the program and the web view runtime.

#include <string>
#include <string_view>

namespace lockmere::desktop::win32 {

// The loader library shipped beside the program.
inline constexpr std::wstring_view kLoaderName = L"WebView2Loader.dll";

enum class MissingPart { loader, runtime };

// The one message the user sees, naming the missing part and how to get it. `detail` is
// the system's own text about the failure (may be empty).
std::wstring missing_part_message(MissingPart part, std::wstring_view program_folder,
                                  std::wstring_view detail);

}  // namespace lockmere::desktop::win32
