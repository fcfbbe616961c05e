import { afterEach, describe, expect, it, vi } from 'vitest';
import { CHANNELS, DEFAULT_CHANNEL, channelInfo } from '../src/channels.js';
import {
  AUTO_CHECK_INTERVAL_MS,
  LAST_AUTO_CHECK_KEY,
  compareVersions,
  isAutoCheckDue,
} from '../src/updates.js';
import { click, settle, startTestPage } from './fake-host.js';

describe('compareVersions', () => {
  it.each([
    ['1.0.2', '1.0.10', 1],
    ['1.0.2', 'v1.0.10', 1],
    ['v1.0.2', 'V1.0.10', 1],
    ['1.0.2', '1.0.2', 0],
    ['1.0.2', '1.0.2.0', 0],
    ['1.0.2', '1.0.2-rc1', 0],
    ['1.0.2', '1.0.2-beta.1', 1],
    ['1.0.2', '1.0.1', -1],
    ['1.0.2', '0.9.99', -1],
    ['1.0.2', '2', 1],
    ['1.0.2', '1.0', -1],
    ['1.0.2', '1.0.3abc', 1],
    ['1.0.2', 'vv1.0.3', -1],
    ['1.0.2', '', -1],
  ])('%s against %s gives %i', (current, published, expected) => {
    expect(compareVersions(current, published)).toBe(expected);
  });
});

describe('isAutoCheckDue', () => {
  const now = 1_750_000_000_000;
  it.each([
    ['missing value', null, true],
    ['not a number', 'soon', true],
    ['decimal text', '12.5', true],
    ['exactly 24 hours ago', String(now - AUTO_CHECK_INTERVAL_MS), true],
    ['one millisecond short of 24 hours', String(now - AUTO_CHECK_INTERVAL_MS + 1), false],
    ['just now', String(now), false],
    ['in the future', String(now + 5 * AUTO_CHECK_INTERVAL_MS), false],
    ['zero', '0', true],
  ])('%s', (_name, stored, due) => {
    expect(isAutoCheckDue(stored, now)).toBe(due);
  });
});

describe('release channels', () => {
  it('carries the label, checks and dialogs of each channel', () => {
    expect(Object.keys(CHANNELS)).toEqual([
      'website', 'mac-app-store', 'windows-website-test', 'windows-website', 'linux-website',
      'linux']);
    expect(channelInfo('linux-website')).toEqual({
      label: 'Linux Website Release', updateChecks: false, nativeDialogs: false });
    expect(channelInfo('linux')).toEqual({
      label: 'Linux Release', updateChecks: false, nativeDialogs: true });
    expect(DEFAULT_CHANNEL).toBe('linux');
    expect(channelInfo('website').updateChecks).toBe(true);
    expect(channelInfo('windows-website-test')).toMatchObject({
      label: 'Windows Release', nativeDialogs: true });
    expect(() => channelInfo('toString')).toThrow();
  });

  it.each([
    ['linux-website', 'v1.0.2 • Bramble • Linux Website Release', true],
    ['linux', 'v1.0.2 • Bramble • Linux Release', true],
    ['website', 'v1.0.2 • Bramble • Website Release', false],
    ['mac-app-store', 'v1.0.2 • Bramble • Mac App Store', true],
  ])('labels the %s build and hides the check button without checks', async (channel, label, hidden) => {
    const { el } = await startTestPage({ channel });
    expect(document.querySelector('.version-label').textContent).toBe(label);
    expect(el('check-updates').hidden).toBe(hidden);
  });
});

