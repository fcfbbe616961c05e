#include "desktop/bridge_script.hpp"

namespace lockmere::desktop {

std::string_view bridge_script() {
  // Everything the object needs is captured now, before the page's scripts run, so that
  // a page script that replaces JSON or the message handler cannot redirect calls.
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.lockmere;
  const post = handler.postMessage.bind(handler);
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
  return kScript;
}

}  // namespace lockmere::desktop
