// The working overlay: a modal dialog that covers the window while an
// operation runs, keeps keyboard focus inside itself and gives it back after.

export function createOverlay({ doc }) {
  const overlay = doc.getElementById('working-overlay');
  const dialog = overlay.querySelector('[role="dialog"]');
  const page = doc.getElementById('page');
  let returnFocusTo = null;

  const isShown = () => !overlay.hidden;

  function keepFocusInside(event) {
    if (isShown() && !overlay.contains(event.target)) dialog.focus();
  }

  function trapTab(event) {
    if (isShown() && event.key === 'Tab') {
      event.preventDefault();
      dialog.focus();
    }
  }

  doc.addEventListener('focusin', keepFocusInside);
  doc.addEventListener('keydown', trapTab, true);

  function show() {
    returnFocusTo = doc.activeElement;
    page.inert = true;
    page.setAttribute('aria-hidden', 'true');
    overlay.hidden = false;
    dialog.focus();
  }

  // Focus goes back where it was, or to the path field when that control
  // has meanwhile been disabled or removed.
  function hide() {
    overlay.hidden = true;
    page.inert = false;
    page.removeAttribute('aria-hidden');
    const target =
      returnFocusTo && returnFocusTo !== doc.body && returnFocusTo.isConnected && !returnFocusTo.disabled
        ? returnFocusTo
        : doc.getElementById('file');
    returnFocusTo = null;
    target.focus();
  }

  return { show, hide, isShown };
}
