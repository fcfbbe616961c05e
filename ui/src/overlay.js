// The working overlay: a modal dialog that covers the window while an
// operation runs, keeps keyboard focus inside itself and gives it back after.
// Its Cancel button is the first control in it, and Escape presses it.

export function createOverlay({ doc, onCancel }) {
  const overlay = doc.getElementById('working-overlay');
  const dialog = overlay.querySelector('[role="dialog"]');
  const cancelButton = doc.getElementById('cancel-operation');
  const page = doc.getElementById('page');
  let returnFocusTo = null;

  const isShown = () => !overlay.hidden;

  // The dialog itself takes focus once Cancel has been pressed and disabled.
  function focusInside() {
    (cancelButton.disabled ? dialog : cancelButton).focus();
  }

  function keepFocusInside(event) {
    if (isShown() && !overlay.contains(event.target)) focusInside();
  }

  // Cancel is the dialog's only control, so Tab and Shift+Tab both stay on it
  // instead of leaving for the window.
  function onKeyDown(event) {
    if (!isShown()) return;
    if (event.key === 'Tab') {
      event.preventDefault();
      focusInside();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      if (!cancelButton.disabled) cancelButton.click();
    }
  }

  function cancel() {
    if (cancelButton.disabled) return;
    // Asked once: a second press could only repeat the request.
    cancelButton.disabled = true;
    dialog.focus();
    onCancel();
  }

  doc.addEventListener('focusin', keepFocusInside);
  doc.addEventListener('keydown', onKeyDown, true);
  cancelButton.addEventListener('click', cancel);

  function show() {
    returnFocusTo = doc.activeElement;
    page.inert = true;
    page.setAttribute('aria-hidden', 'true');
    cancelButton.disabled = false;
    overlay.hidden = false;
    cancelButton.focus();
  }

  // Focus goes to `target` when given; otherwise back where it was, or to the
  // path field when that control has meanwhile been disabled or removed.
  function hide(target = null) {
    overlay.hidden = true;
    page.inert = false;
    page.removeAttribute('aria-hidden');
    const previous =
      returnFocusTo && returnFocusTo !== doc.body && returnFocusTo.isConnected && !returnFocusTo.disabled
        ? returnFocusTo
        : doc.getElementById('file');
    returnFocusTo = null;
    (target ?? previous).focus();
  }

  return { show, hide, isShown };
}
