// The status line: every message the page shows goes through one of these
// setters, which replace the previous message and its tone.

const TONES = ['status-success', 'status-error', 'status-neutral', 'status-update'];

export function createStatus(element) {
  function show(tone, ...content) {
    // Errors interrupt a screen reader; everything else waits its turn.
    element.setAttribute('aria-live', tone === 'error' ? 'assertive' : 'polite');
    element.replaceChildren(...content);
    element.classList.remove(...TONES);
    element.classList.add(`status-${tone}`);
  }
  return {
    success: (text) => show('success', text),
    error: (text) => show('error', text),
    neutral: (text) => show('neutral', text),
    // Update notices mix text with a link, so they take a list of nodes.
    update: (...nodes) => show('update', ...nodes),
  };
}
