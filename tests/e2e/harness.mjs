// Starts the real application window for an end-to-end test: a private X server (Xvfb),
// a private D-Bus session, WebKitWebDriver, and `lockmere --automation` with a temporary
// HOME and data folders. Returns an App whose helpers drive the page.
//
//   import { startApp } from './harness.mjs';
//   const app = await startApp();
//   try { ... await app.invoke('get_log') ... } finally { await app.stop(); }

import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { createSession, driverStatus, elementArgument } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// Set by CTest; the defaults suit a manual run after `cmake --build --preset dev`.
export const paths = {
  binary: process.env.LOCKMERE_BINARY ?? resolve(here, '../../build/dev/bin/lockmere'),
  dragSource:
    process.env.LOCKMERE_DRAG_SOURCE ?? resolve(here, '../../build/dev/bin/lockmere-drag-source'),
  closeWindow:
    process.env.LOCKMERE_CLOSE_WINDOW ?? resolve(here, '../../build/dev/bin/lockmere-close-window'),
  fileManager:
    process.env.LOCKMERE_FILE_MANAGER ?? resolve(here, '../../build/dev/bin/lockmere-file-manager'),
  output: process.env.LOCKMERE_E2E_OUTPUT ?? resolve(here, '../../build/dev/e2e-output'),
};

const SCREEN = { width: 1400, height: 1000 };

// Whether a process with this id still exists (signal 0 only checks).
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Reads the first line a child writes to one of its pipes.
function firstLine(stream, what, timeoutMs = 15000) {
  return new Promise((done, failed) => {
    let text = '';
    const timer = setTimeout(() => failed(new Error(`${what} did not start in time`)), timeoutMs);
    stream.on('data', (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        done(text.slice(0, end).trim());
      }
    });
    stream.on('end', () => {
      clearTimeout(timer);
      failed(new Error(`${what} ended before it was ready`));
    });
  });
}

function freePort() {
  return new Promise((done, failed) => {
    const server = createServer();
    server.on('error', failed);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitUntil(check, what, timeoutMs = 20000, stepMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(stepMs);
  }
  throw new Error(`Timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

function stopChild(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// The private environment every process of one test run shares. Accessibility
// stays off unless a test listens to it: the bridge slows every window down.
function privateEnvironment(root, display, bus, accessibility = false) {
  const env = { ...process.env };
  for (const key of Object.keys(env)) {
    if (key.startsWith('WAYLAND') || key === 'DBUS_SESSION_BUS_ADDRESS') delete env[key];
  }
  return Object.assign(env, {
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: join(root, 'run'),
    DISPLAY: `:${display}`,
    GDK_BACKEND: 'x11',
    ...(accessibility ? {} : { NO_AT_BRIDGE: '1', GTK_A11Y: 'none' }),
    LIBGL_ALWAYS_SOFTWARE: '1',
    // Xvfb has no GPU; composited rendering only slows the software path down.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    // WebKit's sandbox cannot be set up as root inside a container; tests only.
    ...(process.getuid?.() === 0 ? { WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' } : {}),
    ...(bus ? { DBUS_SESSION_BUS_ADDRESS: bus } : {}),
  });
}

// `accessibility: true` lets the window talk to the accessibility bus of the
// private D-Bus session (see listenToAccessibility). `args(root)` gives the
// arguments for the program after --automation; `prepare(root)` runs before it
// starts (to put files into the home folder, say).
export async function startApp({ accessibility = false, args = () => [], prepare = null } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'lockmere-e2e-'));
  for (const folder of ['home', 'data', 'config', 'cache', 'run']) {
    mkdirSync(join(root, folder), { recursive: true, mode: 0o700 });
  }
  if (prepare) prepare(root);
  mkdirSync(paths.output, { recursive: true });
  const children = [];
  const app = new App(root, children);
  try {
    // Xvfb picks a free display itself and writes its number to descriptor 3.
    const xvfb = spawn(
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp',
        '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
    );
    children.push(xvfb);
    app.display = await firstLine(xvfb.stdio[3], 'Xvfb');

    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
      env: privateEnvironment(root, app.display, null),
    });
    children.push(bus);
    app.env = privateEnvironment(
      root,
      app.display,
      await firstLine(bus.stdout, 'dbus-daemon'),
      accessibility,
    );

    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: app.env,
    });
    driver.stderr.on('data', (chunk) => app.driverLog.push(String(chunk)));
    children.push(driver);
    const base = `http://127.0.0.1:${port}`;
    await waitUntil(async () => (await driverStatus(base)).ready, 'WebKitWebDriver');

    app.session = await createSession(base, {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: paths.binary, args: ['--automation', ...args(root)] },
      },
    });
    await app.session.setTimeouts({ script: 60000 });
    await waitUntil(
      () =>
        app.execute(
          `return document.readyState === 'complete' && location.origin === 'app://localhost'
                  && typeof window.lockmereBridge === 'object';`,
        ),
      'the page to load',
    );
    // The window comes up once the page has painted, a moment after it has loaded.
    await app.waitForWindow('lockmere');
    return app;
  } catch (error) {
    error.message += app.driverLog.length ? `\nWebKitWebDriver: ${app.driverLog.join('')}` : '';
    await app.stop();
    throw error;
  }
}

