/*
 * Holds the JavaScript that gives a page its bridge object, joined from two halves. A transport
 * half opens a function and defines `post`; the shared half uses `post` for calls, keeps the event
 * listeners and closes the function. Neither half is a complete script alone, and the transport
 * must come first.
 */
#include "desktop/bridge_script.hpp"

#include <string>

namespace lockmere::desktop {
namespace {

// Each transport defines `post(text)`, a promise of the reply's text. Everything the
// object needs is captured now, before the page's scripts run, so that a page script that
// replaces JSON, the message handler or the web view's functions cannot redirect calls.
constexpr std::string_view kWebKitTransport = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.lockmere;
  const post = handler.postMessage.bind(handler);
)JS";

// Frames get the script too, but only the top document's messages reach the shell.
constexpr std::string_view kWebView2Transport = R"JS((() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top) return;
  const postMessage = webview.postMessage.bind(webview);
  const waiting = new Map();
  let lastCall = 0;
  webview.addEventListener('message', (event) => {
    const text = event.data;
    if (typeof text !== 'string') return;
    const newline = text.indexOf('\n');
    if (newline < 1) return;
    const id = Number(text.slice(0, newline));
    const settle = waiting.get(id);
    if (!settle) return;
    waiting.delete(id);
    settle(text.slice(newline + 1));
  });
  const post = (message) => new Promise((resolve) => {
    lastCall += 1;
    waiting.set(lastCall, resolve);
    postMessage(lastCall + '\n' + message);
  });
)JS";

// An envelope with "err" makes `call` throw that text, which rejects the page's promise. `deliver`
// loops over a copy of the listeners, so a handler may unregister itself meanwhile, and one that
// throws is logged without stopping the rest. `listen` wraps each handler in a new function: the
// same handler registered twice runs twice, and each returned function removes only its own
// registration.
constexpr std::string_view kBridgeObject = R"JS(
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const hasOwn = Object.prototype.hasOwnProperty;
  const listeners = new Map();

  const call = async (message) => {
    const envelope = parse(await post(stringify(message)));
    if (hasOwn.call(envelope, 'err')) throw envelope.err;
    return envelope.ok;
  };

  const deliver = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, '__lockmereDeliver', { value: deliver });

  const bridge = {
    invoke: (name, args) => call({ op: 'invoke', name, args: args ?? {} }),
    listen: async (event, handler) => {
      if (typeof handler !== 'function') throw 'listen needs a handler function';
      const entry = (payload) => handler(payload);
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(entry);
      return () => { listeners.get(event)?.delete(entry); };
    },
    openDialog: (options) => call({ op: 'openDialog', options: options ?? {} }),
    saveDialog: (options) => call({ op: 'saveDialog', options: options ?? {} }),
    message: (text, options) => call({ op: 'message', text: String(text), options: options ?? {} })
        .then(() => undefined),
    getVersion: () => call({ op: 'getVersion' }),
    writeClipboard: (text) => call({ op: 'writeClipboard', text: String(text) })
        .then(() => undefined),
    takeOpenedPaths: () => call({ op: 'takeOpenedPaths' }),
  };
  Object.defineProperty(window, 'lockmereBridge', { value: Object.freeze(bridge), enumerable: true });
})();
)JS";

}  // namespace

std::string_view bridge_script(BridgeTransport transport) {
  // Built once, on the first call, and never changed afterwards, so the returned view stays valid
  // until the program's statics are destroyed.
  static const std::string webkit = std::string(kWebKitTransport) + std::string(kBridgeObject);
  // This transport numbers its calls. The third posts "3", a newline and the message, and its
  // reply must start with "3" and a newline to settle that promise; a reply with a number nobody
  // waits for is dropped.
  static const std::string web_view2 =
      std::string(kWebView2Transport) + std::string(kBridgeObject);
  return transport == BridgeTransport::webkit ? webkit : web_view2;
}

}  // namespace lockmere::desktop
