// A small W3C WebDriver client over fetch: just the endpoints the end-to-end tests use.

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(status, error, message) {
    super(`${error}: ${message}`);
    this.status = status;
    this.error = error;
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    // A stuck browser fails the test instead of holding up the whole run.
    signal: AbortSignal.timeout(120000),
  });
  const text = await response.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new WebDriverError(response.status, 'invalid response', text.slice(0, 500));
  }
  const value = parsed.value;
  if (!response.ok || (value && typeof value === 'object' && 'error' in value && value.error)) {
    throw new WebDriverError(response.status, value?.error ?? 'unknown error', value?.message ?? text);
  }
  return value;
}

// The driver process's HTTP endpoint, before any session exists.
export async function driverStatus(base) {
  return request(base, 'GET', '/status');
}

export async function createSession(base, capabilities) {
  const value = await request(base, 'POST', '/session', { capabilities });
  return new Session(base, value.sessionId, value.capabilities);
}

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  delete() {
    return this.command('DELETE', '');
  }

  // Runs a function body in the page; `return` gives its value back.
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Runs an asynchronous function body; the last argument is the callback that ends it.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  url() {
    return this.command('GET', '/url');
  }

  title() {
    return this.command('GET', '/title');
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.command('POST', '/window/rect', rect);
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  async find(selector) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return value[ELEMENT_KEY];
  }

  async findAll(selector) {
    const values = await this.command('POST', '/elements', {
      using: 'css selector',
      value: selector,
    });
    return values.map((value) => value[ELEMENT_KEY]);
  }

  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  clear(element) {
    return this.command('POST', `/element/${element}/clear`, {});
  }

  type(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  text(element) {
    return this.command('GET', `/element/${element}/text`);
  }

  property(element, name) {
    return this.command('GET', `/element/${element}/property/${name}`);
  }

  attribute(element, name) {
    return this.command('GET', `/element/${element}/attribute/${name}`);
  }

  displayed(element) {
    return this.command('GET', `/element/${element}/displayed`);
  }

  enabled(element) {
    return this.command('GET', `/element/${element}/enabled`);
  }

  alertText() {
    return this.command('GET', '/alert/text');
  }

  acceptAlert() {
    return this.command('POST', '/alert/accept', {});
  }

  dismissAlert() {
    return this.command('POST', '/alert/dismiss', {});
  }

  // PNG bytes of the page as the window shows it.
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }
}

// Wraps an element reference for use as a script argument.
export function elementArgument(element) {
  return { [ELEMENT_KEY]: element };
}