export class App {
  constructor(root, children) {
    this.root = root;
    this.children = children;
    this.driverLog = [];
    this.display = null;
    this.env = null;
    this.session = null;
  }

  get home() {
    return this.env.HOME;
  }

  // The application data folder (logs, the web view's local storage under "webview").
  get dataDir() {
    return join(this.env.XDG_DATA_HOME, 'app.lockmere.desktop');
  }

  execute(script, args = []) {
    return this.session.execute(script, args);
  }

  executeAsync(script, args = []) {
    return this.session.executeAsync(script, args);
  }

  // Calls a command through the page's bridge. Resolves {ok: value} or {err: text}.
  invoke(name, args = {}) {
    return this.executeAsync(
      `const [name, args, done] = arguments;
       window.lockmereBridge.invoke(name, args).then(
         (value) => done({ ok: value === undefined ? null : value }),
         (error) => done({ err: error }));`,
      [name, args],
    );
  }

  // Subscribes to a bridge event; `events(name)` returns what has arrived so far.
  async record(event) {
    await this.executeAsync(
      `const [event, done] = arguments;
       window.__recorded ??= {};
       window.__recorded[event] ??= [];
       window.lockmereBridge.listen(event, (payload) => window.__recorded[event].push(payload))
         .then(() => done(true));`,
      [event],
    );
  }

  events(event) {
    return this.execute(`return (window.__recorded ?? {})[arguments[0]] ?? [];`, [event]);
  }

  find(selector) {
    return this.session.find(selector);
  }

  // The element with this id, and its text or value as the page reads it.
  byId(id) {
    return this.find(`#${id}`);
  }

  textOf(id) {
    return this.execute('return document.getElementById(arguments[0]).textContent;', [id]);
  }

  valueOf(id) {
    return this.execute('return document.getElementById(arguments[0]).value;', [id]);
  }

  // The status line's text.
  statusText() {
    return this.textOf('status');
  }

  // Waits until the status line's text passes `check`; resolves that text.
  waitForStatus(check, what, timeoutMs = 60000) {
    return this.waitFor(async () => {
      const text = await this.statusText();
      return check(text) ? text : null;
    }, what, timeoutMs);
  }

  // Clicks the control with this id.
  async press(id) {
    return this.click(await this.byId(id));
  }

  // Replaces what the field with this id holds by typing `text`, as a user would: the
  // selection field takes a typed path, the password fields a password.
  async typeInto(id, text) {
    const field = await this.byId(id);
    await this.clear(field);
    await this.type(field, text);
  }

  // Types a path into the selection field and the password, and its confirmation unless
  // `confirm` is false (a decryption asks for none).
  async fillForm(path, password, { confirm = true } = {}) {
    await this.typeInto('file', path);
    await this.typeInto('password', password);
    if (confirm) await this.typeInto('password-confirm', password);
  }

  findAll(selector) {
    return this.session.findAll(selector);
  }

  // The page scrolls inside its own column above the status bar, which WebDriver does not
  // scroll by itself: controls are brought into view first, as a user would scroll to them.
  async scrollTo(element) {
    await this.execute('arguments[0].scrollIntoView({ block: "center" });', [elementArgument(element)]);
  }

  async click(element) {
    await this.scrollTo(element);
    return this.session.click(element);
  }

  async clear(element) {
    await this.scrollTo(element);
    return this.session.clear(element);
  }

