import { afterEach, describe, expect, it, vi } from 'vitest';
import { normaliseLog } from '../src/logview.js';
import { preflightQuestion, progressTexts } from '../src/operations.js';
import { STRONG, click, settle, startTestPage, typeInto } from './fake-host.js';

const QUIET_PREFLIGHT = {
  input_count: 1, file_count: 1, folder_count: 0, empty_folder_count: 0,
  total_bytes: 1000, max_depth: 0, warnings: [],
};

const BUSY_PREFLIGHT = {
  input_count: 2, file_count: 5000, folder_count: 3, empty_folder_count: 1,
  total_bytes: 1536, max_depth: 2,
  warnings: ['Selection contains 5000 files. Many small files can be slower than one large file.'],
};

async function pageWithSelection({ paths = ['/home/ann/report.pdf'], password = STRONG, confirm = password, ...options } = {}) {
  const t = await startTestPage({
    ...options,
    commands: {
      get_selection_preflight: () => QUIET_PREFLIGHT,
      encrypt_file: () => '/home/ann/report.lmsecure',
      decrypt_file: () => '/home/ann/report_restored_07-Mar-2025_14-05-09hrs',
      get_log: () => '',
      ...options.commands,
    },
  });
  if (paths.length > 0) t.host.emit('drag-drop', { paths });
  typeInto(t.el('password'), password);
  typeInto(t.el('password-confirm'), confirm);
  return t;
}

const status = (t) => [t.el('status').className.replace('status status-', ''), t.el('status').textContent];

