// What a verified container holds: the status line's summary and the listing
// shown in the log area.
import { formatSize } from './format.js';

const count = (n) => Number(n ?? 0).toLocaleString('en-US');
const counted = (n, one, many) => `${count(n)} ${Number(n) === 1 ? one : many}`;

export function verifySummary(report) {
  return (
    `Verified: ${counted(report.fileCount, 'file', 'files')} in ` +
    `${counted(report.folderCount, 'folder', 'folders')}, ${formatSize(report.totalBytes)}. ` +
    'It restores on this computer.'
  );
}

const pad = (n) => String(n).padStart(2, '0');

// Local time, to the minute, in one fixed form whatever the locale.
export function formatModified(seconds) {
  const when = new Date(Number(seconds) * 1000);
  if (!Number.isFinite(when.getTime())) return '';
  return (
    `${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())} ` +
    `${pad(when.getHours())}:${pad(when.getMinutes())}`
  );
}

export function listingLines(report) {
  const lines = report.entries.map((entry) => {
    const size = entry.kind === 'folder' ? 'folder' : formatSize(entry.size);
    const path = entry.kind === 'folder' ? `${entry.path.replace(/\/+$/, '')}/` : entry.path;
    return `${path}  ${size}  ${formatModified(entry.modified)}${entry.readOnly ? '  read-only' : ''}`;
  });
  if (report.truncated) {
    const total = Number(report.fileCount) + Number(report.folderCount);
    lines.push(`Showing the first ${count(report.entries.length)} of ${count(total)} entries.`);
  }
  return lines;
}

// Plain text only: entry names come from the container and are never markup.
export function renderListing(doc, block, report) {
  const lines = listingLines(report);
  block.replaceChildren();
  for (const [index, line] of lines.entries()) {
    const span = doc.createElement('span');
    span.textContent = index < lines.length - 1 ? `${line}\n` : line;
    if (report.truncated && index === lines.length - 1) span.className = 'listing-note';
    block.append(span);
  }
}
