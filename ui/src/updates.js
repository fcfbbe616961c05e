// The version label, the release check (by hand and once a day on its own)
// and the update notice.
import { errorText } from './bridge.js';
import { APP_NAME, DOWNLOAD_PAGE_URL, EDITION, VERSION_TEXT } from './constants.js';

export const AUTO_CHECK_INTERVAL_MS = 86_400_000;
export const LAST_AUTO_CHECK_KEY = 'lockmere.lastAutoUpdateCheckAt';

function versionPieces(version) {
  return String(version)
    .replace(/^[vV]/, '')
    .split(/[.-]/)
    .map((piece) => {
      const digits = /^\d+/.exec(piece);
      return digits ? Number(digits[0]) : 0;
    });
}

// 1 when `published` is newer than `current`, -1 when older, 0 when equal.
export function compareVersions(current, published) {
  const a = versionPieces(current);
  const b = versionPieces(published);
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return y > x ? 1 : -1;
  }
  return 0;
}

// `stored` is the text kept under the storage key, or null when missing.
export function isAutoCheckDue(stored, now) {
  const text = stored ?? '0';
  if (!/^[+-]?\d+$/.test(text)) return true;
  return now - Number(text) >= AUTO_CHECK_INTERVAL_MS;
}

export function updateTitle(importance) {
  if (importance === 'security') return 'Security update available';
  if (importance === 'recommended') return 'Recommended update available';
  return 'Update available';
}

export function versionLabel(channel) {
  return `${VERSION_TEXT} \u2022 ${EDITION} \u2022 ${channel.label}`;
}

export function createUpdates({ doc, host, status, channel }) {
  const button = doc.getElementById('check-updates');

  async function fetchVerdict() {
    const current = await host.getVersion();
    const manifest = await host.invoke('get_update_manifest');
    const published = manifest?.version;
    if (typeof published !== 'string' || published === '') {
      throw new Error('update manifest did not include a version');
    }
    return {
      current,
      published,
      importance: manifest.importance,
      order: compareVersions(current, published),
    };
  }

  function markButton(importance) {
    button.classList.add('update-available');
    button.classList.toggle('update-security', importance === 'security');
  }

  function unmarkButton() {
    button.classList.remove('update-available', 'update-security');
  }

  function showUpdateNotice({ published, importance }) {
    const link = doc.createElement('a');
    link.className = 'status-link';
    link.href = DOWNLOAD_PAGE_URL;
    link.textContent = DOWNLOAD_PAGE_URL.replace(/^https:\/\//, '');
    link.addEventListener('click', async (event) => {
      event.preventDefault();
      try {
        await host.invoke('open_download_page');
      } catch (error) {
        status.error(`Error opening download page: ${errorText(error)}`);
      }
    });
    status.update(`${updateTitle(importance)}: ${APP_NAME} ${published}. `, 'Visit ', link,
      ' to download it.');
  }

  async function manualCheck() {
    const label = button.textContent;
    button.disabled = true;
    button.textContent = 'Checking...';
    try {
      const verdict = await fetchVerdict();
      if (verdict.order > 0) {
        markButton(verdict.importance);
        showUpdateNotice(verdict);
      } else if (verdict.order < 0) {
        unmarkButton();
        status.neutral(
          `This build is newer than the published website release (${verdict.current} vs ${verdict.published}).`,
        );
      } else {
        unmarkButton();
        status.success(`${APP_NAME} ${verdict.current} is up to date.`);
      }
    } catch (error) {
      status.error(`Could not check for updates: ${errorText(error)}`);
    } finally {
      button.disabled = false;
      button.textContent = label;
    }
  }

  function readStoredCheckTime() {
    try {
      return host.storage.getItem(LAST_AUTO_CHECK_KEY);
    } catch {
      return null;
    }
  }

  async function automaticCheck() {
    if (!channel.updateChecks) return;
    const now = host.wallClock().getTime();
    if (!isAutoCheckDue(readStoredCheckTime(), now)) return;
    try {
      // Stored first, so that a failing check also waits a day.
      host.storage.setItem(LAST_AUTO_CHECK_KEY, String(now));
    } catch {
      // Without storage the check still runs; it is just not remembered.
    }
    try {
      const verdict = await fetchVerdict();
      if (verdict.order > 0) {
        markButton(verdict.importance);
        showUpdateNotice(verdict);
      }
    } catch {
      // Automatic checks stay silent.
    }
  }

  function setUpVersionAndButton() {
    doc.querySelector('.version-label').textContent = versionLabel(channel);
    button.hidden = !channel.updateChecks;
  }

  function attach() {
    button.addEventListener('click', manualCheck);
  }

  return { setUpVersionAndButton, automaticCheck, manualCheck, attach };
}
