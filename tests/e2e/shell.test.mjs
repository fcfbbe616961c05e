// The real window, its embedded page and the bridge, driven through WebDriver.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

describe('desktop shell', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
  });

  test('the window opens at 1040 x 720 and cannot be made smaller than 820 x 620', async () => {
    const inner = await app.execute('return [window.innerWidth, window.innerHeight];');
    assert.deepEqual(inner, [1040, 720]);
    const geometry = app.windowGeometry();
    assert.deepEqual([geometry.width, geometry.height], [1040, 720]);
    assert.equal(await app.session.title(), 'Lockmere');

    await app.session.setWindowRect({ width: 500, height: 400 });
    await app.waitFor(async () => {
      const [w, h] = await app.execute('return [window.innerWidth, window.innerHeight];');
      return w !== 1040 || h !== 720 ? [w, h] : null;
    }, 'the resize').catch(() => null);
    const [width, height] = await app.execute('return [window.innerWidth, window.innerHeight];');
    assert.ok(width >= 820 && height >= 620, `shrunk to ${width} x ${height}`);
    await app.session.setWindowRect({ width: 1040, height: 720 });
    await app.waitFor(
      async () => (await app.execute('return window.innerWidth;')) === 1040,
      'the window to grow back',
    );
  });

  test('the page comes from the embedded files under the policy', async () => {
    const page = await app.execute(`
      const resources = performance.getEntriesByType('resource').map((entry) => entry.name);
      return {
        href: location.href,
        secure: window.isSecureContext,
        scripts: [...document.scripts].map((script) => script.src),
        styles: [...document.styleSheets].map((sheet) => [sheet.href, sheet.cssRules.length]),
        resources,
      };`);
    assert.equal(page.href, 'app://localhost/index.html');
    assert.equal(page.secure, true);
    assert.ok(page.scripts.some((src) => /^app:\/\/localhost\/assets\/.+\.js$/.test(src)), page.scripts);
    assert.ok(
      page.styles.some(([href, rules]) => /^app:\/\/localhost\/assets\/.+\.css$/.test(href) && rules > 0),
      JSON.stringify(page.styles),
    );

    const checks = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (event) =>
        violations.push([event.effectiveDirective, event.blockedURI]));
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true;';
      document.head.append(inline);
      const outcome = {};
      const same = await fetch('/index.html');
      outcome.sameOrigin = [same.status, (await same.text()).includes('<'),
                            same.headers.get('content-type')];
      try {
        await fetch('https://example.org/');
        outcome.otherOrigin = 'loaded';
      } catch (error) {
        outcome.otherOrigin = 'blocked';
      }
      await new Promise((settle) => setTimeout(settle, 200));
      outcome.inlineRan = window.__inlineRan === true;
      outcome.violations = violations;
      done(outcome);`);
    assert.deepEqual(checks.sameOrigin, [200, true, 'text/html; charset=utf-8']);
    assert.equal(checks.inlineRan, false);
    assert.equal(checks.otherOrigin, 'blocked');
    assert.ok(
      checks.violations.some(([directive]) => directive === 'script-src-elem' || directive === 'script-src'),
      JSON.stringify(checks.violations),
    );
    assert.ok(
      checks.violations.some(([directive, uri]) => directive === 'connect-src' && uri.startsWith('https://example.org')),
      JSON.stringify(checks.violations),
    );
  });

  test('the page cannot navigate away, open windows or go full screen', async () => {
    const opened = await app.execute(`
      const other = window.open('https://example.org/');
      location.href = 'https://example.org/';
      return other === null;`);
    assert.equal(opened, true);
    await new Promise((settle) => setTimeout(settle, 500));
    assert.equal(await app.execute('return location.href;'), 'app://localhost/index.html');
    assert.equal(await app.execute('return typeof window.lockmereBridge.invoke;'), 'function');

    // (Under WebDriver, window.moveTo and resizeTo act as WebDriver's own window commands,
    // so only full screen can be checked here.)
    // A click is a user gesture, which full screen needs.
    await app.execute(`
      const button = document.createElement('button');
      button.id = 'e2e-fullscreen';
      button.textContent = 'full screen';
      button.addEventListener('click', () => {
        const root = document.documentElement;
        const request = root.requestFullscreen ?? root.webkitRequestFullscreen;
        Promise.resolve(request ? request.call(root) : Promise.reject(new Error('no API')))
          .then(() => { window.__fullscreen = document.fullscreenElement ? 'full' : 'refused'; },
                () => { window.__fullscreen = 'refused'; });
      });
      document.body.prepend(button);`);
    await app.click(await app.find('#e2e-fullscreen'));
    const fullscreen = await app.waitFor(() => app.execute('return window.__fullscreen;'), 'full screen');
    await app.execute(`document.getElementById('e2e-fullscreen').remove();`);
    assert.equal(fullscreen, 'refused');
    const geometry = app.windowGeometry();
    assert.deepEqual([geometry.width, geometry.height], [1040, 720]);
    assert.equal(await app.execute('return document.fullscreenElement;'), null);
  });

  test('commands and their errors reach the page', async () => {
    const log = await app.invoke('get_log');
    assert.equal(typeof log.ok, 'string', JSON.stringify(log));
    assert.deepEqual(await app.invoke('no_such_command', {}), {
      err: 'Unknown command "no_such_command".',
    });
    // The bridge object cannot be replaced or changed by the page.
    const frozen = await app.execute(`
      const before = window.lockmereBridge;
      try { window.lockmereBridge = {}; } catch {}
      try { window.lockmereBridge.invoke = null; } catch {}
      return window.lockmereBridge === before && Object.isFrozen(before)
        && typeof before.invoke === 'function';`);
    assert.equal(frozen, true);
    assert.deepEqual(
      await app.executeAsync(`
        const done = arguments[0];
        window.lockmereBridge.getVersion().then((version) => done(version));`),
      '1.0.2',
    );
  });

  test('a thousand events from a worker arrive in order before the result', async () => {
    await app.record('automation-progress');
    const result = await app.executeAsync(`
      const done = arguments[0];
      window.lockmereBridge
        .invoke('automation_emit_events', { event: 'automation-progress', count: 1000 })
        .then((value) => done({ value, seen: window.__recorded['automation-progress'].length }));`);
    assert.deepEqual(result, { value: 1000, seen: 1000 });
    const events = await app.events('automation-progress');
    assert.deepEqual(
      events.map((event) => event.sequence),
      Array.from({ length: 1000 }, (_, i) => i),
    );
  });

  test('files dropped on the window reach the page with full paths', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'lockmere drop '));
    try {
      const files = [join(folder, 'plain.txt'), join(folder, 'Report über café.txt')];
      for (const file of files) writeFileSync(file, 'x');
      for (const event of ['drag-enter', 'drag-leave', 'drag-drop']) await app.record(event);

      await app.dropFiles(files);
      const drops = await app.waitFor(async () => {
        const seen = await app.events('drag-drop');
        return seen.length > 0 ? seen : null;
      }, 'the drop');
      assert.deepEqual(drops, [{ paths: files }]);
      const entered = await app.events('drag-enter');
      assert.ok(entered.length >= 1);
      assert.deepEqual(entered[0], { paths: files });
      // The drop did not navigate the view to the file.
      assert.equal(await app.execute('return location.href;'), 'app://localhost/index.html');
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  test('confirm() is answered both ways', async () => {
    for (const [answer, expected] of [['accept', true], ['dismiss', false]]) {
      await app.execute(`
        window.__answer = undefined;
        setTimeout(() => { window.__answer = window.confirm('Continue encrypting?'); }, 0);`);
      await app.waitFor(() => app.alertText().then((text) => text === 'Continue encrypting?'), 'the dialog');
      if (answer === 'accept') await app.acceptAlert();
      else await app.dismissAlert();
      await app.waitFor(
        async () => (await app.execute('return window.__answer;')) === expected,
        `confirm() to return ${expected}`,
      );
    }
  });

  test('local storage is kept in the application data folder', async () => {
    await app.execute(`localStorage.setItem('lockmere.e2e', 'kept');`);
    const folder = join(app.dataDir, 'webview');
    await app.waitFor(
      () => existsSync(folder) && readdirSync(folder, { recursive: true }).some((name) => /localstorage/i.test(name)),
      'local storage files in the data folder',
    );
  });

  test('the window shows the page', async () => {
    const page = await app.screenshot('shell-page');
    const screen = app.captureScreen('shell-screen');
    for (const file of [page, screen]) {
      assert.ok(statSync(file).size > 5000, `${file} is too small`);
      const colours = Number(
        spawnSync('identify', ['-format', '%k', file], { encoding: 'utf8' }).stdout.trim(),
      );
      assert.ok(colours > 16, `${file} has only ${colours} colours`);
    }
  });
});
