// The main actions stay in view: at the default and the smallest window size, in the light
// and the dark scheme, with items selected and a message in the status bar, Encrypt,
// Decrypt and Verify are whole on the screen without scrolling and nothing covers them.
// Verify is offered exactly when Decrypt is.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

const SIZES = [[1040, 720], [820, 620]];

// Where each action button is, whether it lies wholly inside the window above the status
// bar, and whether the button itself is what a click at its corners and centre would hit.
const MEASURE = `
  document.querySelector('.page-scroller').scrollTop = 0;
  const bar = document.getElementById('status').getBoundingClientRect();
  const floor = Math.min(innerHeight, bar.height > 0 ? bar.top : innerHeight);
  return ['encrypt', 'decrypt', 'verify'].map((id) => {
    const button = document.getElementById(id);
    const b = button.getBoundingClientRect();
    // The middle of each edge (just inside it; the corners are rounded) and the centre.
    const [cx, cy] = [b.left + b.width / 2, b.top + b.height / 2];
    const points = [[cx, b.top + 2], [cx, b.bottom - 2], [b.left + 2, cy], [b.right - 2, cy], [cx, cy]];
    return {
      id,
      disabled: button.disabled,
      box: [Math.round(b.left), Math.round(b.top), Math.round(b.right), Math.round(b.bottom)],
      floor: Math.round(floor),
      inside: b.width > 0 && b.top >= 0 && b.left >= 0 && b.right <= innerWidth && b.bottom <= floor,
      hits: points.map(([x, y]) => {
        const hit = document.elementFromPoint(x, y);
        return hit ? hit.id || hit.className || hit.tagName : 'nothing';
      }),
      uncovered: points.every(([x, y]) => document.elementFromPoint(x, y)?.closest('button') === button),
    };
  });`;

function scheme(name, theme) {
  describe(`actions in view, ${name} scheme`, () => {
    let app;
    before(async () => {
      if (theme) process.env.GTK_THEME = theme;
      else delete process.env.GTK_THEME;
      app = await startApp();
    });
    after(async () => {
      await app?.stop();
    });

    const resize = async (width, height) => {
      await app.session.setWindowRect({ width, height });
      await app.waitFor(
        () => app.execute(`return innerWidth === ${width} && innerHeight === ${height};`),
        `a ${width}×${height} window`,
        10000,
      );
    };

    const assertInView = async (label, shot) => {
      const buttons = await app.execute(MEASURE);
      await app.screenshot(shot);
      for (const b of buttons) {
        assert.ok(b.inside, `${label}: ${b.id} at ${b.box} is not wholly above ${b.floor}`);
        assert.ok(b.uncovered, `${label}: ${b.id} at ${b.box} is covered (hits ${b.hits})`);
      }
      return buttons;
    };

    test('Verify starts disabled with Decrypt', async () => {
      const states = await app.execute(
        `return ['encrypt', 'decrypt', 'verify'].map((id) => document.getElementById(id).disabled);`,
      );
      assert.deepEqual(states, [true, true, true]);
    });

    test('three items and a message: every action visible at both sizes', async () => {
      const folder = join(app.home, 'Three');
      mkdirSync(folder, { recursive: true });
      const files = ['first report.pdf', 'second.txt', 'third photo.jpg'].map((n) => join(folder, n));
      for (const file of files) writeFileSync(file, 'x');
      await app.dropFiles(files);
      await app.waitFor(async () => (await app.textOf('status')) === 'Added 3 item(s).', 'the drop message');
      for (const [width, height] of SIZES) {
        await resize(width, height);
        const buttons = await assertInView(`3 items, ${width}×${height}`,
          `actions-${name}-3-items-${width}x${height}`);
        assert.deepEqual(buttons.map((b) => b.disabled), [false, true, true]);
      }
    });

    test('one container and a message: Decrypt and Verify enabled and visible', async () => {
      await app.click(await app.byId('clear-selection'));
      await app.waitFor(async () => (await app.textOf('status')) === 'Selection cleared.', 'cleared');
      const file = join(app.home, 'Three', 'archive.lmsecure');
      writeFileSync(file, 'x');
      await app.dropFiles([file]);
      await app.waitFor(async () => (await app.textOf('status')) === 'Added 1 item(s).', 'the drop message');
      for (const [width, height] of SIZES) {
        await resize(width, height);
        const buttons = await assertInView(`1 container, ${width}×${height}`,
          `actions-${name}-1-container-${width}x${height}`);
        assert.deepEqual(buttons.map((b) => b.disabled), [false, false, false]);
      }
    });
  });
}

scheme('light', null);
scheme('dark', 'Adwaita:dark');