describe('encrypt flow', () => {
  it.each([
    ['encrypt', 'Encrypted: /home/ann/report.lmsecure', '/home/ann/report.lmsecure', ''],
    ['decrypt', 'Decrypted: /home/ann/report_restored_07-Mar-2025_14-05-09hrs',
      '/home/ann/report_restored_07-Mar-2025_14-05-09hrs', ''],
  ])('names what interrupted earlier runs left beside the output after a %s', async (flow, shown, output, offer) => {
    const leftovers = ['report.lmsecure.partial', 'report_restored_01-Mar-2025_10-00-00hrs.partial'];
    const t = await pageWithSelection({
      paths: flow === 'encrypt' ? ['/home/ann/report.pdf'] : ['/home/ann/report.lmsecure'],
      commands: { find_partial_leftovers: ({ path }) => (path === output ? leftovers : []) },
    });
    await t.page.operations[flow]();
    expect(status(t)).toEqual(['success', `${shown} Left over from an interrupted earlier run in the same folder (incomplete; remove when no longer needed): ${leftovers.join(', ')}.${offer}`]);
  });

  it('encrypts a quiet selection without questions and resets afterwards', async () => {
    const t = await pageWithSelection();
    await t.page.operations.encrypt();
    expect(t.host.questions).toEqual([]);
    const encryptCall = t.host.calls.find((c) => c.name === 'encrypt_file');
    expect(encryptCall.args).toEqual({
      inputPaths: ['/home/ann/report.pdf'], password: STRONG, outputPath: null });
    expect(t.host.commandNames()).not.toContain('saveDialog');
    expect(status(t)).toEqual(['success', 'Encrypted: /home/ann/report.lmsecure']);
    expect(t.el('file').value).toBe('');
    expect(t.el('selected-list-wrapper').hidden).toBe(true);
    // Both fields are emptied, even when a verify is offered next.
    expect(t.el('password').value).toBe('');
    expect(t.el('password-confirm').value).toBe('');
    expect(t.el('working-overlay').hidden).toBe(true);
    expect(t.el('progress-wrapper').hidden).toBe(true);
    expect([t.el('encrypt').disabled, t.el('decrypt').disabled]).toEqual([true, true]);
    expect(t.host.calls.at(-1).name).toBe('set_password_screen_capture_protection');
  });

  it('offers "Show in folder" after success until the next message', async () => {
    const t = await pageWithSelection({
      commands: { show_in_folder: () => Promise.reject('No such file or directory (os error 2)') },
    });
    await t.page.operations.encrypt();
    const actions = t.el('status-actions');
    expect(actions.hidden).toBe(false);
    const offered = [...actions.querySelectorAll('button')];
    // An encryption also offers to verify the new container.
    expect(offered.map((b) => [b.type, b.textContent])).toEqual([
      ['button', 'Show in folder'],
      ['button', 'Verify it now'],
    ]);
    click(offered[0]);
    await settle();
    expect(t.host.calls.filter((c) => c.name === 'show_in_folder').map((c) => c.args)).toEqual([
      { path: '/home/ann/report.lmsecure' }]);
    // A failure replaces the message, and the button goes with it.
    expect(status(t)).toEqual(['error', 'Error opening the folder: No such file or directory (os error 2)']);
    expect(actions.hidden).toBe(true);
    expect(actions.children).toHaveLength(0);
  });

  it.each([
    ['mismatched confirmation', { confirm: STRONG + 'x' }, [], ['error', 'Error: Passwords do not match.']],
    ['a weak password', { password: 'short' }, [],
      ['error', 'Cannot encrypt yet: Password must be at least 24 characters long. Encryption requires a strong password.']],
    ['a declined white-space question', { password: `${STRONG} pad`, answers: [false] },
      ['This password contains a space'],
      ['neutral', 'Encryption cancelled. Please check the password and try again.']],
    ['a declined double-encryption question', { paths: ['/x/a.lmsecure', '/x/B.LMSECURE'], answers: [false] },
      ['This selection already ends in .lmsecure. Encrypting it again may make recovery confusing. Continue?'],
      ['neutral', 'Encryption cancelled.']],
    ['a failing preflight', { commands: { get_selection_preflight: () => Promise.reject('Input path does not exist: /gone') } },
      [], ['error', 'Cannot encrypt yet: Input path does not exist: /gone']],
    ['declined preflight warnings', { commands: { get_selection_preflight: () => BUSY_PREFLIGHT }, answers: [false] },
      ['This is a larger or more complex selection than usual.'], ['neutral', 'Encryption cancelled.']],
    ['a cancelled save dialog', { channel: 'windows-website-test' }, [], ['neutral', 'Encryption cancelled.']],
  ])('stops early on %s and leaves the password fields alone', async (_name, options, questionStarts, expected) => {
    const t = await pageWithSelection(options);
    await t.page.operations.encrypt();
    expect(t.host.commandNames()).not.toContain('encrypt_file');
    expect(t.host.questions.map((q, i) => q.slice(0, questionStarts[i]?.length))).toEqual(questionStarts);
    expect(status(t)).toEqual(expected);
    expect(t.el('password').value).toBe(options.password ?? STRONG);
    expect(t.el('working-overlay').hidden).toBe(true);
  });

  it('logs an overlong password before refusing it', async () => {
    const t = await pageWithSelection({ password: 'Aa1!'.repeat(65) });
    await t.page.operations.encrypt();
    expect(t.host.calls.find((c) => c.name === 'log_diagnostic_warning').args).toEqual({
      message: 'Encryption blocked because password exceeded maximum length.',
      context: { passwordLength: 260, maxPasswordLength: 256 },
    });
    expect(status(t)[1]).toMatch(/^Cannot encrypt yet: Password must be 256 characters or fewer\./);
  });

  it('asks the double-encryption question before the preflight and its warnings after', async () => {
    const t = await pageWithSelection({
      paths: ['/x/a.lmsecure'],
      password: `${STRONG} pad`,
      commands: { get_selection_preflight: () => BUSY_PREFLIGHT },
    });
    const order = [];
    const invoke = t.host.invoke;
    t.host.invoke = (name, args) => (order.push(name), invoke(name, args));
    const confirm = t.host.confirm;
    t.host.confirm = (text) => (order.push(text.split('\n')[0].slice(0, 30)), confirm(text));
    await t.page.operations.encrypt();
    expect(order.slice(0, 5)).toEqual([
      'This password contains a space',
      'This selection already ends in',
      'get_selection_preflight',
      'This is a larger or more compl',
      'encrypt_file',
    ]);
    expect(t.host.questions[2]).toBe(preflightQuestion(BUSY_PREFLIGHT));
  });

  it('words the preflight question with the summary and each warning', () => {
    expect(preflightQuestion(BUSY_PREFLIGHT)).toBe([
      'This is a larger or more complex selection than usual.',
      '',
      '2 selected item(s), 5000 file(s), 3 folder(s), 1.5 KB, 1 empty folder(s), 2 level(s) deep',
      '',
      'Selection contains 5000 files. Many small files can be slower than one large file.',
      '',
      'Continue encrypting?',
    ].join('\n'));
    expect(preflightQuestion({ ...QUIET_PREFLIGHT, warnings: ['w1', 'w2'] }).split('\n').slice(2, 6))
      .toEqual(['1 selected item(s), 1 file(s), 0 folder(s), 1000 B', '', 'w1', 'w2']);
  });

  it('uses the path field text when nothing is selected', async () => {
    const t = await pageWithSelection({ paths: [] });
    typeInto(t.el('file'), '/typed/folder');
    await t.page.operations.encrypt();
    expect(t.host.calls.find((c) => c.name === 'get_selection_preflight').args).toEqual({
      inputPaths: ['/typed/folder'] });
  });

  it('requires the saved-password box for a generated password, and not after Copy', async () => {
    const t = await pageWithSelection();
    click(t.el('generate-password'));
    await t.page.operations.encrypt();
    expect(status(t)[1]).toBe(
      'Before encrypting, copy and save the generated password securely, then tick the confirmation box.');
    expect(t.el('generated-password-warning').hidden).toBe(false);
    click(t.el('copy-password'));
    await settle();
    await t.page.operations.encrypt();
    expect(status(t)[0]).toBe('success');
  });

  it('proposes a save path on channels with native dialogs', async () => {
    const t = await pageWithSelection({
      channel: 'windows-website',
      paths: ['C:\\Data\\photos.tar.gz'],
      dialogs: { save: 'C:\\Out\\chosen.lmsecure' },
    });
    await t.page.operations.encrypt();
    expect(t.host.calls.find((c) => c.name === 'saveDialog').args).toEqual({
      title: 'Save encrypted file',
      defaultPath: 'C:\\Data/photos.tar.lmsecure',
      filters: [{ name: 'Lockmere file', extensions: ['lmsecure'] }],
    });
    expect(t.host.calls.find((c) => c.name === 'encrypt_file').args.outputPath).toBe('C:\\Out\\chosen.lmsecure');
  });

  it('records a failure in the user log, reloads a shown user log and keeps the selection', async () => {
    let log = '01-Jan-2026 10:00:00 — Encrypted a';
    const t = await pageWithSelection({
      commands: {
        encrypt_file: () => Promise.reject('Could not write the encrypted file.'),
        log_failure: ({ error }) => { log += `\n\n01-Jan-2026 10:00:05 — FAILED encryption: ${error}`; },
        get_log: () => log,
      },
    });
    click(t.el('view-log'));
    await settle();
    await t.page.operations.encrypt();
    const names = t.host.commandNames();
    expect(names.indexOf('log_failure')).toBeGreaterThan(names.indexOf('encrypt_file'));
    expect(t.host.calls.find((c) => c.name === 'log_failure').args).toEqual({
      operation: 'encryption', error: 'Could not write the encrypted file.' });
    expect(names.filter((n) => n === 'get_log')).toHaveLength(2);
    expect(t.el('log-output').querySelector('.log-entry-failed').textContent).toBe(
      '01-Jan-2026 10:00:05 — FAILED encryption: Could not write the encrypted file.');
    expect(status(t)).toEqual(['error', 'Error: Could not write the encrypted file.']);
    expect(t.el('file').value).toBe('/home/ann/report.pdf');
    expect(t.el('password').value).toBe('');
    expect(t.el('encrypt').disabled).toBe(false);
  });

  it('ignores a second press while the first flow is still running', async () => {
    let release;
    const t = await pageWithSelection({
      commands: { get_selection_preflight: () => new Promise((r) => { release = () => r(QUIET_PREFLIGHT); }) },
    });
    const first = t.page.operations.encrypt();
    await settle();
    await t.page.operations.encrypt();
    release();
    await first;
    expect(t.host.commandNames().filter((n) => n === 'get_selection_preflight')).toHaveLength(1);
  });
});