  type(element, text) {
    return this.session.type(element, text);
  }

  text(element) {
    return this.session.text(element);
  }

  property(element, name) {
    return this.session.property(element, name);
  }

  displayed(element) {
    return this.session.displayed(element);
  }

  enabled(element) {
    return this.session.enabled(element);
  }

  // An element as an argument of execute().
  element(element) {
    return elementArgument(element);
  }

  alertText() {
    return this.session.alertText();
  }

  acceptAlert() {
    return this.session.acceptAlert();
  }

  dismissAlert() {
    return this.session.dismissAlert();
  }

  // Waits until `check` (a function returning a truthy value or a promise of one) holds.
  waitFor(check, what = 'the condition', timeoutMs = 20000) {
    return waitUntil(check, what, timeoutMs);
  }

  // Saves what the page shows (WebDriver's screenshot) as <output>/<name>.png.
  async screenshot(name) {
    const file = join(paths.output, `${name}.png`);
    writeFileSync(file, await this.session.screenshot());
    return file;
  }

  // Saves the whole X screen, window included, as <output>/<name>.png.
  captureScreen(name) {
    const file = join(paths.output, `${name}.png`);
    this.run('import', ['-window', 'root', file]);
    return file;
  }

  // Starts a screen reader's ear: a listener on the accessibility bus that
  // records every event with the texts it carries. `events()` returns them so
  // far; `stop()` ends the listener. Needs startApp({ accessibility: true }).
  async listenToAccessibility() {
    // The system's Python: the accessibility bindings are a system package.
    const listener = spawn('/usr/bin/python3', [join(here, 'atspi_listener.py')], {
      env: this.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.children.push(listener);
    const lines = [];
    let errors = '';
    listener.stderr.on('data', (chunk) => (errors += chunk));
    // Events seen while the listener walks the tree come before "ready"; only
    // those after it count.
    let ready = false;
    let pending = '';
    const started = new Promise((done, failed) => {
      const timer = setTimeout(() => failed(new Error(`the accessibility listener did not start: ${errors}`)), 30000);
      listener.on('exit', () => failed(new Error(`the accessibility listener ended: ${errors}`)));
      listener.stdout.on('data', (chunk) => {
        pending += chunk;
        const complete = pending.split('\n');
        pending = complete.pop();
        for (const line of complete) {
          if (line.trim() === 'ready') {
            ready = true;
            clearTimeout(timer);
            done();
          } else if (ready && line.trim()) {
            lines.push(JSON.parse(line));
          }
        }
      });
    });
    await started;
    return {
      events: () => [...lines],
      stop: () => stopChild(listener),
    };
  }

  // Runs a program on the test display and returns its standard output; throws on failure.
  run(program, args) {
    const result = spawnSync(program, args, { env: this.env, encoding: 'utf8', timeout: 30000 });
    if (result.status !== 0) {
      throw new Error(`${program} ${args.join(' ')} failed: ${result.stderr || result.error}`);
    }
    return result.stdout;
  }

  xdotool(...args) {
    return this.run('xdotool', args.map(String));
  }

  // Position and size of the application window on the X screen.
  windowGeometry() {
    const id = this.xdotool('search', '--onlyvisible', '--name', '^lockmere$').trim().split('\n')[0];
    const shape = Object.fromEntries(
      this.xdotool('getwindowgeometry', '--shell', id)
        .trim()
        .split('\n')
        .map((line) => line.split('='))
        .map(([key, value]) => [key, Number(value)]),
    );
    return { id, x: shape.X, y: shape.Y, width: shape.WIDTH, height: shape.HEIGHT };
  }

  // The process id of the application (its window's _NET_WM_PID).
  appPid() {
    return Number(this.xdotool('getwindowpid', this.windowGeometry().id).trim());
  }

  // Closes the application window as its title bar's close button would.
  closeWindow() {
    this.run(paths.closeWindow, [this.windowGeometry().id]);
  }

  // The visible window titled exactly `title` (a native dialog, say), once it is mapped.
  waitForWindow(title, timeoutMs = 20000) {
    const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
    return waitUntil(
      () => {
        const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', pattern], {
          env: this.env, encoding: 'utf8' });
        return found.status === 0 ? found.stdout.trim().split('\n')[0] : null;
      },
      `the window "${title}"`,
      timeoutMs,
    );
  }

