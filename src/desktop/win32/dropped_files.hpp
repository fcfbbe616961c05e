#pragma once

// Files and folders dropped on the page. The web view hands the page File objects without
// their paths; the bridge script posts them to the shell with the drop message
// (postMessageWithAdditionalObjects), and the shell reads each one's full path here.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

struct ICoreWebView2WebMessageReceivedEventArgs;

namespace lockmere::desktop::win32 {

// The full paths of the files and folders that came with a web message, in the page's
// order, as UTF-8 (names keep every UTF-16 unit, see platform/wide_text.hpp). Objects that
// are not files are skipped. A runtime too old to hand over objects fails with a text
// that says so; any other failure is the system's text.
Result<std::vector<std::string>> dropped_paths(ICoreWebView2WebMessageReceivedEventArgs* args);

// Script for the page, run with the bridge script at document start: it keeps the web
// view from opening a dropped file itself, reports "drag-enter" and "drag-leave" to the
// page's listeners (through window.__lockmereDeliver, as the shell's events arrive) for
// drags that carry files, and posts each drop to the shell as {"op":"drop"} with its files
// attached. The shell answers with the "drag-drop" event and the paths.
std::string_view drop_forwarding_script();

// The drop message the script posts, for the shell to tell it apart from bridge calls.
inline constexpr std::string_view kDropMessage = R"({"op":"drop"})";

}  // namespace lockmere::desktop::win32
