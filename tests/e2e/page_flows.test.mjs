// The page as a user drives it in the real window: choosing by typing a path,
// generating and copying a password, encrypting, decrypting, a wrong password,
// the user log and the preflight question for a large selection.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

const WRONG_PASSWORD_ERROR = 'Error: Wrong password or the encrypted file is damaged.';

describe('page flows', () => {
  let app;
  let work;

  before(async () => {
    app = await startApp();
    work = join(app.home, 'Documents');
    mkdirSync(work, { recursive: true });
  });
  after(async () => {
    await app?.stop();
  });

  // Screenshots of the whole test display (the window and any native dialog
  // over it) go to the build folder as test artefacts.
  const shot = (name) => app.captureScreen(name);

  // Recursive listing of a folder as {relative path: contents}.
  function snapshot(folder, prefix = '') {
    const files = {};
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const relative = join(prefix, entry.name);
      if (entry.isDirectory()) Object.assign(files, snapshot(join(folder, entry.name), relative));
      else files[relative] = readFileSync(join(folder, entry.name)).toString('base64');
    }
    return files;
  }

  test('encrypt with a generated password, decrypt, fail with a wrong one, read and clear the log', async () => {
    const album = join(work, 'Album');
    mkdirSync(join(album, 'raw'), { recursive: true });
    writeFileSync(join(album, 'notes.txt'), 'first light over the lake\n');
    writeFileSync(join(album, 'raw', 'frame.bin'), randomBytes(300_000));
    const original = snapshot(album);

    // Typing a path selects it for encryption.
    await app.typeInto('file', album);
    assert.equal(await app.textOf('mode'), 'Mode: Encrypt selected file / folder');
    assert.equal(await app.enabled(await app.byId('encrypt')), true);
    assert.equal(await app.enabled(await app.byId('decrypt')), false);

    await app.press('generate-password');
    const password = await app.valueOf('password');
    assert.equal(password.length, 24);
    assert.equal(await app.valueOf('password-confirm'), password);
    assert.equal(await app.textOf('password-strength'), 'Password strength: Strong');
    await app.press('copy-password');
    await app.waitForStatus((text) => text === 'Password copied to clipboard.', 'the copy message', 10000);
    shot('page-01-password-generated');

    await app.record('operation-progress');
    await app.press('encrypt');
    // The save dialog proposes the folder's own name beside it; Enter accepts that.
    await app.keysTo(await app.waitForWindow('Save encrypted file'), { key: 'Return' });
    const overlayShown = await app
      .waitFor(() => app.execute(`return !document.getElementById('working-overlay').hidden;`), 'the overlay', 5000)
      .catch(() => false);
    if (overlayShown) shot('page-02-working-overlay');
    const encrypted = (await app.waitForStatus((text) => /^(Encrypted|Error):/.test(text), 'the encryption'))
      .replace(/^Encrypted: /, '').replace(/ Verify it now$/, '');
    assert.ok(existsSync(encrypted), `${encrypted} is not on disk (status: ${await app.statusText()})`);
    assert.match(encrypted, /Album\.lmsecure$/);
    assert.equal(await app.valueOf('file'), '');
    // Both password fields are emptied, even with a verify offered next.
    assert.equal(await app.valueOf('password'), '');
    assert.equal(await app.valueOf('password-confirm'), '');
    // The progress line follows the back end's events; the last one is 100 %.
    const progress = await app.events('operation-progress');
    assert.ok(progress.length > 0, 'no progress events arrived during the encryption');
    assert.match(await app.textOf('progress-text'), /^Encrypting: 100\.0% \(/);
    assert.equal(await app.valueOf('progress-bar'), 100);
    assert.equal(await app.execute(`return document.getElementById('working-overlay').hidden;`), true);
    shot('page-03-encrypted');

    // "Verify it now" names the new container for decrypting and asks for the
    // password again; Enter in the password field then verifies it, reading it
    // whole and writing nothing next to it.
    const folderBefore = snapshot(work);
    await app.press('verify-new');
    await app.waitForStatus((text) => text.startsWith('Enter the password again'), 'the password question', 10000);
    assert.equal(await app.statusText(), `Enter the password again to verify ${encrypted}, then press Verify.`);
    assert.equal(await app.valueOf('file'), encrypted);
    assert.equal(await app.textOf('mode'), 'Mode: .lmsecure file selected - choose Encrypt or Decrypt');
    assert.equal(await app.execute('return document.activeElement.id;'), 'password');
    assert.equal(await app.valueOf('password'), '');
    shot('page-03a-verify-asks-password');
    await app.type(await app.byId('password'), `${password}\uE007`);
    const verified = await app.waitForStatus((text) => /^(Verified|Error):/.test(text), 'the verification');
    assert.equal(verified, 'Verified: 2 files in 2 folders, 293 KB. It restores on this computer.');
    assert.deepEqual(snapshot(work), folderBefore);
    assert.equal(await app.textOf('log-context'), `Contents of ${encrypted}:`);
    const listing = await app.textOf('log-output');
    assert.match(listing, /^Album\/  folder  \d{4}-\d\d-\d\d \d\d:\d\d$/m);
    assert.match(listing, /^Album\/raw\/frame\.bin  293 KB  /m);
    assert.match(listing, /^Album\/notes\.txt  26 B  /m);
    assert.equal(await app.valueOf('password'), '');
    shot('page-03b-verified');

    // Decrypt it again with the same password.
    await app.typeInto('file', encrypted);
    assert.equal(await app.textOf('mode'), 'Mode: .lmsecure file selected - choose Encrypt or Decrypt');
    await app.typeInto('password', password);
    await app.press('decrypt');
    await app.answerFileDialog('Choose restore destination', work, { folder: true });
    const restoredStatus = await app.waitForStatus((text) => /^(Decrypted|Error):/.test(text), 'the decryption');
    assert.match(restoredStatus, /^Decrypted: /);
    const restored = restoredStatus.replace(/^Decrypted: /, '');
    assert.ok(existsSync(restored), `${restored} is not on disk`);
    const restoredAlbum = existsSync(join(restored, 'Album')) ? join(restored, 'Album') : restored;
    assert.deepEqual(snapshot(restoredAlbum), original);
    shot('page-04-decrypted');

    // A wrong password is reported and recorded in the user log in red.
    await app.fillForm(encrypted, 'NotThePassword-1234567890', { confirm: false });
    await app.press('decrypt');
    await app.answerFileDialog('Choose restore destination', work, { folder: true });
    await app.waitForStatus((text) => text.startsWith('Error:'), 'the decryption error');
    assert.equal(await app.statusText(), WRONG_PASSWORD_ERROR);
    assert.equal(
      await app.execute(`return document.getElementById('status').className;`),
      'status status-error',
    );

    await app.press('view-log');
    await app.waitFor(() => app.execute(`return !document.getElementById('log-output').hidden;`), 'the log viewer');
    const failed = await app.execute(`
      const spans = [...document.querySelectorAll('#log-output span.log-entry-failed')];
      return spans.map((span) => ({ text: span.textContent, color: getComputedStyle(span).color,
                                    weight: getComputedStyle(span).fontWeight }));`);
    assert.equal(failed.length, 1, JSON.stringify(failed));
    assert.match(failed[0].text, / — FAILED /);
    assert.match(failed[0].text, /Wrong password or the encrypted file is damaged\./);
    const [r, g, b] = failed[0].color.match(/\d+/g).map(Number);
    assert.ok(r > 150 && g < 110 && b < 110, `failed entry colour ${failed[0].color}`);
    assert.ok(Number(failed[0].weight) >= 600);
    const otherSpans = await app.execute(
      `return document.querySelectorAll('#log-output span:not(.log-entry-failed)').length;`);
    assert.ok(otherSpans >= 2, 'the successful entries are shown unmarked');
    assert.equal(await app.text(await app.byId('view-log')), 'Hide User Log');
    shot('page-05-user-log-with-failure');

    await app.press('clear-log');
    await app.waitForStatus((text) => text === 'User log cleared. Diagnostics were not cleared.', 'the clear message');
    assert.equal(await app.textOf('log-output'), 'User log cleared. Diagnostics were not cleared.');
    assert.deepEqual(await app.invoke('get_log'), { ok: 'No logs yet.' });
    shot('page-06-log-cleared');
  });

  test('a selection of 5,000 files asks before encrypting and can be declined', async () => {
    const many = join(work, 'Many');
    mkdirSync(many);
    for (let i = 0; i < 5000; i++) writeFileSync(join(many, `item-${i}.txt`), `${i}`);

    const password = 'Lake-Shore-Morning-2024!x';
    await app.fillForm(many, password);
    await app.press('encrypt');

    const question = await app.waitFor(
      () => app.alertText().catch(() => null),
      'the preflight question',
      60000,
    );
    assert.equal(
      question,
      [
        'This is a larger or more complex selection than usual.',
        '',
        '1 selected item(s), 5000 file(s), 1 folder(s), 18 KB, 1 level(s) deep',
        '',
        'Selection contains 5000 files. Many small files can be slower than one large file.',
        '',
        'Continue encrypting?',
      ].join('\n'),
    );
    shot('page-07-preflight-question');
    await app.dismissAlert();
    await app.waitForStatus((text) => text === 'Encryption cancelled.', 'the cancelled message');
    assert.equal(await app.valueOf('password'), password);
    assert.equal(existsSync(join(work, 'Many.lmsecure')), false);
  });
});
