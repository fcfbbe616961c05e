// A recording stand-in for the desktop shell and the web view facilities,
// and a loader that puts the real index.html into the test document.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { channelInfo } from '../src/channels.js';
import { startPage } from '../src/page.js';

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
const markup = readFileSync(join(uiRoot, 'index.html'), 'utf8');

export function loadMarkup(doc = document) {
  const parsed = new DOMParser().parseFromString(markup, 'text/html');
  doc.title = parsed.title;
  doc.body.replaceWith(doc.importNode(parsed.body, true));
  return doc;
}

// `commands` maps command names to functions of (args) returning a value or
// a promise; a missing command resolves to null. Questions are answered from
// `answers` in order (true when it runs out).
export function createFakeHost({ commands = {}, answers = [], dialogs = {}, storage, opened = [] } = {}) {
  const calls = [];
  const questions = [];
  const listeners = {};
  const pendingAnswers = [...answers];
  const store = storage ?? new Map();
  const host = {
    calls,
    questions,
    listeners,
    clipboard: [],
    invoke(name, args = {}) {
      calls.push({ name, args });
      const handler = commands[name];
      if (!handler) return Promise.resolve(null);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    async listen(event, handler) {
      (listeners[event] ??= []).push(handler);
      return () => {};
    },
    emit(event, payload) {
      for (const handler of listeners[event] ?? []) handler(payload);
    },
    async openDialog(options) {
      calls.push({ name: 'openDialog', args: options });
      return typeof dialogs.open === 'function' ? dialogs.open(options) : (dialogs.open ?? null);
    },
    async saveDialog(options) {
      calls.push({ name: 'saveDialog', args: options });
      return typeof dialogs.save === 'function' ? dialogs.save(options) : (dialogs.save ?? null);
    },
    async message() {},
    // Paths the program was started with, handed over once.
    async takeOpenedPaths() {
      calls.push({ name: 'takeOpenedPaths', args: {} });
      return opened.splice(0);
    },
    async getVersion() {
      return '1.0.2';
    },
    async writeClipboard(text) {
      if (host.clipboardFailure) throw host.clipboardFailure;
      host.clipboard.push(text);
    },
    confirm(text) {
      questions.push(text);
      return pendingAnswers.length > 0 ? pendingAnswers.shift() : true;
    },
    nextFrame: () => Promise.resolve(),
    now: () => Date.now(),
    wallClock: () => new Date(),
    // Waits are recorded and end at once; a test of the timing itself
    // replaces this with a timer.
    sleeps: [],
    sleep: (ms) => {
      host.sleeps.push(ms);
      return Promise.resolve();
    },
    storage: {
      getItem: (key) => (store.has(key) ? store.get(key) : null),
      setItem: (key, value) => store.set(key, String(value)),
    },
    store,
    randomByte: () => Math.floor(Math.random() * 256),
    commandNames: () => calls.map((call) => call.name),
  };
  return host;
}

export async function startTestPage({ channel = 'linux-website', ...hostOptions } = {}) {
  loadMarkup();
  const host = createFakeHost(hostOptions);
  const page = await startPage({ doc: document, host, channel: channelInfo(channel) });
  return { host, page, el: (id) => document.getElementById(id) };
}

export function typeInto(element, text) {
  element.value = text;
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

export function click(element) {
  element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
}

// Lets pending promise callbacks run.
export async function settle(rounds = 10) {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}

export const STRONG = 'Correct-Horse-Battery-42x';