  // Gives a window the keyboard (the test display has no window manager) and types keys.
  async keysTo(id, ...steps) {
    const shape = Object.fromEntries(
      this.xdotool('getwindowgeometry', '--shell', id).trim().split('\n')
        .map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
    this.xdotool('mousemove', shape.X + Math.floor(shape.WIDTH / 2), shape.Y + 12);
    this.xdotool('windowfocus', '--sync', id);
    await sleep(300);
    for (const step of steps) {
      if (step.type !== undefined) this.xdotool('type', '--delay', 20, step.type);
      else this.xdotool('key', '--clearmodifiers', step.key);
      await sleep(250);
    }
  }

  // Answers the native file dialog titled `title` by typing `path` and pressing Enter; a
  // folder chooser gets the path in its location field. Returns the dialog's window id.
  async answerFileDialog(title, path, { folder = false } = {}) {
    const id = await this.waitForWindow(title);
    await sleep(500);
    this.captureScreen(`dialog-${title.replace(/\W+/g, '-').toLowerCase()}`);
    await this.keysTo(id, ...(folder ? [{ key: 'ctrl+l' }] : []), { key: 'ctrl+a' }, { type: path },
      { key: 'Return' });
    return id;
  }

  // Closes the native file dialog titled `title` with Escape.
  async cancelFileDialog(title) {
    const id = await this.waitForWindow(title);
    await sleep(500);
    await this.keysTo(id, { key: 'Escape' });
  }

  // Starts a file manager on the test's bus that records what it is asked to show;
  // `calls()` returns the lines it wrote ("ShowItems <uri>... startup=<id>").
  async startFileManager() {
    const child = spawn(paths.fileManager, [], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.children.push(child);
    const lines = [];
    let pending = '';
    const ready = firstLine(child.stdout, 'the stand-in file manager');
    child.stdout.on('data', (chunk) => {
      pending += chunk;
      const parts = pending.split('\n');
      pending = parts.pop();
      lines.push(...parts.filter((line) => line !== 'ready'));
    });
    await ready;
    return { calls: () => [...lines] };
  }

  // Drags files from a helper window onto the middle of the application window with the
  // X pointer, and lets go. Resolves once the helper saw the drag end. With `away`, the
  // pointer goes back to the helper window and lets go there: nothing is dropped. With
  // `lateData`, the helper hands the files over only once the drag has ended.
  async dropFiles(files, { away = false, lateData = false } = {}) {
    const target = this.windowGeometry();
    const source = { x: SCREEN.width - 200, y: 40 };
    const helper = spawn(paths.dragSource, [source.x, source.y, ...files].map(String), {
      env: { ...this.env, LOCKMERE_DRAG_DATA_LATE: lateData ? '1' : '0' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const ended = new Promise((done) => helper.on('exit', done));
    try {
      await firstLine(helper.stdout, 'the drag source');
      await sleep(300);
      const from = { x: source.x + 80, y: source.y + 80 };
      const to = { x: target.x + Math.floor(target.width / 2), y: target.y + Math.floor(target.height / 2) };
      this.xdotool('mousemove', from.x, from.y);
      await sleep(100);
      this.xdotool('mousedown', 1);
      // Small steps, so GTK sees a drag start and then the window entered.
      for (let step = 1; step <= 30; step++) {
        const x = Math.round(from.x + ((to.x - from.x) * step) / 30);
        const y = Math.round(from.y + ((to.y - from.y) * step) / 30);
        this.xdotool('mousemove', x, y);
        await sleep(30);
      }
      await sleep(300);
      if (away) {
        for (let step = 1; step <= 30; step++) {
          const x = Math.round(to.x + ((from.x - to.x) * step) / 30);
          const y = Math.round(to.y + ((from.y - to.y) * step) / 30);
          this.xdotool('mousemove', x, y);
          await sleep(10);
        }
        await sleep(300);
      }
      this.xdotool('mouseup', 1);
      await Promise.race([ended, sleep(10000)]);
    } finally {
      stopChild(helper);
    }
  }

  async stop() {
    if (this.session) {
      try {
        await this.session.delete();
      } catch {
        // The window may already be gone.
      }
      this.session = null;
    }
    for (const child of [...this.children].reverse()) stopChild(child);
    await sleep(100);
    rmSync(this.root, { recursive: true, force: true });
  }
}
