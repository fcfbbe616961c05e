// Contrast of the colours the stylesheet actually sets, in the light and the
// dark scheme: 4.5:1 for text, 3:1 for the edges of fields and buttons and
// for the focus ring.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'styles.css'), 'utf8')
  .replace(/\/\*[\s\S]*?\*\//g, '');

// Top-level rules and the rules of each @media block, as
// [{ media, selectors, declarations }].
function parseRules(text, media = null) {
  const rules = [];
  let at = 0;
  while (at < text.length) {
    const open = text.indexOf('{', at);
    if (open < 0) break;
    const head = text.slice(at, open).trim();
    let depth = 1;
    let end = open + 1;
    while (depth > 0) {
      if (text[end] === '{') depth += 1;
      if (text[end] === '}') depth -= 1;
      end += 1;
    }
    const body = text.slice(open + 1, end - 1);
    if (head.startsWith('@media')) {
      rules.push(...parseRules(body, head));
    } else if (!head.startsWith('@')) {
      const declarations = {};
      for (const part of body.split(';')) {
        const colon = part.indexOf(':');
        if (colon > 0) declarations[part.slice(0, colon).trim()] = part.slice(colon + 1).trim();
      }
      rules.push({ media, selectors: head.split(',').map((s) => s.trim()), declarations });
    }
    at = end;
  }
  return rules;
}

const rules = parseRules(css);
const DARK = '@media (prefers-color-scheme: dark)';

function variables(scheme) {
  const roots = rules.filter(
    (r) => r.selectors.includes(':root') && (r.media === null || (scheme === 'dark' && r.media === DARK)),
  );
  return Object.assign({}, ...roots.map((r) => r.declarations));
}

// The colour a property of a selector resolves to, from the last plain
// (not media-bound) rule that sets it. Shorthands such as `border` give their
// colour word.
function colour(selector, property, scheme) {
  const rule = rules
    .filter((r) => r.media === null && r.selectors.includes(selector) && property in r.declarations)
    .at(-1);
  if (!rule) throw new Error(`${selector} sets no ${property}`);
  const vars = variables(scheme);
  let value = rule.declarations[property].split(/\s+/).find((w) => /^(#|var\()/.test(w));
  while (value?.startsWith('var(')) value = vars[value.slice(4, -1)];
  if (!/^#[0-9a-f]{6}$/i.test(value ?? '')) throw new Error(`${selector} ${property}: ${value}`);
  return value;
}

function luminance(hex) {
  const [r, g, b] = [1, 3, 5]
    .map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
    .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

const PANEL = ['.panel', 'background'];
const PAGE = ['body', 'background'];
const FIELD = ['input[type="text"]', 'background'];

// [what, foreground, background, minimum]
const PAIRS = [
  ['body text', ['body', 'color'], PAGE, 4.5],
  ['muted text on a panel', ['.mode', 'color'], PANEL, 4.5],
  ['field labels', ['body', 'color'], PANEL, 4.5],
  ['placeholder text', ['input::placeholder', 'color'], FIELD, 4.5],
  ['field text', ['input[type="text"]', 'color'], FIELD, 4.5],
  ['field border against the panel', ['input[type="text"]', 'border'], PANEL, 3],
  ['field border against the field', ['input[type="password"]', 'border'], FIELD, 3],
  ['button border', ['button', 'border'], PANEL, 3],
  ['button text', ['button', 'color'], ['button', 'background'], 4.5],
  ['primary button text', ['button.primary', 'color'], ['button.primary', 'background'], 4.5],
  ['edition badge', ['.edition-label', 'color'], ['.edition-label', 'background'], 4.5],
  ['website link', ['.website-link', 'color'], PAGE, 4.5],
  ['focus ring', [':focus-visible', 'outline'], PANEL, 3],
  ['success message', ['.status-success', 'color'], ['.status', 'background'], 4.5],
  ['error message', ['.status-error', 'color'], ['.status', 'background'], 4.5],
  ['neutral message', ['.status-neutral', 'color'], ['.status', 'background'], 4.5],
  ['update notice', ['.status-update', 'color'], ['.status', 'background'], 4.5],
  ['weak strength', ['.strength-weak', 'color'], PANEL, 4.5],
  ['strong strength', ['.strength-strong', 'color'], PANEL, 4.5],
  ['password mismatch', ['.password-mismatch', 'color'], PANEL, 4.5],
  ['working detail', ['.working-detail', 'color'], ['.working-dialog', 'background'], 4.5],
];

describe.each(['light', 'dark'])('contrast in the %s scheme', (scheme) => {
  it.each(PAIRS)('%s', (_what, [fgSelector, fgProperty], [bgSelector, bgProperty], minimum) => {
    const fg = colour(fgSelector, fgProperty, scheme);
    const bg = colour(bgSelector, bgProperty, scheme);
    expect(contrast(fg, bg), `${fg} on ${bg}`).toBeGreaterThanOrEqual(minimum);
  });
});

describe('the contrast check itself', () => {
  it('knows the reference ratios', () => {
    expect(contrast('#000000', '#ffffff')).toBeCloseTo(21, 5);
    expect(contrast('#777777', '#ffffff')).toBeCloseTo(4.48, 2);
  });

  it('reads the dark scheme where it differs', () => {
    expect(colour('body', 'background', 'light')).not.toBe(colour('body', 'background', 'dark'));
  });
});