describe('operation display', () => {
  afterEach(() => vi.useRealTimers());

  it('keeps the overlay up for 600 ms after a 50 ms failure, and only then shows the error', async () => {
    vi.useFakeTimers();
    const t = await pageWithSelection({
      commands: { encrypt_file: () => new Promise((_, reject) => setTimeout(() => reject('boom'), 50)) },
    });
    t.host.sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const flow = t.page.operations.encrypt();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.el('working-overlay').hidden).toBe(false);
    expect(t.el('progress-text').textContent).toBe('Encrypting... Preparing...');
    expect(t.el('working-detail').textContent).toBe('Preparing...');
    expect(status(t)).toEqual(['neutral', 'Encrypting...']);
    expect(t.el('encrypt').disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(50);
    expect(t.host.commandNames()).toContain('log_failure');
    await vi.advanceTimersByTimeAsync(540);
    expect(t.el('working-overlay').hidden).toBe(false);
    // Behind the overlay the page is inert, where a message would go unheard.
    expect(status(t)).toEqual(['neutral', 'Encrypting...']);
    await vi.advanceTimersByTimeAsync(20);
    expect(t.el('working-overlay').hidden).toBe(true);
    await flow;
    expect(status(t)).toEqual(['error', 'Error: boom']);
  });

  it('does not wait once the operation took longer than the minimum', async () => {
    vi.useFakeTimers();
    const t = await pageWithSelection({
      commands: { encrypt_file: () => new Promise((resolve) => setTimeout(() => resolve('/out.lmsecure'), 2000)) },
    });
    const flow = t.page.operations.encrypt();
    await vi.advanceTimersByTimeAsync(2000);
    await flow;
    expect(t.host.sleeps).toEqual([]);
    expect(t.el('working-overlay').hidden).toBe(true);
  });

  it('keeps focus inside the overlay on Cancel and gives it back after a success', async () => {
    let finish;
    const t = await pageWithSelection({
      commands: { encrypt_file: () => new Promise((resolve) => { finish = resolve; }) },
    });
    t.el('view-log').focus();
    const flow = t.page.operations.encrypt();
    await settle(30);
    const dialog = t.el('working-overlay').querySelector('[role="dialog"]');
    const cancel = t.el('cancel-operation');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.contains(cancel)).toBe(true);
    expect(document.activeElement).toBe(cancel);
    expect(t.el('page').inert).toBe(true);
    t.el('clear-log').focus();
    expect(document.activeElement).toBe(cancel);
    for (const shiftKey of [false, true]) {
      const tab = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
      cancel.dispatchEvent(tab);
      expect(tab.defaultPrevented).toBe(true);
      expect(document.activeElement).toBe(cancel);
    }
    finish('/out.lmsecure');
    await flow;
    expect(t.el('page').inert).toBe(false);
    expect(document.activeElement).toBe(t.el('view-log'));
    expect(status(t)).toEqual(['success', 'Encrypted: /out.lmsecure']);
  });

  it('shows progress in the dialog as a bar with a value and announces each quarter once', async () => {
    let finish;
    const t = await pageWithSelection({
      commands: { encrypt_file: () => new Promise((resolve) => { finish = resolve; }) },
    });
    const flow = t.page.operations.encrypt();
    await settle(30);
    const bar = t.el('working-progress');
    expect(t.el('working-overlay').contains(bar)).toBe(true);
    const announced = [];
    new MutationObserver((records) => {
      for (const r of records) for (const node of r.addedNodes) announced.push(node.textContent);
    }).observe(t.el('working-milestone'), { childList: true });
    for (const percent of [3, 24.9, 25, 30, 51, 99, 100, 100]) {
      t.host.emit('operation-progress', { operation: 'Encrypting', percent, eta_seconds: 4 });
    }
    await settle();
    expect(bar.value).toBe(100);
    expect(bar.getAttribute('aria-valuetext')).toBe('100.0% - ETA 4s');
    expect(announced).toEqual(['Encrypting: 25% done', 'Encrypting: 50% done', 'Encrypting: 75% done',
      'Encrypting: 100% done']);
    finish('/out.lmsecure');
    await flow;
  });

  it('shows progress events in the text, the bar and the working detail', async () => {
    const t = await pageWithSelection();
    t.host.emit('operation-progress', {
      operation: 'Encrypting', processed_bytes: 1536, total_bytes: 10240, percent: 15,
      bytes_per_second: 1048576, elapsed_seconds: 59.6, eta_seconds: 3725,
    });
    expect(t.el('progress-text').textContent).toBe(
      'Encrypting: 15.0% (1.5 KB of 10 KB) - 1.0 MB/s - elapsed 1m 0s - ETA 1h 2m');
    expect(t.el('progress-bar').value).toBe(15);
    expect(t.el('working-detail').textContent).toBe('15.0% - ETA 1h 2m');
  });

  it.each([
    [{ percent: 140, eta_seconds: null, elapsed_seconds: 0 }, 100, '100.0%', 'ETA calculating', 'elapsed calculating'],
    [{ percent: -3, eta_seconds: 0.2 }, 0, '0.0%', 'ETA 0s', 'elapsed calculating'],
    [{ percent: 33.333, eta_seconds: 12.5 }, 33.333, '33.3%', 'ETA 13s', ''],
  ])('clamps and formats %j', (payload, percent, shown, eta, elapsed) => {
    const texts = progressTexts({ operation: 'Decrypting', processed_bytes: 0, total_bytes: 0,
      bytes_per_second: 0, ...payload });
    expect(texts.percent).toBe(percent);
    expect(texts.text).toContain(`Decrypting: ${shown} (0 B of 0 B) - 0 B/s`);
    expect(texts.text).toContain(elapsed);
    expect(texts.detail).toBe(`${shown} - ${eta}`);
  });
});

