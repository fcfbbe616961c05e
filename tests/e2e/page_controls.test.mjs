// The page's controls in the real window: files dropped anywhere on the
// window join the selection, and every control is reachable by keyboard
// with a visible focus ring.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

const TAB = '\uE004';

describe('page controls', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
  });


  test('dropped files join the selection once, with the drop flash', async () => {
    const folder = join(app.home, 'Drop here');
    mkdirSync(folder, { recursive: true });
    const files = [join(folder, 'one.txt'), join(folder, 'Zwei ü.lmsecure')];
    for (const file of files) writeFileSync(file, 'x');

    await app.dropFiles(files);
    await app.waitFor(async () => (await app.textOf('status')) === 'Added 2 item(s).', 'the drop message');
    const state = await app.execute(`return {
      items: [...document.querySelectorAll('#selected-list li')].map((li) => li.textContent),
      boxShown: !document.getElementById('selected-list-wrapper').hidden,
      field: document.getElementById('file').value,
      mode: document.getElementById('mode').textContent,
      encrypt: !document.getElementById('encrypt').disabled,
      decrypt: !document.getElementById('decrypt').disabled,
      active: document.getElementById('drop-zone').classList.contains('drop-zone-active'),
    };`);
    assert.deepEqual(state, {
      items: files,
      boxShown: true,
      field: '2 items selected',
      mode: 'Mode: Encrypt selected file / folder',
      encrypt: true,
      decrypt: false,
      active: false,
    });
    app.captureScreen('page-08-dropped');

    // The same files again: counted, not added twice.
    await app.execute(`document.getElementById('status').textContent = '';`);
    await app.dropFiles(files);
    await app.waitFor(async () => (await app.textOf('status')) === 'Added 2 item(s).', 'the second drop message');
    assert.equal(
      await app.execute(`return document.querySelectorAll('#selected-list li').length;`),
      2,
    );
    // The flash ends by itself once its animation has run.
    await app.waitFor(
      () => app.execute(`return !document.getElementById('drop-zone').classList.contains('drop-zone-received');`),
      'the flash to end',
      5000,
    );
  });

  test('a drag that passes over the window and leaves, before its files arrive, leaves no highlight', async () => {
    const file = join(app.home, 'Drop here', 'passing.txt');
    mkdirSync(join(app.home, 'Drop here'), { recursive: true });
    writeFileSync(file, 'x');
    await app.execute(`document.getElementById('status').textContent = 'before';`);
    await app.record('drag-enter');
    await app.record('drag-leave');
    await app.dropFiles([file], { away: true, lateData: true });
    // The held-back files reach the window as the helper ends; give them time to arrive.
    await new Promise((done) => setTimeout(done, 1000));
    app.captureScreen('page-09-drag-passed-by');
    assert.equal(
      await app.execute(`return document.getElementById('drop-zone').className;`),
      'drop-zone',
    );
    const entered = (await app.events('drag-enter')).length;
    assert.equal((await app.events('drag-leave')).length, entered);
    assert.equal(await app.textOf('status'), 'before');
  });

  test('Tab walks the controls in order with a visible focus ring', async () => {
    await app.type(await app.byId('file'), TAB);
    const visited = [];
    for (let i = 0; i < 16; i++) {
      const focused = await app.execute(`
        const el = document.activeElement;
        const style = getComputedStyle(el);
        return { id: el.id, outline: style.outlineStyle, width: parseFloat(style.outlineWidth) };`);
      visited.push(focused.id);
      assert.equal(focused.outline, 'solid', `no focus ring on #${focused.id}`);
      assert.ok(focused.width >= 2, `thin focus ring on #${focused.id}`);
      await app.type(await app.byId(focused.id), TAB);
    }
    const expectedOrder = [
      'choose-file', 'choose-folder', 'clear-selection', 'selected-list', 'password',
      'toggle-password', 'password-confirm', 'toggle-password-confirm', 'generate-password',
      'copy-password', 'encrypt', 'view-log', 'view-diagnostics', 'export-diagnostics',
      'clear-log',
    ];
    assert.deepEqual(visited.slice(0, expectedOrder.length), expectedOrder);
  });
});
