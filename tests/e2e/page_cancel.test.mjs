// Stopping a long encryption in the real window: the Cancel button in the working dialog,
// then closing the window during another one. Either way nothing is left on disk.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { alive, startApp } from './harness.mjs';

const PASSWORD = 'Lake-Shore-Morning-2024!x';
// Sparse, so it costs no disk, but every byte is still read, archived and sealed: slow
// enough to be stopped half-way.
const BIG = 4 * 1024 ** 3;

async function startEncryptingABigFile() {
  const app = await startApp();
  const work = join(app.home, 'Documents');
  mkdirSync(work, { recursive: true });
  const big = join(work, 'Big.bin');
  writeFileSync(big, '');
  truncateSync(big, BIG);

  await app.fillForm(big, PASSWORD);
  await app.click(await app.byId('encrypt'));
  // The save dialog proposes Big.lmsecure beside the file; Enter accepts it.
  await app.keysTo(await app.waitForWindow('Save encrypted file'), { key: 'Return' });

  // Stopped only once the partial file is growing: the middle of the stream.
  await app.waitFor(
    () => {
      const partial = readdirSync(work).find((name) => name.endsWith('.lmsecure.partial'));
      return partial && statSync(join(work, partial)).size > 16 * 1024 ** 2 ? partial : null;
    },
    'the partial file to grow',
    60000,
  );
  return { app, work };
}

test('Cancel in the working dialog stops the encryption and removes the partial file', async () => {
  const { app, work } = await startEncryptingABigFile();
  try {
    app.captureScreen('cancel-01-working');
    await app.click(await app.byId('cancel-operation'));
    await app.waitFor(
      async () => (await app.textOf('status')) === 'Encryption cancelled.',
      'the cancelled message',
      30000,
    );
    app.captureScreen('cancel-02-cancelled');
    assert.deepEqual(readdirSync(work), ['Big.bin']);
    const log = (await app.invoke('get_log')).ok;
    assert.match(log, /Encryption of 1 item\(s\) cancelled after /);
    assert.doesNotMatch(log, /FAILED/);
    assert.equal(await app.execute(`return document.getElementById('working-overlay').hidden;`), true);
  } finally {
    await app.stop();
  }
});

test('closing the window during an encryption removes the partial file before the end', async () => {
  const { app, work } = await startEncryptingABigFile();
  try {
    const pid = app.appPid();
    app.closeWindow();
    await app.waitFor(() => !alive(pid), 'the process to end', 8000);
    assert.deepEqual(readdirSync(work), ['Big.bin']);
  } finally {
    await app.stop();
  }
});