describe('verify flow', () => {
  const REPORT = {
    fileCount: 1204, folderCount: 37, totalBytes: 2.1 * 1024 ** 3,
    entries: [
      { path: 'Tree', size: 0, kind: 'folder', readOnly: false, modified: 1700000000 },
      { path: 'Tree/<b>x</b>.txt', size: 1536, kind: 'file', readOnly: true, modified: 1700000000 },
    ],
    truncated: false,
  };

  it('verifies the named container with the password and lists what it holds', async () => {
    const t = await pageWithSelection({
      paths: ['/home/ann/report.lmsecure'], confirm: '', commands: { verify_file: () => REPORT } });
    expect(t.el('verify').disabled).toBe(false);
    await t.page.operations.verify();
    expect(t.host.calls.find((c) => c.name === 'verify_file').args).toEqual({
      inputPath: '/home/ann/report.lmsecure', password: STRONG });
    expect(status(t)).toEqual(['success',
      'Verified: 1,204 files in 37 folders, 2.1 GB. It restores on this computer.']);
    expect(t.el('log-output').hidden).toBe(false);
    expect(t.el('log-context').textContent).toBe('Contents of /home/ann/report.lmsecure:');
    const lines = t.el('log-output').textContent.split('\n');
    expect(lines).toHaveLength(2);
    expect(lines[0]).toMatch(/^Tree\/  folder  \d{4}-\d\d-\d\d \d\d:\d\d$/);
    expect(lines[1]).toMatch(/^Tree\/<b>x<\/b>\.txt  1\.5 KB  .*  read-only$/);
    expect(t.el('log-output').querySelector('b')).toBeNull();
    expect(t.el('file').value).toBe('/home/ann/report.lmsecure');  // kept for a decrypt
    expect(t.el('working-overlay').hidden).toBe(true);
    expect(t.host.commandNames()).not.toContain('openDialog');
  });

  it('says when the listing was cut at 1,000 entries', async () => {
    const entries = Array.from({ length: 1000 }, (_, i) => ({
      path: `f${i}`, size: 1, kind: 'file', readOnly: false, modified: 0 }));
    const t = await pageWithSelection({
      paths: ['/home/ann/many.lmsecure'],
      commands: { verify_file: () => ({ fileCount: 1500, folderCount: 1, totalBytes: 1500, entries, truncated: true }) },
    });
    await t.page.operations.verify();
    const block = t.el('log-output');
    expect(block.children).toHaveLength(1001);
    expect(block.lastElementChild.textContent).toBe('Showing the first 1,000 of 1,501 entries.');
    expect(status(t)[1]).toBe('Verified: 1,500 files in 1 folder, 1.5 KB. It restores on this computer.');
  });

  it('shows and records a failure as a restore would', async () => {
    const t = await pageWithSelection({
      paths: ['/home/ann/report.lmsecure'],
      commands: { verify_file: () => Promise.reject('Archive entry type is not supported: link') },
    });
    await t.page.operations.verify();
    expect(t.host.calls.find((c) => c.name === 'log_failure').args).toEqual({
      operation: 'verification', error: 'Archive entry type is not supported: link' });
    expect(status(t)).toEqual(['error', 'Error: Archive entry type is not supported: link']);
    expect(t.el('password').value).toBe('');
  });

  it('is offered after an encryption and asks for the password again', async () => {
    const t = await pageWithSelection({ commands: { verify_file: () => REPORT } });
    await t.page.operations.encrypt();
    expect(t.el('password').value).toBe('');
    const offer = t.el('verify-new');
    expect(offer.tagName).toBe('BUTTON');
    click(offer);
    await settle();
    // Decrypt mode with the new container named; nothing is sent without a password.
    expect(t.el('file').value).toBe('/home/ann/report.lmsecure');
    expect(t.el('mode').textContent).toBe('Mode: .lmsecure file selected - choose Encrypt or Decrypt');
    expect([t.el('decrypt').disabled, t.el('verify').disabled]).toEqual([false, false]);
    expect(document.activeElement).toBe(t.el('password'));
    expect(status(t)).toEqual(['neutral',
      'Enter the password again to verify /home/ann/report.lmsecure, then press Verify.']);
    expect(t.host.commandNames()).not.toContain('verify_file');

    typeInto(t.el('password'), STRONG);
    t.el('password').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(status(t)[1]).toMatch(/^Verified: /));
    expect(t.host.calls.find((c) => c.name === 'verify_file').args).toEqual({
      inputPath: '/home/ann/report.lmsecure', password: STRONG });
    expect(t.host.commandNames()).not.toContain('decrypt_file');
    expect(t.el('password').value).toBe('');
    expect(t.el('log-context').textContent).toBe('Contents of /home/ann/report.lmsecure:');
  });

  it('stops waiting to verify once another file is chosen', async () => {
    const t = await pageWithSelection();
    await t.page.operations.encrypt();
    click(t.el('verify-new'));
    await settle();
    typeInto(t.el('file'), '/home/ann/other.lmsecure');
    typeInto(t.el('password'), 'any old password');
    t.el('password').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(t.host.commandNames()).toContain('decrypt_file'));
    expect(t.host.commandNames()).not.toContain('verify_file');
  });
});

