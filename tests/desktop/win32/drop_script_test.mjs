// The drop script the Windows shell runs in the page, run here on a stand-in window: which
// drags it reports, and what it posts on a drop. The script is read from the C++ source
// it is compiled from, so this is the text the program carries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.env.LOCKMERE_DROP_SCRIPT_SOURCE, 'utf8');
const script = source.match(/R"JS\(([\s\S]*?)\)JS"/)[1];

function pageWithScript({ objects = true } = {}) {
  const listeners = new Map();
  const delivered = [];
  const posted = [];
  const window = {
    addEventListener: (type, handler, capture) => {
      assert.equal(capture, true, `${type} is watched before the page sees it`);
      listeners.set(type, handler);
    },
    // Payloads made inside the script's context are copied out, to compare as plain values.
    __lockmereDeliver: (event, payload) => delivered.push([event, JSON.parse(JSON.stringify(payload))]),
    chrome: {
      webview: objects
        ? { postMessageWithAdditionalObjects(message, files) { posted.push([message, files]); } }
        : { postMessage() {} },
    },
  };
  window.window = window;
  vm.runInNewContext(script, window);
  const fire = (type, types = ['Files'], files = []) => {
    const event = {
      dataTransfer: { types, files, dropEffect: 'none' },
      defaultPrevented: false,
      preventDefault() { this.defaultPrevented = true; },
    };
    listeners.get(type)?.(event);
    return event;
  };
  return { fire, delivered, posted, listeners };
}

test('a drag of files is reported once on entering and once on leaving the window', () => {
  const page = pageWithScript();
  assert.equal(page.fire('dragenter').defaultPrevented, true);
  page.fire('dragenter'); // a child element
  page.fire('dragleave'); // back out of the child
  assert.deepEqual(page.delivered.map(([event]) => event), ['drag-enter']);
  page.fire('dragleave');
  assert.deepEqual(page.delivered, [['drag-enter', {}], ['drag-leave', {}]]);
});

test('a drop posts the drop message with the files and keeps the web view from opening them', () => {
  const page = pageWithScript();
  const files = [{ name: 'Zürich café ☕.lmsecure' }, { name: 'Ordner' }];
  page.fire('dragenter');
  assert.equal(page.fire('dragover').defaultPrevented, true);
  const drop = page.fire('drop', ['Files'], files);
  assert.equal(drop.defaultPrevented, true);
  assert.deepEqual(page.posted, [['{"op":"drop"}', files]]);
  // The next drag starts afresh.
  page.fire('dragenter');
  assert.deepEqual(page.delivered.map(([event]) => event), ['drag-enter', 'drag-enter']);
});

test('drags of text or links are left to the page', () => {
  const page = pageWithScript();
  assert.equal(page.fire('dragenter', ['text/plain']).defaultPrevented, false);
  assert.equal(page.fire('drop', ['text/uri-list']).defaultPrevented, false);
  assert.deepEqual(page.delivered, []);
  assert.deepEqual(page.posted, []);
});

test('a runtime that cannot attach files to messages gets no drop handling', () => {
  const page = pageWithScript({ objects: false });
  assert.equal(page.listeners.size, 0);
});
