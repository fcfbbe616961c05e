// The bridge script over each transport, run in Node against a stand-in of the web view's
// messaging: calls are posted as the shell expects them, replies settle the right call,
// errors reject with the exact text, and stray or foreign messages change nothing.
// Usage: node bridge_script_test.mjs <bridge_script.cpp>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.argv[2], 'utf8');
const part = (name) => {
  const start = source.indexOf(`constexpr std::string_view ${name} = R"JS(`);
  assert.ok(start >= 0, `${name} is in the source`);
  const body = source.slice(source.indexOf('R"JS(', start) + 5);
  return body.slice(0, body.indexOf(')JS"'));
};
const object = part('kBridgeObject');

// A window whose chrome.webview records what is posted and lets the test answer.
function webView2Window({ top = true } = {}) {
  const posted = [];
  const listeners = [];
  const window = {
    chrome: {
      webview: {
        postMessage: (text) => posted.push(text),
        addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
      },
    },
  };
  window.top = top ? window : {};
  const context = vm.createContext({ window, JSON, Object, Map, Set, Promise, Number, String, console });
  vm.runInContext(part('kWebView2Transport') + object, context);
  const answer = (data) => listeners.forEach((listener) => listener({ data }));
  return { window, posted, answer };
}

async function run() {
  {
    const { window, posted, answer } = webView2Window();
    const bridge = window.lockmereBridge;
    assert.ok(Object.isFrozen(bridge));
    const first = bridge.invoke('get_log');
    const second = bridge.invoke('encrypt_file', { inputPaths: ['C:\\a'], password: 'p\nw' });
    assert.equal(posted.length, 2);
    const [id1, text1] = [posted[0].slice(0, posted[0].indexOf('\n')), posted[0].slice(posted[0].indexOf('\n') + 1)];
    assert.deepEqual(JSON.parse(text1), { op: 'invoke', name: 'get_log', args: {} });
    const id2 = posted[1].slice(0, posted[1].indexOf('\n'));
    assert.notEqual(id1, id2);
    assert.deepEqual(JSON.parse(posted[1].slice(posted[1].indexOf('\n') + 1)).args.password, 'p\nw');
    // Answers arrive in any order; stray and malformed ones are ignored.
    answer({ not: 'text' });
    answer('no number');
    answer('999\n{"ok":1}');
    answer(`${id2}\n{"err":"Wrong password"}`);
    await assert.rejects(second, (reason) => reason === 'Wrong password');
    answer(`${id1}\n{"ok":"the log"}`);
    assert.equal(await first, 'the log');
    // A second answer for a settled call changes nothing.
    answer(`${id1}\n{"ok":"again"}`);
    const version = bridge.getVersion();
    answer(`${posted[2].slice(0, posted[2].indexOf('\n'))}\n{"ok":"1.0.2"}`);
    assert.equal(await version, '1.0.2');
  }
  {
    // A frame gets no bridge: only the top document talks to the shell.
    const { window, posted } = webView2Window({ top: false });
    assert.equal(window.lockmereBridge, undefined);
    assert.equal(posted.length, 0);
  }
  {
    // Events reach the page's listeners through the same delivery function on both shells.
    const { window } = webView2Window();
    const seen = [];
    const unlisten = await window.lockmereBridge.listen('operation-progress', (p) => seen.push(p));
    window.__lockmereDeliver('operation-progress', { percent: 5 });
    unlisten();
    window.__lockmereDeliver('operation-progress', { percent: 6 });
    assert.deepEqual(seen, [{ percent: 5 }]);
  }
  {
    // WebKit's transport: the handler's reply is the promise's value.
    const posted = [];
    const window = {
      webkit: { messageHandlers: { lockmere: { postMessage: async (text) => { posted.push(text); return '{"err":"nope"}'; } } } },
    };
    vm.runInContext(part('kWebKitTransport') + object,
      vm.createContext({ window, JSON, Object, Map, Set, Promise, Number, String, console }));
    await assert.rejects(window.lockmereBridge.invoke('clear_log'), (reason) => reason === 'nope');
    assert.deepEqual(JSON.parse(posted[0]), { op: 'invoke', name: 'clear_log', args: {} });
  }
  console.log('bridge script: both transports behave');
}

run().catch((error) => { console.error(error); process.exit(1); });