describe('decrypt flow', () => {
  const LOCKED = ['/home/ann/report.lmsecure'];

  it('lets the back end choose the folder on this channel and reports success', async () => {
    const t = await pageWithSelection({ paths: LOCKED, password: 'any old password', confirm: '' , answers: [true] });
    await t.page.operations.decrypt();
    expect(t.host.questions).toHaveLength(1);
    expect(t.host.calls.find((c) => c.name === 'decrypt_file').args).toEqual({
      inputPath: '/home/ann/report.lmsecure', password: 'any old password', outputDir: null });
    expect(status(t)).toEqual(['success', 'Decrypted: /home/ann/report_restored_07-Mar-2025_14-05-09hrs']);
    expect(t.el('status-actions').textContent).toBe('Show in folder');
    expect(t.el('file').value).toBe('');
    expect(t.el('password').value).toBe('');
  });

  it('asks for a restore folder with native dialogs and stops when cancelled', async () => {
    const t = await pageWithSelection({ paths: LOCKED, channel: 'mac-app-store' });
    await t.page.operations.decrypt();
    expect(t.host.calls.find((c) => c.name === 'openDialog').args).toEqual({
      directory: true, multiple: false, title: 'Choose restore destination' });
    expect(status(t)).toEqual(['neutral', 'Decryption cancelled.']);
    expect(t.host.commandNames()).not.toContain('decrypt_file');
    expect(t.el('password').value).toBe(STRONG);
  });

  it('stops when the white-space question is declined', async () => {
    const t = await pageWithSelection({ paths: LOCKED, password: 'with space', answers: [false] });
    await t.page.operations.decrypt();
    expect(status(t)).toEqual(['neutral', 'Decryption cancelled. Please check the password and try again.']);
  });

  it('logs a failure but does not reload the diagnostics shown in the viewer', async () => {
    const t = await pageWithSelection({
      paths: LOCKED,
      channel: 'windows-website',
      dialogs: { open: '/restore/here' },
      commands: {
        decrypt_file: () => Promise.reject('Wrong password or the encrypted file is damaged.'),
        get_diagnostic_log: () => 'diag',
      },
    });
    click(t.el('view-diagnostics'));
    await settle();
    await t.page.operations.decrypt();
    expect(t.host.calls.find((c) => c.name === 'decrypt_file').args.outputDir).toBe('/restore/here');
    expect(t.host.calls.find((c) => c.name === 'log_failure').args).toEqual({
      operation: 'decryption', error: 'Wrong password or the encrypted file is damaged.' });
    expect(t.host.commandNames()).not.toContain('get_log');
    expect(status(t)).toEqual(['error', 'Error: Wrong password or the encrypted file is damaged.']);
    expect(t.el('file').value).toBe('/home/ann/report.lmsecure');
    expect(t.el('decrypt').disabled).toBe(false);
  });
});

