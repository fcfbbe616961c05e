import { beforeEach, describe, expect, it } from 'vitest';
import { modeFor } from '../src/selection.js';
import { click, settle, startTestPage, typeInto } from './fake-host.js';

const ENCRYPT_ONLY = 'Mode: Encrypt selected file / folder';
const BOTH = 'Mode: .lmsecure file selected - choose Encrypt or Decrypt';

describe('modeFor', () => {
  it.each([
    ['', '', false, false],
    ['/a/report.lmsecure', BOTH, true, true],
    ['/a/Report.LMSECURE', BOTH, true, true],
    ['/a/report.lmsecure.txt', ENCRYPT_ONLY, true, false],
    ['2 items selected', ENCRYPT_ONLY, true, false],
    ['.lmsecure', BOTH, true, true],
  ])('%j', (text, mode, encrypt, decrypt) => {
    expect(modeFor(text)).toEqual({ text: mode, encrypt, decrypt });
  });
});

describe('selection on the page', () => {
  let t;
  const listed = () => [...t.el('selected-list').children].map((li) => li.textContent);
  // Encrypt, Decrypt and Verify; Verify is offered exactly when Decrypt is.
  const buttons = () => [t.el('encrypt').disabled, t.el('decrypt').disabled, t.el('verify').disabled];

  beforeEach(async () => {
    t = await startTestPage({ dialogs: { open: (o) => (o.directory ? '/home/ann/Album' : t.nextFiles) } });
  });

  it('starts empty with the buttons disabled and the box hidden', () => {
    expect(buttons()).toEqual([true, true, true]);
    expect(t.el('selected-list-wrapper').hidden).toBe(true);
    expect(t.el('mode').textContent).toBe('');
    expect(t.el('status').className).toBe('status');
  });

  it('adds chosen files once and folders, in order', async () => {
    t.nextFiles = ['/home/ann/a.txt'];
    click(t.el('choose-file'));
    await settle();
    expect(t.el('file').value).toBe('/home/ann/a.txt');
    expect(t.el('mode').textContent).toBe(ENCRYPT_ONLY);
    expect(buttons()).toEqual([false, true, true]);
    click(t.el('choose-file'));
    await settle();
    expect(listed()).toEqual(['/home/ann/a.txt']);
    click(t.el('choose-folder'));
    await settle();
    expect(listed()).toEqual(['/home/ann/a.txt', '/home/ann/Album']);
    expect(t.el('file').value).toBe('2 items selected');
    // Counted as a drop is: every chosen path, even one already selected.
    t.nextFiles = ['/home/ann/a.txt', '/home/ann/b.txt'];
    click(t.el('choose-file'));
    await settle();
    expect([t.el('status').className, t.el('status').textContent]).toEqual([
      'status status-neutral', 'Added 2 item(s).']);
    expect(listed()).toHaveLength(3);
    expect(t.host.calls.filter((c) => c.name === 'openDialog').map((c) => c.args)).toEqual([
      { multiple: true, directory: false, title: 'Choose files to encrypt or decrypt' },
      { multiple: true, directory: false, title: 'Choose files to encrypt or decrypt' },
      { multiple: false, directory: true, title: 'Choose a folder to encrypt' },
      { multiple: true, directory: false, title: 'Choose files to encrypt or decrypt' },
    ]);
  });

  it('treats two .lmsecure files as encrypt-only and one as both', async () => {
    t.nextFiles = '/x/Report.LMSECURE';
    click(t.el('choose-file'));
    await settle();
    expect(buttons()).toEqual([false, false, false]);
    t.nextFiles = ['/x/b.lmsecure'];
    click(t.el('choose-file'));
    await settle();
    expect(t.el('file').value).toBe('2 items selected');
    expect(buttons()).toEqual([false, true, true]);
  });

  it('cancelling the dialog adds nothing and says nothing', async () => {
    t.nextFiles = null;
    click(t.el('choose-file'));
    await settle();
    expect(t.el('selected-list-wrapper').hidden).toBe(true);
    expect(t.el('status').textContent).toBe('');
  });

  it('clearing the path field by hand disables both buttons but keeps the list', async () => {
    t.nextFiles = ['/x/a.lmsecure'];
    click(t.el('choose-file'));
    await settle();
    typeInto(t.el('file'), '');
    expect(buttons()).toEqual([true, true, true]);
    expect(listed()).toEqual(['/x/a.lmsecure']);
    typeInto(t.el('file'), '/typed/by/hand');
    expect(buttons()).toEqual([false, true, true]);
    expect(listed()).toEqual(['/x/a.lmsecure']);
  });

  it('Clear Selection empties everything with a neutral message', async () => {
    t.nextFiles = ['/x/a', '/x/b'];
    click(t.el('choose-file'));
    await settle();
    click(t.el('clear-selection'));
    expect(t.el('file').value).toBe('');
    expect(t.el('selected-list-wrapper').hidden).toBe(true);
    expect(listed()).toEqual([]);
    expect(buttons()).toEqual([true, true, true]);
    expect(t.el('status').textContent).toBe('Selection cleared.');
    expect(t.el('status').className).toBe('status status-neutral');
  });

  it('follows the drag events and counts every dropped path', async () => {
    const zone = t.el('drop-zone');
    t.host.emit('drag-enter', { paths: ['/x/a'] });
    expect(zone.classList.contains('drop-zone-active')).toBe(true);
    t.host.emit('drag-leave', {});
    expect(zone.classList.contains('drop-zone-active')).toBe(false);
    t.host.emit('drag-enter', { paths: ['/x/a'] });
    t.host.emit('drag-drop', { paths: ['/x/a'] });
    expect(zone.classList.contains('drop-zone-active')).toBe(false);
    expect(zone.classList.contains('drop-zone-received')).toBe(false);
    await settle();
    expect(zone.classList.contains('drop-zone-received')).toBe(true);
    expect(t.el('status').textContent).toBe('Added 1 item(s).');
    t.host.emit('drag-drop', { paths: ['/x/a', '/x/b'] });
    expect(t.el('status').textContent).toBe('Added 2 item(s).');
    expect(listed()).toEqual(['/x/a', '/x/b']);
    await settle();
    zone.dispatchEvent(Object.assign(new Event('animationend'), { animationName: 'drop-received-flash' }));
    await settle();
    expect(zone.classList.contains('drop-zone-received')).toBe(false);
  });

  it('a drop without paths only replays the flash', async () => {
    t.page.status.success('earlier message');
    t.host.emit('drag-drop', { paths: [] });
    await settle();
    expect(t.el('drop-zone').classList.contains('drop-zone-received')).toBe(true);
    expect(t.el('status').textContent).toBe('earlier message');
    expect(t.el('selected-list-wrapper').hidden).toBe(true);
  });

  it('opens the website through the back end and reports failures', async () => {
    const link = t.el('website-link');
    expect(link.textContent).toBe('lockmere.app');
    t.host.invoke = (name) => (name === 'open_website' ? Promise.reject('No application is registered for https (os error 2)') : Promise.resolve(null));
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(t.el('status').textContent).toBe(
      'Error opening website: No application is registered for https (os error 2)');
    expect(t.el('status').getAttribute('aria-live')).toBe('assertive');
    click(t.el('clear-selection'));
    expect(t.el('status').getAttribute('aria-live')).toBe('polite');
    expect(t.el('status').getAttribute('role')).toBe('status');
  });

  it('writes every message as a new element of the live region', () => {
    const region = t.el('status');
    const added = [];
    new MutationObserver((records) => {
      for (const r of records) for (const node of r.addedNodes) added.push([node.nodeType, node.textContent]);
    }).observe(region, { childList: true, characterData: true, subtree: true });
    const first = () => region.firstElementChild;
    t.page.status.neutral('Selection cleared.');
    const earlier = first();
    t.page.status.neutral('Selection cleared.');
    expect(first()).not.toBe(earlier);
    expect(region.children).toHaveLength(1);
    t.page.status.error('Error: boom');
    expect(region.getAttribute('aria-live')).toBe('assertive');
    t.page.status.success('Encrypted: /a.lmsecure');
    expect(region.getAttribute('aria-live')).toBe('polite');
    return settle().then(() => {
      expect(added).toEqual([
        [1, 'Selection cleared.'], [1, 'Selection cleared.'], [1, 'Error: boom'], [1, 'Encrypted: /a.lmsecure']]);
    });
  });

  it('gives the three text fields visible labels and leaves the website link for last', () => {
    for (const id of ['file', 'password', 'password-confirm']) {
      const label = document.querySelector(`label[for="${id}"]`);
      expect(label?.textContent.trim(), id).toMatch(/\S/);
      expect(t.el(id).hasAttribute('aria-label'), id).toBe(false);
    }
    const tabStops = [...document.querySelectorAll('#page a[href], #page input, #page button, #page [tabindex]')]
      .filter((el) => el.tabIndex >= 0);
    expect(tabStops[0].id).toBe('file');
    expect(tabStops.at(-1).id).toBe('website-link');
  });

  it('starts up in the documented order', () => {
    expect(t.host.calls[0]).toEqual({ name: 'log_diagnostic_session_start', args: {} });
    expect(Object.keys(t.host.listeners)).toEqual([
      'operation-progress', 'drag-enter', 'drag-leave', 'drag-drop', 'open-paths']);
  });
});

describe('files the program was asked to open', () => {
  it('join the selection as if dropped, at start and later', async () => {
    const t = await startTestPage({ opened: ['/home/ann/a.lmsecure'] });
    await settle();
    expect([...t.el('selected-list').children].map((li) => li.textContent)).toEqual(['/home/ann/a.lmsecure']);
    expect(t.el('file').value).toBe('/home/ann/a.lmsecure');
    expect(t.el('status').textContent).toBe('Added 1 item(s).');
    expect(t.el('decrypt').disabled).toBe(false);
    t.host.emit('open-paths', { paths: ['/home/ann/b.txt', '/home/ann/a.lmsecure'] });
    expect(t.el('file').value).toBe('2 items selected');
    expect(t.el('status').textContent).toBe('Added 2 item(s).');
  });
});