describe('manual check', () => {
  const start = (manifest) =>
    startTestPage({
      channel: 'website',
      storage: new Map([[LAST_AUTO_CHECK_KEY, String(Date.now())]]),
      commands: { get_update_manifest: typeof manifest === 'function' ? manifest : () => manifest },
    });

  it.each([
    [{ version: '1.0.3', importance: 'security' }, 'Security update available: Lockmere 1.0.3. Visit lockmere.app/download/ to download it.', ['update-available', 'update-security'], 'status-update'],
    [{ version: 'v1.1', importance: 'recommended' }, 'Recommended update available: Lockmere v1.1. Visit lockmere.app/download/ to download it.', ['update-available'], 'status-update'],
    [{ version: '2.0.0', importance: null }, 'Update available: Lockmere 2.0.0. Visit lockmere.app/download/ to download it.', ['update-available'], 'status-update'],
    [{ version: '1.0.1' }, 'This build is newer than the published website release (1.0.2 vs 1.0.1).', [], 'status-neutral'],
    [{ version: '1.0.2-rc1' }, 'Lockmere 1.0.2 is up to date.', [], 'status-success'],
    [{ version: '' }, 'Could not check for updates: update manifest did not include a version', ['update-available', 'update-security'], 'status-error'],
    [() => Promise.reject('Update server returned 503 Service Unavailable.'), 'Could not check for updates: Update server returned 503 Service Unavailable.', ['update-available', 'update-security'], 'status-error'],
  ])('manifest %j', async (manifest, text, marks, tone) => {
    const { el } = await start(manifest);
    const button = el('check-updates');
    // Marks from an earlier check: replaced by a verdict, kept on failure.
    button.classList.add('update-available', 'update-security');
    click(button);
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe('Checking...');
    await settle(20);
    expect(el('status').textContent).toBe(text);
    expect(el('status').classList.contains(tone)).toBe(true);
    expect([...button.classList].sort()).toEqual(marks);
    expect(button.disabled).toBe(false);
    expect(button.textContent).toBe('Check for Updates');
  });

  it('opens the download page from the notice and reports a failure', async () => {
    const t = await start({ version: '9.0.0' });
    t.host.invoke = vi.fn((name) =>
      name === 'open_download_page' ? Promise.reject('no handler for https') : Promise.resolve({ version: '9.0.0' }));
    click(t.el('check-updates'));
    await settle(20);
    const link = t.el('status').querySelector('a.status-link');
    expect(link.getAttribute('href')).toBe('https://lockmere.app/download/');
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(t.host.invoke).toHaveBeenCalledWith('open_download_page');
    expect(t.el('status').textContent).toBe('Error opening download page: no handler for https');
  });
});

describe('automatic check', () => {
  afterEach(() => vi.useRealTimers());

  async function run({ channel = 'website', stored, manifest = { version: '1.0.9' } }) {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_750_000_000_000);
    const storage = new Map(stored === undefined ? [] : [[LAST_AUTO_CHECK_KEY, stored]]);
    const t = await startTestPage({
      channel,
      storage,
      commands: { get_update_manifest: typeof manifest === 'function' ? manifest : () => manifest },
    });
    await t.page.automaticCheck;
    return { ...t, storage };
  }

  const fetched = (t) => t.host.commandNames().includes('get_update_manifest');

  it('checks when due, stores the time first and announces a newer release', async () => {
    const t = await run({});
    expect(fetched(t)).toBe(true);
    expect(t.storage.get(LAST_AUTO_CHECK_KEY)).toBe('1750000000000');
    expect(t.el('status').textContent).toMatch(/^Update available: Lockmere 1.0.9\. Visit/);
    expect(t.el('check-updates').classList.contains('update-available')).toBe(true);
  });

  it('stays silent when not newer or failing, but still counts the attempt', async () => {
    for (const manifest of [{ version: '1.0.2' }, () => Promise.reject('Could not reach update server: x')]) {
      const t = await run({ stored: 'garbage', manifest });
      expect(fetched(t)).toBe(true);
      expect(t.el('status').textContent).toBe('');
      expect(t.storage.get(LAST_AUTO_CHECK_KEY)).toBe('1750000000000');
    }
  });

  it.each([
    ['a check 23 hours ago', String(1_750_000_000_000 - 23 * 3_600_000)],
    ['a stored time in the future', String(1_750_000_000_000 + 1000)],
  ])('does not fetch after %s', async (_name, stored) => {
    const t = await run({ stored });
    expect(fetched(t)).toBe(false);
    expect(t.storage.get(LAST_AUTO_CHECK_KEY)).toBe(stored);
  });

  it('never fetches on channels without checks, even when due', async () => {
    for (const channel of ['linux-website', 'windows-website-test']) {
      const t = await run({ channel });
      expect(fetched(t)).toBe(false);
      expect(t.storage.size).toBe(0);
    }
  });
});