describe('log viewer', () => {
  it.each([
    ['trims and squeezes blank runs', '\n\n  a\n\n\n\n\nb  \n', 'a\n\nb'],
    ['splits entries that follow each other on single lines',
      '01-Jan-2026 10:00:00 — Encrypted x\n02-Feb-2026 11:12:13 — FAILED y',
      '01-Jan-2026 10:00:00 — Encrypted x\n\n02-Feb-2026 11:12:13 — FAILED y'],
    ['keeps continuation lines inside their entry',
      '01-Jan-2026 10:00:00 — FAILED encryption\ninput_count: 1\n01-Jan-2026 10:00:00 not an entry',
      '01-Jan-2026 10:00:00 — FAILED encryption\ninput_count: 1\n01-Jan-2026 10:00:00 not an entry'],
    ['needs the em dash', '1\n01-Jan-2026 10:00:00 - x', '1\n01-Jan-2026 10:00:00 - x'],
  ])('normalising %s', (_name, text, expected) => {
    expect(normaliseLog(text)).toBe(expected);
  });

  const USER_LOG = [
    '01-Jan-2026 10:00:00 — Encrypted 1 item(s) into /a.lmsecure',
    '01-Jan-2026 10:01:00 — FAILED decryption: Wrong password or the encrypted file is damaged.',
    '01-Jan-2026 10:02:00 — WARNING something',
  ].join('\n');

  const viewer = async (commands = {}) => {
    const t = await startTestPage({ commands: { get_log: () => USER_LOG, get_diagnostic_log: () => '', ...commands } });
    t.press = async (id) => { click(t.el(id)); await settle(20); };
    t.labels = () => [t.el('view-log').textContent, t.el('view-diagnostics').textContent];
    return t;
  };

  it('renders one block per entry and marks only failed ones', async () => {
    const t = await viewer();
    await t.press('view-log');
    const spans = [...t.el('log-output').children];
    expect(spans.map((s) => s.className)).toEqual(['', 'log-entry-failed', '']);
    expect(t.el('log-output').textContent).toBe(USER_LOG.replaceAll('\n', '\n\n'));
    expect(t.el('log-context').textContent).toBe(
      'User log: recent encrypt/decrypt activity shown for your reference.');
    expect(t.labels()).toEqual(['Hide User Log', 'View Diagnostics']);
    expect(status(t)).toEqual(['neutral', 'User log opened below. Scroll down if it is not fully visible.']);
  });

  it('switches between the two logs and hides each with its own button', async () => {
    const t = await viewer();
    await t.press('view-diagnostics');
    expect(t.el('log-output').textContent).toBe('No diagnostics yet.');
    expect(t.el('log-context').textContent).toBe(
      'Diagnostics log: technical support information. No passwords or file contents are recorded.');
    expect(t.labels()).toEqual(['View User Log', 'Hide Diagnostics']);
    await t.press('view-log');
    expect(t.labels()).toEqual(['Hide User Log', 'View Diagnostics']);
    await t.press('view-log');
    expect(t.el('log-output').hidden).toBe(true);
    expect(t.el('log-context').hidden).toBe(true);
    expect(t.labels()).toEqual(['View User Log', 'View Diagnostics']);
    expect(status(t)).toEqual(['neutral', 'User log hidden.']);
    await t.press('view-diagnostics');
    await t.press('view-diagnostics');
    expect(t.el('log-output').hidden).toBe(true);
    expect(status(t)).toEqual(['neutral', 'Diagnostics hidden.']);
  });

  it('clears the user log; the next press loads it again instead of hiding', async () => {
    const t = await viewer({ get_log: () => '' });
    await t.press('view-log');
    expect(t.el('log-output').textContent).toBe('No logs yet.');
    await t.press('clear-log');
    expect(t.el('log-output').textContent).toBe('User log cleared. Diagnostics were not cleared.');
    expect(status(t)).toEqual(['success', 'User log cleared. Diagnostics were not cleared.']);
    expect(t.labels()).toEqual(['Hide User Log', 'View Diagnostics']);
    await t.press('view-log');
    expect(t.el('log-output').hidden).toBe(false);
    expect(t.el('log-output').textContent).toBe('No logs yet.');
    expect(t.host.commandNames().filter((n) => n === 'get_log')).toHaveLength(2);
  });

  it('scrolls to the newest entry on the next frame', async () => {
    const t = await viewer();
    Object.defineProperty(t.el('log-output'), 'scrollHeight', { value: 900 });
    await t.press('view-log');
    expect(t.el('log-output').scrollTop).toBe(900);
  });

  it.each([
    ['view-log', { get_log: () => Promise.reject('Permission denied (os error 13)') }, 'Error loading log: Permission denied (os error 13)'],
    ['view-diagnostics', { get_diagnostic_log: () => Promise.reject('gone') }, 'Error loading diagnostics: gone'],
    ['clear-log', { clear_log: () => Promise.reject('busy') }, 'Error clearing log: busy'],
  ])('%s reports a failure', async (id, commands, message) => {
    const t = await viewer(commands);
    await t.press(id);
    expect(status(t)).toEqual(['error', message]);
    expect(t.el('log-output').hidden).toBe(true);
  });
});

