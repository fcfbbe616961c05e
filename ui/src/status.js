// The status line: every message the page shows goes through one of these
// setters, which replace the previous message and its tone. A success may
// offer buttons beside it (for example "Show in folder"); any later message
// takes them away.

const TONES = ['status-success', 'status-error', 'status-neutral', 'status-update'];

export function createStatus(element, actions = null) {
  function offer(buttons) {
    if (!actions) return;
    actions.replaceChildren(...buttons);
    actions.hidden = buttons.length === 0;
  }
  const doc = element.ownerDocument;

  function show(tone, ...content) {
    offer([]);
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
    // `buttons`: [{label, onClick, id?}], shown after the message as real buttons.
    success: (text, buttons = []) => {
      show('success', text);
      offer(buttons.map(({ label, onClick, id }) => {
        const button = doc.createElement('button');
        button.type = 'button';
        if (id) button.id = id;
        button.className = 'status-action';
        button.textContent = label;
        button.addEventListener('click', onClick);
        return button;
      }));
    },
    error: (text) => show('error', text),
    neutral: (text) => show('neutral', text),
    // Update notices mix text with a link, so they take a list of nodes.
    update: (...nodes) => show('update', ...nodes),
  };
}
