// The window as part of the desktop: the native save and folder dialogs decide where
// outputs go (and cancelling them stops the flow), and a finished output can be shown in
// the file manager.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

const PASSWORD = 'Quiet-Harbour-Lantern-2024!';

describe('desktop integration', () => {
  let app;
  let work;

  before(async () => {
    app = await startApp();
    work = join(app.home, 'Papers');
    mkdirSync(work, { recursive: true });
  });
  after(async () => {
    await app?.stop();
  });

  test('Encrypt saves where the save dialog says, and cancelling it stops', async () => {
    const input = join(work, 'letter.txt');
    writeFileSync(input, 'Dear lake,\n');

    await app.fillForm(input, PASSWORD);
    await app.press('encrypt');
    await app.cancelFileDialog('Save encrypted file');
    await app.waitForStatus((text) => text === 'Encryption cancelled.', 'the cancel message');
    assert.deepEqual(readdirSync(work), ['letter.txt']);

    const vault = join(app.home, 'Vault');
    mkdirSync(vault);
    const chosen = join(vault, 'kept elsewhere.lmsecure');
    await app.press('encrypt');
    await app.answerFileDialog('Save encrypted file', chosen);
    const done = await app.waitForStatus((text) => /^(Encrypted|Error):/.test(text), 'the encryption');
    assert.equal(done, `Encrypted: ${chosen}`);
    assert.ok(readFileSync(chosen).subarray(0, 22).toString() === 'age-encryption.org/v1\n');
    assert.deepEqual(readdirSync(work), ['letter.txt']);
    app.captureScreen('desktop-01-encrypted-where-told');
  });

  test('Decrypt restores into the chosen folder, and cancelling the folder dialog stops', async () => {
    const container = join(app.home, 'Vault', 'kept elsewhere.lmsecure');
    const destination = join(app.home, 'Restored here');
    mkdirSync(destination);

    await app.fillForm(container, PASSWORD, { confirm: false });
    await app.press('decrypt');
    await app.cancelFileDialog('Choose restore destination');
    await app.waitForStatus((text) => text === 'Decryption cancelled.', 'the cancel message');
    assert.deepEqual(readdirSync(destination), []);

    await app.typeInto('password', PASSWORD);
    await app.press('decrypt');
    await app.answerFileDialog('Choose restore destination', destination, { folder: true });
    const done = await app.waitForStatus((text) => /^(Decrypted|Error):/.test(text), 'the decryption');
    assert.match(done, /^Decrypted: /);
    const restored = done.replace(/^Decrypted: /, '');
    assert.equal(join(restored, '..'), destination);
    assert.equal(readFileSync(join(restored, 'letter.txt'), 'utf8'), 'Dear lake,\n');
  });

  test('"Show in folder" asks the file manager to show the output', async () => {
    const fileManager = await app.startFileManager();
    const input = join(work, 'receipt.txt');
    writeFileSync(input, 'paid\n');
    await app.fillForm(input, PASSWORD);
    await app.press('encrypt');
    await app.answerFileDialog('Save encrypted file', join(work, 'receipt.lmsecure'));
    await app.waitForStatus((text) => text.startsWith('Encrypted: '), 'the encryption');
    const output = join(work, 'receipt.lmsecure');
    assert.ok(existsSync(output));

    const button = await app.find('#status-actions button');
    assert.equal(await app.text(button), 'Show in folder');
    // A real button: reachable with the keyboard.
    assert.equal(await app.execute(
      `const b = document.querySelector('#status-actions button'); b.focus();
       return document.activeElement === b && b.tabIndex === 0;`), true);
    app.captureScreen('desktop-02-show-in-folder-offered');
    await app.click(button);
    const calls = await app.waitFor(() => {
      const recorded = fileManager.calls();
      return recorded.length > 0 ? recorded : null;
    }, 'the file manager call', 10000);
    assert.deepEqual(calls, [`ShowItems ${pathToFileURL(output).href} startup=`]);
    assert.equal(await app.statusText(), `Encrypted: ${output}`);
  });
});
