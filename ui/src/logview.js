// Turning a fetched log into the viewer's blocks, one per entry, with failed
// entries marked.

// "07-Mar-2025 14:05:09 — " starts every entry.
const ENTRY_START = String.raw`\d{2}-[A-Za-z]{3}-\d{4} \d{2}:\d{2}:\d{2} \u2014 `;
const BREAK_BEFORE_ENTRY = new RegExp(String.raw`\n+(?=${ENTRY_START})`, 'g');

export function normaliseLog(text) {
  return text
    .trim()
    .replace(/\n{3,}/g, '\n\n')
    .replace(BREAK_BEFORE_ENTRY, '\n\n');
}

export function renderLog(doc, block, text) {
  block.replaceChildren();
  normaliseLog(text)
    .split(/\n{2,}/)
    .forEach((piece, index) => {
      if (index > 0) block.append('\n\n');
      const span = doc.createElement('span');
      span.textContent = piece;
      if (piece.includes(' \u2014 FAILED ')) span.classList.add('log-entry-failed');
      block.append(span);
    });
}
