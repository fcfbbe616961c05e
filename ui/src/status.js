// The status line: every message the page shows goes through one of these
// setters, which replace the previous message and its tone.

const TONES = ['status-success', 'status-error', 'status-neutral', 'status-update'];

export function createStatus(element) {
  const doc = element.ownerDocument;

  function show(tone, ...content) {
    // Errors interrupt a screen reader; everything else waits its turn.
    element.setAttribute('aria-live', tone === 'error' ? 'assertive' : 'polite');
    element.classList.remove(...TONES);
    element.classList.add(`status-${tone}`);
    // Each message arrives as a new element: the web view tells assistive
    // technology about an added node, but not about text that changed in place.
    const message = doc.createElement('p');
    message.className = 'status-message';
    message.append(...content);
    element.replaceChildren(message);
  }

  return {
    success: (text) => show('success', text),
    error: (text) => show('error', text),
    neutral: (text) => show('neutral', text),
    // Update notices mix text with a link, so they take a list of nodes.
    update: (...nodes) => show('update', ...nodes),
  };
}
