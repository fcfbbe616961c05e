// The page's only doorway to the desktop shell and to the web view's own
// facilities. Every other module receives this "host" object instead of
// touching window globals, so tests can hand in a recording fake.

// The shell rejects with a plain string; anything else is turned into text.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

export function createHost(win = window) {
  const shell = win.lockmereBridge;
  if (!shell) throw new Error('The desktop bridge is not available.');
  return {
    invoke: (name, args = {}) => shell.invoke(name, args),
    listen: (event, handler) => shell.listen(event, handler),
    openDialog: (options) => shell.openDialog(options),
    saveDialog: (options) => shell.saveDialog(options),
    message: (text, options) => shell.message(text, options),
    getVersion: () => shell.getVersion(),
    writeClipboard: (text) => shell.writeClipboard(text),
    takeOpenedPaths: () => shell.takeOpenedPaths(),
    confirm: (text) => win.confirm(text),
    nextFrame: () => new Promise((resolve) => win.requestAnimationFrame(() => resolve())),
    now: () => win.performance.now(),
    wallClock: () => new Date(),
    sleep: (ms) => new Promise((resolve) => win.setTimeout(resolve, ms)),
    storage: win.localStorage,
    randomByte: () => win.crypto.getRandomValues(new Uint8Array(1))[0],
  };
}
