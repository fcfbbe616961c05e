#include "desktop/win32/page_bridge.hpp"

#include <cstring>
#include <utility>

#include "app/config.hpp"
#include "common/secret.hpp"
#include "desktop/bridge_protocol.hpp"
#include "desktop/win32/file_dialogs.hpp"
#include "desktop/win32/page_messages.hpp"
#include "platform/error_text.hpp"
#include "platform/wide_text.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatch.hpp"

namespace lockmere::desktop::win32 {
namespace {

using nlohmann::json;

// Memory the clipboard did not take still holds the text: it is wiped before it is freed.
void free_wiped(HGLOBAL memory, SIZE_T bytes) {
  if (void* held = GlobalLock(memory); held != nullptr) {
    SecureZeroMemory(held, bytes);
    GlobalUnlock(memory);
  }
  GlobalFree(memory);
}

// The text is usually a password: the wide copy made here is wiped once the clipboard's own
// memory holds it.
Status write_clipboard(HWND owner, std::string_view text) {
  std::wstring wide = platform::to_wide(text);
  const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) {
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return fail(platform::win32_error_text(GetLastError()));
  }
  void* target = GlobalLock(memory);
  std::memcpy(target, wide.c_str(), bytes);
  GlobalUnlock(memory);
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  if (!OpenClipboard(owner)) {
    const DWORD error = GetLastError();
    free_wiped(memory, bytes);
    return fail("The clipboard is not available: " + platform::win32_error_text(error));
  }
  EmptyClipboard();
  // The clipboard owns the memory once it accepts it.
  const bool taken = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  const DWORD error = GetLastError();
  CloseClipboard();
  if (!taken) {
    free_wiped(memory, bytes);
    return fail("The clipboard is not available: " + platform::win32_error_text(error));
  }
  return {};
}

}  // namespace

void PageBridge::handle(std::string& text, const std::string& source) {
  auto message = read_page_message(text, source);
  if (!message) return;  // no call number: nobody to answer
  const std::uint64_t id = message->id;
  // Settles the page's call from any thread; the answer is posted on the window's thread.
  PageBridge::Settle settle = [window = setup_.window, post = setup_.post_to_page, id](
                      Result<nlohmann::ordered_json> outcome) {
    std::string reply = page_reply(id, outcome ? reply_ok(*outcome) : reply_error(outcome.error()));
    window->queue().post([post, reply = std::move(reply)] { post(reply); });
  };

  auto request = parse_bridge_message(message->body, source, shell::is_secret_argument);
  if (!request) return settle(fail(std::move(request.error())));

  std::visit(
      [&](auto& call) {
        using Call = std::decay_t<decltype(call)>;
        if constexpr (std::is_same_v<Call, InvokeRequest>) {
          const bool handled = shell::dispatch(call.name, std::move(call.args), setup_.app, settle);
          if (!handled) settle(fail(shell::unknown_command_error(call.name)));
        } else if constexpr (std::is_same_v<Call, VersionRequest>) {
          settle(nlohmann::ordered_json(std::string(config::kVersion)));
        } else if constexpr (std::is_same_v<Call, OpenedPathsRequest>) {
          settle(nlohmann::ordered_json(setup_.opened->take()));
        } else if constexpr (std::is_same_v<Call, ClipboardRequest>) {
          auto written = write_clipboard(setup_.window->handle(), call.text.view());
          settle(written ? Result<nlohmann::ordered_json>(nullptr)
                         : Result<nlohmann::ordered_json>(fail(written.error())));
        } else if constexpr (std::is_same_v<Call, MessageRequest>) {
          const std::wstring title =
              platform::to_wide(call.title.empty() ? std::string(config::kProductName) : call.title);
          MessageBoxW(setup_.window->handle(), platform::to_wide(call.text).c_str(), title.c_str(),
                      MB_OK | MB_ICONINFORMATION);
          settle(nullptr);
        } else {
          run_dialog(call, settle);
        }
      },
      *request);
}

}  // namespace lockmere::desktop::win32

namespace lockmere::desktop::win32 {

// The dialogs are modal: they answer on the window's thread before this returns. The
// folder the user chose from is where the next dialog starts.
void PageBridge::run_dialog(OpenDialogRequest& call, const Settle& settle) {
  auto answer = show_open_dialog(setup_.window->handle(), call, last_folder_);
  if (!answer) return settle(fail(answer.error()));
  remember_folder(*answer);
  settle(nlohmann::ordered_json(*answer));
}

void PageBridge::run_dialog(SaveDialogRequest& call, const Settle& settle) {
  auto answer = show_save_dialog(setup_.window->handle(), call, last_folder_);
  if (!answer) return settle(fail(answer.error()));
  remember_folder(*answer);
  settle(nlohmann::ordered_json(*answer));
}

void PageBridge::remember_folder(const nlohmann::json& answer) {
  if (std::string folder = folder_of_answer(answer); !folder.empty()) last_folder_ = folder;
}

}  // namespace lockmere::desktop::win32