describe('export diagnostics', () => {
  it.each([
    [null, null, ['neutral', 'Diagnostics export cancelled.']],
    ['/tmp/d.log', () => '/tmp/d.log', ['success', 'Diagnostics exported: /tmp/d.log']],
    ['/ro/d.log', () => Promise.reject('Read-only file system (os error 30)'),
      ['error', 'Error exporting diagnostics: Read-only file system (os error 30)']],
  ])('save dialog answer %j', async (answer, exportCommand, expected) => {
    const t = await startTestPage({
      dialogs: { save: answer },
      commands: exportCommand ? { export_diagnostic_log: exportCommand } : {},
    });
    click(t.el('export-diagnostics'));
    await settle(20);
    expect(t.host.calls.find((c) => c.name === 'saveDialog').args).toEqual({
      title: 'Export Lockmere Diagnostics',
      defaultPath: 'lockmere-diagnostics-export.log',
      filters: [{ name: 'Log', extensions: ['log', 'txt'] }],
    });
    if (answer) {
      expect(t.host.calls.find((c) => c.name === 'export_diagnostic_log').args).toEqual({ destinationPath: answer });
    }
    expect(status(t)).toEqual(expected);
  });
});

describe('cancel', () => {
  // An operation that runs until the back end is asked to stop, then rejects
  // with the given text.
  function cancellable(command, text) {
    let stop = () => {};
    return {
      [command]: () => new Promise((_, reject) => { stop = () => reject(text); }),
      cancel_operation: () => { stop(); return null; },
    };
  }

  const escape = () => new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });

  it.each([
    ['encrypt', 'encrypt_file', 'Encryption cancelled.', 'button'],
    ['decrypt', 'decrypt_file', 'Decryption cancelled.', 'Escape'],
  ])('a cancelled %s shows the back end text as a plain message and logs no failure (%s)',
    async (flow, command, text, how) => {
      const t = await pageWithSelection({
        paths: ['/home/ann/report.lmsecure'],
        commands: { ...cancellable(command, text), get_log: () => '01-Jan-2026 10:00:00 — x' },
      });
      click(t.el('view-log'));
      await settle();
      const running = t.page.operations[flow]();
      await settle(30);
      if (how === 'button') click(t.el('cancel-operation'));
      else document.activeElement.dispatchEvent(escape());
      expect(t.el('cancel-operation').disabled).toBe(true);
      // Neither a second press nor Escape sends the request again.
      click(t.el('cancel-operation'));
      document.dispatchEvent(escape());
      await running;
      const names = t.host.commandNames();
      expect(names.filter((n) => n === 'cancel_operation')).toHaveLength(1);
      expect(t.host.calls.find((c) => c.name === 'cancel_operation').args).toEqual({});
      expect(names).not.toContain('log_failure');
      // The back end wrote the cancel into the user log; a shown log follows.
      expect(names.filter((n) => n === 'get_log')).toHaveLength(2);
      expect(status(t)).toEqual(['neutral', text]);
      expect(t.el('working-overlay').hidden).toBe(true);
      expect(t.el('file').value).toBe('/home/ann/report.lmsecure');
      expect(t.el('password').value).toBe('');
      expect(document.activeElement).toBe(t.el('password'));
    });

  it('treats only the exact cancel texts as a cancel', async () => {
    const t = await pageWithSelection({
      commands: { encrypt_file: () => Promise.reject('Encryption cancelled. Disk full.') },
    });
    await t.page.operations.encrypt();
    expect(status(t)).toEqual(['error', 'Error: Encryption cancelled. Disk full.']);
    expect(t.host.commandNames()).toContain('log_failure');
  });

  it('quietly ignores a back end that cannot cancel; the operation runs to its end', async () => {
    let finish;
    const t = await pageWithSelection({
      commands: {
        encrypt_file: () => new Promise((resolve) => { finish = resolve; }),
        cancel_operation: () => Promise.reject('Unknown command: cancel_operation'),
      },
    });
    const running = t.page.operations.encrypt();
    await settle(30);
    click(t.el('cancel-operation'));
    await settle();
    expect(t.el('working-overlay').hidden).toBe(false);
    expect(document.activeElement).toBe(t.el('working-overlay').querySelector('[role="dialog"]'));
    finish('/out.lmsecure');
    await running;
    expect(status(t)).toEqual(['success', 'Encrypted: /out.lmsecure']);
  });

  it('offers Cancel again, enabled, on the next operation', async () => {
    const t = await pageWithSelection({ commands: cancellable('encrypt_file', 'Encryption cancelled.') });
    const first = t.page.operations.encrypt();
    await settle(30);
    click(t.el('cancel-operation'));
    await first;
    typeInto(t.el('password'), STRONG);
    typeInto(t.el('password-confirm'), STRONG);
    const second = t.page.operations.encrypt();
    await settle(30);
    expect(t.el('cancel-operation').disabled).toBe(false);
    expect(document.activeElement).toBe(t.el('cancel-operation'));
    click(t.el('cancel-operation'));
    await second;
  });
});

