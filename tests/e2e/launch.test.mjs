// Opening files from the desktop: `lockmere FILE` starts with the file selected, and a
// second launch hands its files to the window already open instead of opening another.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { paths, startApp } from './harness.mjs';

describe('launching with files', () => {
  let app;
  let first;

  before(async () => {
    app = await startApp({
      prepare: (root) => {
        mkdirSync(join(root, 'home', 'Inbox'), { recursive: true });
        first = join(root, 'home', 'Inbox', 'first report.lmsecure');
        writeFileSync(first, 'age-encryption.org/v1\n');
      },
      args: () => [first],
    });
  });
  after(async () => {
    await app?.stop();
  });

  const listed = () =>
    app.execute(`return [...document.querySelectorAll('#selected-list li')].map((li) => li.textContent);`);

  test('the file given at launch is selected as if dropped', async () => {
    await app.waitFor(async () => (await listed()).length > 0, 'the opened file');
    assert.deepEqual(await listed(), [first]);
    assert.equal(await app.valueOf('file'), first);
    assert.equal(await app.textOf('status'), 'Added 1 item(s).');
    assert.equal(await app.textOf('mode'), 'Mode: .lmsecure file selected - choose Encrypt or Decrypt');
    app.captureScreen('launch-01-file-selected');
  });

  test('a second launch hands its files to the open window and ends', async () => {
    const second = join(app.home, 'Inbox', 'second.txt');
    const third = join(app.home, 'Inbox', 'third.txt');
    writeFileSync(second, '2');
    writeFileSync(third, '3');
    const started = Date.now();
    app.run(paths.binary, [second, third]);
    assert.ok(Date.now() - started < 20000);
    await app.waitFor(async () => (await listed()).length === 3, 'the handed-over files');
    assert.deepEqual(await listed(), [first, second, third]);
    assert.equal(await app.textOf('status'), 'Added 2 item(s).');
    const windows = app.xdotool('search', '--onlyvisible', '--name', '^lockmere$').trim().split('\n');
    assert.equal(windows.length, 1);
    app.captureScreen('launch-02-second-launch');
  });
});
