import { beforeEach, describe, expect, it } from 'vitest';
import {
  GENERATOR_ALPHABET,
  SYMBOLS,
  generateSecurePassword,
  passwordProblem,
  randomIndex,
} from '../src/password.js';
import { STRONG, click, settle, startTestPage, typeInto } from './fake-host.js';

const MESSAGES = {
  short: 'Password must be at least 24 characters long. Encryption requires a strong password.',
  long: 'Password must be 256 characters or fewer. This prevents accidental paste mistakes and keeps encryption responsive.',
  lower: 'Password must include at least one lowercase letter. Encryption requires a strong password.',
  upper: 'Password must include at least one uppercase letter. Encryption requires a strong password.',
  digit: 'Password must include at least one number. Encryption requires a strong password.',
  symbol: 'Password must include at least one symbol. Encryption requires a strong password.',
};

describe('passwordProblem', () => {
  const base = 'Abcdefghij1!'; // 12 characters, every class
  it.each([
    ['23 characters with all classes', base + 'x'.repeat(11), 'short'],
    ['24 characters with all classes', base + 'x'.repeat(12), null],
    ['256 characters', base + 'x'.repeat(244), null],
    ['257 characters', base + 'x'.repeat(245), 'long'],
    ['257 characters missing classes too', 'a'.repeat(257), 'long'],
    ['only non-ASCII letters', 'ÉÀÜÖéàüößçñ'.repeat(3), 'lower'],
    ['no uppercase', 'abcdefghij1!'.repeat(2), 'upper'],
    ['no digit', 'Abcdefghijk!'.repeat(2), 'digit'],
    ['letters and digits only', 'Abcdefghij12'.repeat(2), 'symbol'],
    ['a space is a symbol', 'Abcdefghij12'.repeat(2) + ' ', null],
    ['é is a symbol', 'Abcdefghij12'.repeat(2) + 'é', null],
    // 22 code units plus one emoji stored as a surrogate pair: 24 units.
    ['surrogate pair counts two (24)', 'Abcdefghij1x'.repeat(2).slice(0, 22) + '😀', null],
    ['surrogate pair counts two (23)', 'Abcdefghij1x'.repeat(2).slice(0, 21) + '😀', 'short'],
  ])('%s', (_name, password, expected) => {
    expect(passwordProblem(password)).toBe(expected ? MESSAGES[expected] : null);
  });
});

describe('randomIndex', () => {
  it.each([
    [84, 251], // floor(256/84)*84 - 1
    [24, 239],
    [10, 249],
    [26, 233],
    [256, 255],
    [1, 255],
  ])('for n=%i draws again above %i', (n, limit) => {
    // First byte just above the limit is rejected; the one at the limit is used.
    if (limit < 255) {
      const bytes = [limit + 1, 255, limit];
      const index = randomIndex(n, () => bytes.shift());
      expect(index).toBe(limit % n);
      expect(bytes).toEqual([]);
    } else {
      const bytes = [255];
      expect(randomIndex(n, () => bytes.shift())).toBe(255 % n);
    }
  });

  it('accepts each index from the same number of byte values and redraws the rest', () => {
    for (const n of [10, 22, 24, 26, 84]) {
      const counts = new Array(n).fill(0);
      let redrawn = 0;
      for (let first = 0; first < 256; first += 1) {
        const bytes = [first, 0];
        const index = randomIndex(n, () => bytes.shift());
        if (bytes.length === 0) redrawn += 1;
        else counts[index] += 1;
      }
      expect(counts).toEqual(new Array(n).fill(Math.floor(256 / n)));
      expect(redrawn).toBe(256 % n);
    }
  });
});

