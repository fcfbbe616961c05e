// Messages a user sees and hears, and the keyboard around the working dialog,
// in the real window: every kind of message lies inside the window at the
// smallest and the default size, with and without a log open; a screen
// reader's listener on the accessibility bus hears each kind; Tab and
// Shift+Tab stay in the working dialog; after a wrong password the keyboard is
// back in the password field; the zoom keys scale the page.
import assert from 'node:assert/strict';
import { closeSync, mkdirSync, openSync, ftruncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { paths, startApp } from './harness.mjs';

const TAB = '\uE004';
const SHIFT = '\uE008';
const RELEASE_MODIFIERS = '\uE000';
const PASSWORD = 'Lake-Shore-Morning-2024!x';
const SIZES = [
  { width: 820, height: 620 },
  { width: 1040, height: 720 },
];

describe('messages and keyboard in the real window', () => {
  let app;
  let work;
  let notEncrypted;

  before(async () => {
    app = await startApp({ accessibility: true });
    work = join(app.home, 'Documents');
    mkdirSync(work, { recursive: true });
    // Named like an encrypted file, so Decrypt is offered, but not one: the
    // back end fails on it as on a wrong password.
    notEncrypted = join(work, 'holiday.lmsecure');
    writeFileSync(notEncrypted, 'age-encryption.org/v1\n-> scrypt c29tZXNhbHQ 18\nbroken\n');
  });
  after(async () => {
    await app?.stop();
  });

  const activeId = () => app.execute('return document.activeElement?.id ?? null;');

  async function resize({ width, height }) {
    await app.session.setWindowRect({ width, height });
    await app.waitFor(
      () => app.execute(`return innerWidth === ${width} && innerHeight === ${height};`),
      `a ${width}×${height} window`,
      10000,
    );
  }

  // Where the status line is, and whether it is what the user sees at its
  // middle (nothing painted over it).
  const statusPlacement = () =>
    app.execute(`
      const status = document.getElementById('status');
      const box = status.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return {
        top: box.top, bottom: box.bottom, left: box.left, right: box.right,
        width: innerWidth, height: innerHeight, onTop: status.contains(hit),
        tone: status.className, text: status.textContent,
      };`);

  async function assertInView(where) {
    // Wherever the page is scrolled to, the message stays in view.
    for (const scroll of [null, 0, 'end']) {
      if (scroll !== null) {
        await app.execute(
          `const page = document.querySelector('.page-scroller');
           page.scrollTop = ${scroll === 'end' ? 'page.scrollHeight' : 0};`,
        );
      }
      const box = await statusPlacement();
      const inside =
        box.top >= 0 && box.left >= 0 && box.bottom <= box.height && box.right <= box.width;
      assert.ok(inside && box.onTop, `${where}, scrolled ${scroll ?? 'as left'}: ${JSON.stringify(box)}`);
      assert.ok(box.bottom - box.top > 10, `${where}: the message has no height`);
    }
  }

  // One of each kind of message, each produced the way a user would.
  async function showEachKind(label) {
    const folder = join(work, 'two');
    mkdirSync(folder, { recursive: true });
    const files = [join(folder, 'a.txt'), join(folder, 'b.txt')];
    for (const file of files) writeFileSync(file, 'x');

    await app.dropFiles(files);
    await app.waitForStatus((text) => text === 'Added 2 item(s).', 'the drop message');
    await assertInView(`${label}: neutral`);
    await app.screenshot(`messages-${label}-neutral`);

    await app.press('generate-password');
    await app.waitForStatus((text) => text.startsWith('Secure password generated.'), 'the generated message');
    assert.match((await statusPlacement()).tone, /status-success/);
    await assertInView(`${label}: success`);
    await app.screenshot(`messages-${label}-success`);

    await app.fillForm(notEncrypted, 'NotThePassword-1234567890', { confirm: false });
    await app.press('decrypt');
    await app.answerFileDialog('Choose restore destination', work, { folder: true });
    await app.waitForStatus((text) => text.startsWith('Error:'), 'the decryption error');
    assert.match((await statusPlacement()).tone, /status-error/);
    await assertInView(`${label}: error`);
    // The keyboard is back where the user retries.
    assert.equal(await activeId(), 'password');
    await app.screenshot(`messages-${label}-error`);

    await app.press('clear-selection');
    await app.waitForStatus((text) => text === 'Selection cleared.', 'the cleared message');
  }

  for (const size of SIZES) {
    test(`every kind of message is in view at ${size.width}×${size.height}, with and without a log`, async () => {
      await resize(size);
      await showEachKind(`${size.width}x${size.height}`);

      await app.press('view-log');
      await app.waitFor(
        () => app.execute(`return !document.getElementById('log-output').hidden;`),
        'the log viewer',
      );
      await showEachKind(`${size.width}x${size.height}-log`);
      await app.press('view-log');
    });
  }

  test('a screen reader hears a success, a neutral message and an error', async () => {
    const listener = await app.listenToAccessibility();
    try {
      await app.press('clear-selection');
      await app.press('generate-password');
      await app.fillForm(notEncrypted, 'NotThePassword-1234567890', { confirm: false });
      await app.press('decrypt');
      await app.answerFileDialog('Choose restore destination', work, { folder: true });
      const error = await app.waitForStatus((text) => text.startsWith('Error:'), 'the decryption error');
      // Each message must come from the live region, with its politeness.
      const heard = [
        ['Selection cleared.', 'polite'],
        ['Secure password generated. Copy it and save it securely before encrypting.', 'polite'],
        [error, 'assertive'],
      ];
      await app
        .waitFor(() => {
          const events = listener.events();
          return heard.every(([message, live]) =>
            events.some((event) => event.live === live && event.texts.includes(message)));
        }, 'the messages on the accessibility bus', 10000)
        .catch(() => {
          const carrying = listener.events().filter((event) => event.texts.length > 0);
          writeFileSync(join(paths.output, 'messages-accessibility-events.json'),
            JSON.stringify(listener.events(), null, 1));
          assert.fail(`heard only: ${JSON.stringify(carrying.slice(-40))}`);
        });
    } finally {
      listener.stop();
    }
  });

  test('Tab and Shift+Tab stay in the working dialog, on its first control', async () => {
    await resize(SIZES[1]);
    // A large file keeps the dialog up while the keys are pressed; sparse, so
    // it costs no disk.
    const large = join(work, 'large.bin');
    const descriptor = openSync(large, 'w');
    ftruncateSync(descriptor, 1536 * 1024 * 1024);
    closeSync(descriptor);
    await app.fillForm(large, PASSWORD);
    await app.press('encrypt');
    // The save dialog proposes large.lmsecure beside the file; Enter accepts it.
    await app.keysTo(await app.waitForWindow('Save encrypted file'), { key: 'Return' });
    await app.waitFor(
      () => app.execute(`return !document.getElementById('working-overlay').hidden;`),
      'the working dialog',
      30000,
    );
    assert.equal(await activeId(), 'cancel-operation');
    // Every moment focus spends outside the dialog, even one the window hands
    // straight back.
    await app.execute(`
      const overlay = document.getElementById('working-overlay');
      window.__focusLeftDialog = [];
      document.addEventListener('focusout', (event) => {
        if (!overlay.hidden && !overlay.contains(event.relatedTarget)) {
          window.__focusLeftDialog.push(event.relatedTarget?.id || 'outside the page');
        }
      }, true);`);
    const visited = [];
    for (const keys of [TAB, `${SHIFT}${TAB}${RELEASE_MODIFIERS}`, TAB, `${SHIFT}${TAB}${RELEASE_MODIFIERS}`]) {
      const focused = await app.find(':focus');
      await app.type(focused, keys);
      visited.push(
        await app.execute(`
          const overlay = document.getElementById('working-overlay');
          if (overlay.hidden) return 'ended';
          // Focus that left the page for the window shows as a page without focus.
          if (!document.hasFocus()) return 'left the page';
          return overlay.contains(document.activeElement)
            ? document.activeElement.id || 'dialog' : document.activeElement.id || 'page';`),
      );
    }
    await app.screenshot('messages-working-dialog');
    const stillRunning = visited.filter((id) => id !== 'ended');
    assert.ok(stillRunning.length >= 2, `the operation ended too soon to test: ${visited}`);
    assert.deepEqual(stillRunning, stillRunning.map(() => 'cancel-operation'));
    assert.deepEqual(await app.execute('return window.__focusLeftDialog;'), []);
    await app.waitForStatus((text) => /^(Encrypted|Error):/.test(text), 'the encryption', 300000);
  });

  test('Control with plus, minus and 0 zooms the page', async () => {
    await resize(SIZES[1]);
    const width = () => app.execute('return innerWidth;');
    const window = app.windowGeometry();
    app.xdotool('windowfocus', '--sync', window.id);
    const key = async (combo) => {
      app.xdotool('key', '--clearmodifiers', combo);
      await new Promise((done) => setTimeout(done, 300));
      return width();
    };
    const normal = await width();
    const larger = await key('ctrl+plus');
    assert.ok(larger < normal, `zooming in: ${normal} → ${larger}`);
    await app.screenshot('messages-zoomed-in');
    assert.equal(await key('ctrl+0'), normal);
    const smaller = await key('ctrl+minus');
    assert.ok(smaller > normal, `zooming out: ${normal} → ${smaller}`);
    assert.equal(await key('ctrl+0'), normal);
  });
});
