/*
 * Builds the text a user reads when the program cannot start: one wording for each missing part,
 * with the system's own detail added in parentheses at the end when there is one.
 */
#include "desktop/win32/startup_requirements.hpp"

namespace lockmere::desktop::win32 {

std::wstring missing_part_message(MissingPart part, std::wstring_view program_folder,
                                  std::wstring_view detail) {
  std::wstring text;
  if (part == MissingPart::loader) {
    text = L"Lockmere cannot start: its file " + std::wstring(kLoaderName) +
           L" is missing or damaged in the program folder\n" + std::wstring(program_folder) +
           L"\n\nInstall Lockmere again to restore it.";
  } else {
    text =
        L"Lockmere cannot start: the Microsoft Edge WebView2 Runtime is not installed on this "
        L"computer. Lockmere shows its window with it.\n\nInstall the WebView2 Runtime "
        L"(\"Evergreen Bootstrapper\") from Microsoft's WebView2 page, "
        L"https://developer.microsoft.com/microsoft-edge/webview2/, then start Lockmere "
        L"again.";
  }
  // An empty detail adds nothing, so no bare pair of parentheses is shown; find_runtime passes one
  // when no version is reported.
  if (!detail.empty()) text += L"\n\n(" + std::wstring(detail) + L")";
  return text;
}

}  // namespace lockmere::desktop::win32