describe('generateSecurePassword', () => {
  it('has 24 characters from the alphabet with every class, over many draws', () => {
    const random = () => Math.floor(Math.random() * 256);
    for (let i = 0; i < 500; i += 1) {
      const password = generateSecurePassword(random);
      expect(password).toHaveLength(24);
      expect([...password].every((c) => GENERATOR_ALPHABET.includes(c))).toBe(true);
      expect(passwordProblem(password)).toBeNull();
      expect([...password].some((c) => SYMBOLS.includes(c))).toBe(true);
    }
  });

  it('uses the 84-character union and the 22 symbols', () => {
    expect(SYMBOLS).toHaveLength(22);
    expect(GENERATOR_ALPHABET).toHaveLength(84);
    expect(new Set(GENERATOR_ALPHABET).size).toBe(84);
  });

  it('throws away biased bytes instead of folding them into an index', () => {
    // 100 bytes that lie above every limit below 256 (the largest limit for
    // n = 26, 10, 22 or 84 is 251), then zeros: every biased byte must be
    // redrawn, so the first class draw only ends at the first zero.
    let served = 0;
    const source = () => (served++ < 100 ? 252 + (served % 4) : 0);
    const password = generateSecurePassword(source);
    // 4 class draws + 20 union draws + 23 shuffle draws, one byte each, after
    // the 100 rejected ones.
    expect(served).toBe(100 + 47);
    expect([...password].sort().join('')).toBe(['!', '0', 'A', ...'a'.repeat(21)].sort().join(''));
  });
});

