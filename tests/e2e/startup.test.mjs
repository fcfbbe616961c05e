// Start-up when the application data folder cannot be created: the window still comes
// up and works, the web view keeps its storage in memory, and the logs report the
// folder's failure (reading) or swallow it (writing).
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

describe('start-up without a data folder', () => {
  let app;
  before(async () => {
    app = await startApp({
      // XDG_DATA_HOME is a plain file, so no folder can be made below it.
      prepare: (root) => {
        rmSync(join(root, 'data'), { recursive: true });
        writeFileSync(join(root, 'data'), 'not a folder');
      },
    });
  });
  after(async () => {
    await app?.stop();
  });

  test('the window shows the page, and the logs say why they cannot be read', async () => {
    assert.equal(await app.textOf('mode'), '');
    assert.equal(await app.execute(`return document.querySelector('h1')?.textContent.includes('Lockmere');`), true);
    assert.deepEqual(await app.invoke('get_log'), { err: 'Not a directory (os error 20)' });
    assert.deepEqual(await app.invoke('log_failure', { operation: 'encryption', error: 'x' }), { ok: null });
    // Local storage still works for this run.
    assert.equal(await app.execute(
      `localStorage.setItem('probe', '1'); return localStorage.getItem('probe');`), '1');
    app.captureScreen('startup-01-no-data-folder');
  });
});