describe('keyboard flow', () => {
  const enter = (field) => {
    const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    field.dispatchEvent(event);
    return event;
  };

  it.each([
    ['/home/ann/report.lmsecure', 'password', 'decrypt_file'],
    ['/home/ann/report.lmsecure', 'password-confirm', 'encrypt_file'],
    ['/home/ann/report.pdf', 'password', 'encrypt_file'],
    ['/home/ann/report.pdf', 'password-confirm', 'encrypt_file'],
    ['', 'password', null],
  ])('Enter in the password field with %j in %s runs %s', async (path, field, command) => {
    const t = await pageWithSelection({ paths: [] });
    typeInto(t.el('file'), path);
    expect(enter(t.el(field)).defaultPrevented).toBe(true);
    await settle(60);
    await vi.waitFor(() => expect(t.el('working-overlay').hidden).toBe(true));
    const ran = t.host.commandNames().filter((n) => n === 'encrypt_file' || n === 'decrypt_file');
    expect(ran).toEqual(command ? [command] : []);
  });

  it('after a failure puts focus on the password field with the buttons enabled again', async () => {
    const t = await pageWithSelection({
      paths: ['/home/ann/report.lmsecure'],
      commands: { decrypt_file: () => Promise.reject('Wrong password or the encrypted file is damaged.') },
    });
    let atFocus = null;
    t.el('password').addEventListener('focus', () => {
      atFocus = [t.el('encrypt').disabled, t.el('decrypt').disabled, t.el('page').inert];
    });
    t.el('decrypt').focus();
    await t.page.operations.decrypt();
    expect(document.activeElement).toBe(t.el('password'));
    expect(atFocus).toEqual([false, false, false]);
  });

  it('moves focus to the saved-password box when it appears', async () => {
    const t = await pageWithSelection();
    click(t.el('generate-password'));
    t.el('encrypt').focus();
    await t.page.operations.encrypt();
    expect(t.el('generated-password-warning').hidden).toBe(false);
    expect(document.activeElement).toBe(t.el('generated-password-saved'));
  });
});
