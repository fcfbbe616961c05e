#include "desktop/gtk/bridge.hpp"

#include <openssl/crypto.h>

#include <cstring>
#include <string>
#include <utility>

#include "app/config.hpp"
#include "common/secret.hpp"
#include "desktop/bridge_script.hpp"
#include "desktop/gtk/automation.hpp"
#include "desktop/gtk/main_thread.hpp"
#include "desktop/gtk/shell_dialogs.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatch.hpp"

namespace lockmere::desktop {
namespace {

using nlohmann::json;

// One page call waiting for its answer. The answer may be produced on any thread; it is
// delivered, and the WebKit objects are released, on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    run_on_main_thread([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // Main thread only.
  void send(const std::string& envelope) const {
    JSCValue* value = jsc_value_new_string(context_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

using Reply = std::shared_ptr<const PendingReply>;

// Settles a call from any thread.
void settle(const Reply& reply, Result<nlohmann::ordered_json> outcome) {
  std::string envelope = outcome ? reply_ok(*outcome) : reply_error(outcome.error());
  run_on_main_thread([reply, envelope = std::move(envelope)] { reply->send(envelope); });
}

class Bridge {
 public:
  explicit Bridge(BridgeSetup setup) : setup_(std::move(setup)) {}

  // Wipes the message, which may hold a password.
  void handle(std::string& message, const Reply& reply) const {
    const char* uri = webkit_web_view_get_uri(setup_.view);
    auto request =
        parse_bridge_message(message, uri == nullptr ? "" : uri, shell::is_secret_argument);
    if (!request) return settle(reply, fail(std::move(request.error())));
    std::visit([&](auto& call) { run(call, reply); }, *request);
  }

 private:
  void run(InvokeRequest& call, const Reply& reply) const {
#ifdef LOCKMERE_AUTOMATION
    if (setup_.automation &&
        run_automation_command(call.name, call.args, setup_.app,
                               [reply](Result<nlohmann::ordered_json> outcome) {
                                 settle(reply, std::move(outcome));
                               })) {
      return;
    }
#endif
    const bool handled = shell::dispatch(
        call.name, std::move(call.args), setup_.app,
        [reply](Result<nlohmann::ordered_json> outcome) { settle(reply, std::move(outcome)); });
    if (!handled) settle(reply, fail(shell::unknown_command_error(call.name)));
  }

  void run(OpenDialogRequest& call, const Reply& reply) const {
    show_open_dialog(setup_.window, call, *last_folder_, remembering(reply));
  }

  void run(SaveDialogRequest& call, const Reply& reply) const {
    show_save_dialog(setup_.window, call, *last_folder_, remembering(reply));
  }

  void run(OpenedPathsRequest&, const Reply& reply) const {
    settle(reply, nlohmann::ordered_json(setup_.opened->take()));
  }

  // Settles a dialog call and keeps the folder the user chose from for the next dialog.
  DialogAnswer remembering(const Reply& reply) const {
    return [reply, last_folder = last_folder_](json answer) {
      if (std::string folder = folder_of_answer(answer); !folder.empty()) *last_folder = folder;
      settle(reply, answer);
    };
  }

  void run(MessageRequest& call, const Reply& reply) const {
    show_message_box(setup_.window, call, [reply](json answer) { settle(reply, answer); });
  }

  void run(VersionRequest&, const Reply& reply) const {
    settle(reply, json(std::string(config::kVersion)));
  }

  void run(ClipboardRequest& call, const Reply& reply) const {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return settle(reply, fail("The clipboard is not available"));
    const std::string_view text = call.text.view();
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // The clipboard keeps its own copy; this one is done with.
    call.text.wipe();
    // Leaves the text with the clipboard manager, if any, so it survives this program.
    gtk_clipboard_store(clipboard);
    settle(reply, json(nullptr));
  }

  BridgeSetup setup_;
  // Dialogs answer on the main thread, the only thread that reads or writes this.
  std::shared_ptr<std::string> last_folder_ = std::make_shared<std::string>();
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* bridge = static_cast<const Bridge*>(data);
  auto pending = std::make_shared<const PendingReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    settle(pending, fail("Malformed bridge message: not valid JSON"));
    return TRUE;
  }
  // The message may hold a password: the copy made here is wiped before it is freed.
  char* text = jsc_value_to_string(value);
  std::string message(text);
  OPENSSL_cleanse(text, std::strlen(text));
  g_free(text);
  bridge->handle(message, pending);
  wipe_string(message);
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, BridgeSetup setup) {
  // The bridge is used until the process ends; it is never freed.
  auto* bridge = new Bridge(std::move(setup));
  const std::string handler(kMessageHandler);
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         nullptr);

  const std::string script(bridge_script());
  const gchar* const allowed[] = {"app://localhost/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
}

}  // namespace lockmere::desktop
