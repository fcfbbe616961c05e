// The selection of files and folders, the path field, the mode line and the
// drop zone.
import { ENCRYPTED_EXTENSION } from './constants.js';
import { errorText } from './bridge.js';

export function endsWithEncryptedExtension(path) {
  return path.toLowerCase().endsWith(ENCRYPTED_EXTENSION);
}

// What the path field text means for the two main buttons.
export function modeFor(pathText) {
  if (pathText === '') return { text: '', encrypt: false, decrypt: false };
  if (endsWithEncryptedExtension(pathText)) {
    return {
      text: 'Mode: .lmsecure file selected - choose Encrypt or Decrypt',
      encrypt: true,
      decrypt: true,
    };
  }
  return { text: 'Mode: Encrypt selected file / folder', encrypt: true, decrypt: false };
}

export function createSelection({ doc, host, status }) {
  const pathField = doc.getElementById('file');
  const listWrapper = doc.getElementById('selected-list-wrapper');
  const list = doc.getElementById('selected-list');
  const modeLine = doc.getElementById('mode');
  const encryptButton = doc.getElementById('encrypt');
  const decryptButton = doc.getElementById('decrypt');
  const verifyButton = doc.getElementById('verify');
  const dropZone = doc.getElementById('drop-zone');
  const paths = [];
  const modeListeners = [];

  function updateMode() {
    const mode = modeFor(pathField.value);
    modeLine.textContent = mode.text;
    encryptButton.disabled = !mode.encrypt;
    decryptButton.disabled = !mode.decrypt;
    // Verifying reads the same containers a restore does.
    if (verifyButton) verifyButton.disabled = !mode.decrypt;
    for (const listener of modeListeners) listener();
  }

  function redraw() {
    list.replaceChildren();
    if (paths.length === 0) {
      listWrapper.hidden = true;
      return;
    }
    listWrapper.hidden = false;
    for (const path of paths) {
      const item = doc.createElement('li');
      item.textContent = path;
      list.append(item);
    }
    pathField.value = paths.length === 1 ? paths[0] : `${paths.length} items selected`;
  }

  function addPaths(newPaths) {
    for (const path of newPaths) {
      if (!paths.includes(path)) paths.push(path);
    }
    redraw();
    updateMode();
  }

  // Empties the selection and the path field without a message.
  function reset() {
    paths.length = 0;
    pathField.value = '';
    redraw();
    updateMode();
  }

  async function choose(options) {
    let chosen;
    try {
      chosen = await host.openDialog(options);
    } catch (error) {
      status.error(`Error: ${errorText(error)}`);
      return;
    }
    if (chosen == null) return;
    const added = Array.isArray(chosen) ? chosen : [chosen];
    if (added.length === 0) return;
    addPaths(added);
    status.neutral(`Added ${added.length} item(s).`);
  }

  function restartDropFlash() {
    dropZone.classList.remove('drop-zone-active', 'drop-zone-received');
    host.nextFrame().then(() => dropZone.classList.add('drop-zone-received'));
  }

  function onDrop(payload) {
    restartDropFlash();
    const dropped = Array.isArray(payload?.paths) ? payload.paths : [];
    if (dropped.length === 0) return;
    addPaths(dropped);
    status.neutral(`Added ${dropped.length} item(s).`);
  }

  function attachControls() {
    doc.getElementById('choose-file').addEventListener('click', () =>
      choose({ multiple: true, directory: false, title: 'Choose files to encrypt or decrypt' }));
    doc.getElementById('choose-folder').addEventListener('click', () =>
      choose({ multiple: false, directory: true, title: 'Choose a folder to encrypt' }));
    doc.getElementById('clear-selection').addEventListener('click', () => {
      reset();
      status.neutral('Selection cleared.');
    });
    pathField.addEventListener('input', updateMode);
    dropZone.addEventListener('animationend', (event) => {
      if (event.animationName === 'drop-received-flash') {
        dropZone.classList.remove('drop-zone-received');
      }
    });
  }

  // Drags over the window, and files the desktop asked this program to open
  // (which join the selection as if dropped).
  async function subscribeDragEvents() {
    await Promise.all([
      host.listen('drag-enter', () => dropZone.classList.add('drop-zone-active')),
      host.listen('drag-leave', () => dropZone.classList.remove('drop-zone-active')),
      host.listen('drag-drop', onDrop),
      host.listen('open-paths', onDrop),
    ]);
    const opened = await host.takeOpenedPaths().catch(() => []);
    if (Array.isArray(opened) && opened.length > 0) onDrop({ paths: opened });
  }

  return {
    paths: () => [...paths],
    pathText: () => pathField.value,
    decryptMode: () => modeFor(pathField.value).decrypt,
    onModeChange: (listener) => modeListeners.push(listener),
    addPaths,
    reset,
    updateMode,
    attachControls,
    subscribeDragEvents,
  };
}
