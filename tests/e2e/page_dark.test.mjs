// The page follows the system's dark colour scheme.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

describe('page in a dark desktop theme', () => {
  let app;
  before(async () => {
    // The harness hands this process's environment to the window; GTK tells
    // the web view that the theme is dark.
    process.env.GTK_THEME = 'Adwaita:dark';
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
  });

  test('switches to the dark variant and keeps the tones readable', async () => {
    const looks = await app.execute(`
      const brightness = (color) => {
        const [r, g, b] = color.match(/\\d+/g).map(Number);
        return (r * 299 + g * 587 + b * 114) / 1000;
      };
      const status = document.getElementById('status');
      status.className = 'status status-error';
      status.textContent = 'Error: sample';
      return {
        dark: matchMedia('(prefers-color-scheme: dark)').matches,
        background: brightness(getComputedStyle(document.body).backgroundColor),
        text: brightness(getComputedStyle(document.body).color),
        errorTone: getComputedStyle(status).color,
      };`);
    assert.equal(looks.dark, true);
    assert.ok(looks.background < 60, `background brightness ${looks.background}`);
    assert.ok(looks.text > 180, `text brightness ${looks.text}`);
    const [r, g, b] = looks.errorTone.match(/\d+/g).map(Number);
    assert.ok(r > 200 && g < 160 && b < 160, `error colour ${looks.errorTone}`);
    app.captureScreen('page-09-dark');
  });

  test('shows a message in the dark status bar at the smallest and the default size', async () => {
    for (const [width, height] of [[820, 620], [1040, 720]]) {
      await app.session.setWindowRect({ width, height });
      await app.waitFor(
        () => app.execute(`return innerWidth === ${width} && innerHeight === ${height};`),
        `a ${width}×${height} window`,
        10000,
      );
      await app.click(await app.byId('copy-password'));
      await app.waitFor(
        async () => (await app.textOf('status')) === 'No password to copy.',
        'the copy error',
        10000,
      );
      const box = await app.execute(
        `const box = document.getElementById('status').getBoundingClientRect();
         return box.top >= 0 && box.bottom <= innerHeight && box.height > 10;`,
      );
      assert.equal(box, true);
      await app.screenshot(`page-10-dark-${width}x${height}`);
    }
  });
});