describe('password controls on the page', () => {
  let t;
  beforeEach(async () => {
    t = await startTestPage();
  });

  const strength = () => t.el('password-strength');

  it('shows the strength line and its tone as the user types', () => {
    typeInto(t.el('password'), 'short');
    expect(strength().textContent).toBe('Password strength: Weak');
    expect(strength().className).toBe('password-strength strength-weak');
    typeInto(t.el('password'), STRONG);
    expect(strength().textContent).toBe('Password strength: Strong');
    expect(strength().classList.contains('strength-strong')).toBe(true);
    typeInto(t.el('password'), 'a'.repeat(257));
    expect(strength().textContent).toBe('Password is too long: use 256 characters or fewer.');
    typeInto(t.el('password'), '');
    expect(strength().textContent).toBe('');
    expect(strength().classList.contains('strength-weak')).toBe(false);
  });

  it('shows a mismatch under the confirm field, but not when decrypting or when too long', () => {
    const mismatch = () => t.el('password-mismatch').textContent;
    const fields = [...document.querySelectorAll('#password, #password-confirm, #password-mismatch')];
    expect(fields.map((el) => el.id)).toEqual(['password', 'password-confirm', 'password-mismatch']);
    expect(t.el('password-confirm').getAttribute('aria-describedby')).toBe('password-mismatch');
    typeInto(t.el('password'), STRONG);
    typeInto(t.el('password-confirm'), 'different');
    expect(mismatch()).toBe('Passwords do not match');
    expect(strength().textContent).toBe('Password strength: Strong');
    // Naming an encrypted file switches to decrypting, which ignores the confirm field.
    typeInto(t.el('file'), '/home/ann/report.lmsecure');
    expect(mismatch()).toBe('');
    typeInto(t.el('file'), '/home/ann/report.pdf');
    expect(mismatch()).toBe('Passwords do not match');
    typeInto(t.el('password'), 'a'.repeat(257));
    expect(mismatch()).toBe('');
    typeInto(t.el('password'), 'different');
    expect(mismatch()).toBe('');
  });

  it('generates into both fields and copies, which counts as saving', async () => {
    click(t.el('generate-password'));
    const generated = t.el('password').value;
    expect(generated).toHaveLength(24);
    expect(t.el('password-confirm').value).toBe(generated);
    expect(t.el('password').type).toBe('password');
    expect(strength().textContent).toBe('Password strength: Strong');
    expect(t.el('status').textContent).toBe(
      'Secure password generated. Copy it and save it securely before encrypting.');
    expect(t.el('generated-password-warning').hidden).toBe(true);

    click(t.el('copy-password'));
    await settle();
    expect(t.host.clipboard).toEqual([generated]);
    expect(t.el('status').textContent).toBe('Password copied to clipboard.');
    expect(t.el('status').className).toBe('status status-success');
    expect(t.page.passwords.passesSavingGate()).toBe(true);
  });

  it('blocks with the saving gate until the box is ticked', () => {
    click(t.el('generate-password'));
    expect(t.page.passwords.passesSavingGate()).toBe(false);
    expect(t.el('generated-password-warning').hidden).toBe(false);
    expect(t.el('status').textContent).toBe(
      'Before encrypting, copy and save the generated password securely, then tick the confirmation box.');
    t.el('generated-password-saved').checked = true;
    expect(t.page.passwords.passesSavingGate()).toBe(true);
  });

  it('forgets the generated password at the first edit, even when edited back', () => {
    click(t.el('generate-password'));
    const confirm = t.el('password-confirm');
    const generated = confirm.value;
    typeInto(confirm, generated.slice(0, -1));
    typeInto(confirm, generated);
    expect(t.page.passwords.passesSavingGate()).toBe(true);
  });

  it('reports copy problems', async () => {
    click(t.el('copy-password'));
    await settle();
    expect(t.el('status').textContent).toBe('No password to copy.');
    expect(t.el('status').className).toBe('status status-error');
    typeInto(t.el('password'), STRONG);
    t.host.clipboardFailure = 'clipboard is owned by another program';
    click(t.el('copy-password'));
    await settle();
    expect(t.el('status').textContent).toBe(
      'Could not copy password: clipboard is owned by another program');
  });

  it('keeps capture protection on while any field shows its text', async () => {
    const protection = () =>
      t.host.calls
        .filter((c) => c.name === 'set_password_screen_capture_protection')
        .map((c) => c.args.enabled);
    click(t.el('toggle-password'));
    click(t.el('toggle-password-confirm'));
    expect(t.el('password').type).toBe('text');
    expect(t.el('toggle-password').textContent).toBe('Hide');
    expect(t.el('toggle-password').getAttribute('aria-pressed')).toBe('true');
    // The name stays; the pressed state says which way the toggle stands.
    expect(t.el('toggle-password').getAttribute('aria-label')).toBe('Show password');
    expect(t.el('toggle-password-confirm').getAttribute('aria-label')).toBe('Show password confirmation');
    click(t.el('toggle-password'));
    click(t.el('toggle-password-confirm'));
    expect(protection()).toEqual([true, true, true, false]);
    expect(t.el('toggle-password-confirm').textContent).toBe('Show');
    expect(t.el('toggle-password-confirm').getAttribute('aria-pressed')).toBe('false');
  });

  it('ignores failures of the capture protection command', async () => {
    t.host.invoke = () => Promise.reject('Main window was not available.');
    click(t.el('toggle-password'));
    await settle();
    expect(t.el('password').type).toBe('text');
  });

  it('asks about white space with the wording of each flow', () => {
    typeInto(t.el('password'), STRONG);
    expect(t.page.passwords.confirmWhitespace('encrypt')).toBe(true);
    expect(t.host.questions).toEqual([]);
    for (const ws of [' ', '\t', '\u2028', '\u00a0', '\u2003']) {
      typeInto(t.el('password'), STRONG + ws);
      t.page.passwords.confirmWhitespace('decrypt');
    }
    expect(t.host.questions).toHaveLength(5);
    expect(t.host.questions[0]).toBe(
      'This password contains a space, tab, or line break. That is allowed, but it must exactly match the password used when encrypting. Continue decrypting?');
    t.page.passwords.confirmWhitespace('encrypt');
    expect(t.host.questions[5]).toContain('enter it exactly the same way when decrypting later. Continue encrypting?');
  });

  it('resets fields, toggles, the generated state and protection', async () => {
    click(t.el('generate-password'));
    click(t.el('toggle-password'));
    t.el('generated-password-warning').hidden = false;
    await t.page.passwords.resetPasswordFields();
    expect(t.el('password').value).toBe('');
    expect(t.el('password-confirm').value).toBe('');
    expect(t.el('password').type).toBe('password');
    expect(t.el('toggle-password').textContent).toBe('Show');
    expect(t.el('generated-password-warning').hidden).toBe(true);
    expect(strength().textContent).toBe('');
    expect(t.host.calls.at(-1)).toEqual({
      name: 'set_password_screen_capture_protection', args: { enabled: false } });
  });
});
