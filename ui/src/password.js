// Password rules, the strength line, the generator, and the fields' helpers
// (show/hide with capture protection, the saved-password gate, reset).
import { errorText } from './bridge.js';

export const MIN_PASSWORD_LENGTH = 24;
export const MAX_PASSWORD_LENGTH = 256;
export const GENERATED_LENGTH = 24;

const LOWERCASE = 'abcdefghijklmnopqrstuvwxyz';
const UPPERCASE = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
const DIGITS = '0123456789';
export const SYMBOLS = '!@#$%^&*()-_=+[]{}:,.?';
export const GENERATOR_CLASSES = [LOWERCASE, UPPERCASE, DIGITS, SYMBOLS];
export const GENERATOR_ALPHABET = GENERATOR_CLASSES.join('');

// Lengths are UTF-16 code units, which is what String#length counts.
export function passwordProblem(password) {
  if (password.length < MIN_PASSWORD_LENGTH) {
    return `Password must be at least ${MIN_PASSWORD_LENGTH} characters long. Encryption requires a strong password.`;
  }
  if (password.length > MAX_PASSWORD_LENGTH) {
    return `Password must be ${MAX_PASSWORD_LENGTH} characters or fewer. This prevents accidental paste mistakes and keeps encryption responsive.`;
  }
  if (!/[a-z]/.test(password)) {
    return 'Password must include at least one lowercase letter. Encryption requires a strong password.';
  }
  if (!/[A-Z]/.test(password)) {
    return 'Password must include at least one uppercase letter. Encryption requires a strong password.';
  }
  if (!/[0-9]/.test(password)) {
    return 'Password must include at least one number. Encryption requires a strong password.';
  }
  // Anything but an ASCII letter or digit is a symbol, a space included.
  if (!/[^A-Za-z0-9]/.test(password)) {
    return 'Password must include at least one symbol. Encryption requires a strong password.';
  }
  return null;
}

// An index below n (at most 256) without modulo bias: bytes above the largest
// multiple of n that fits into a byte are thrown away and drawn again.
export function randomIndex(n, randomByte) {
  const limit = Math.floor(256 / n) * n - 1;
  let byte = randomByte();
  while (byte > limit) byte = randomByte();
  return byte % n;
}

export function generateSecurePassword(randomByte) {
  const pick = (set) => set[randomIndex(set.length, randomByte)];
  const chars = GENERATOR_CLASSES.map(pick);
  while (chars.length < GENERATED_LENGTH) chars.push(pick(GENERATOR_ALPHABET));
  for (let t = chars.length - 1; t >= 1; t -= 1) {
    const k = randomIndex(t + 1, randomByte);
    [chars[t], chars[k]] = [chars[k], chars[t]];
  }
  return chars.join('');
}

export function strengthFor(password) {
  if (password === '') return { text: '', tone: null };
  if (password.length > MAX_PASSWORD_LENGTH) {
    return {
      text: `Password is too long: use ${MAX_PASSWORD_LENGTH} characters or fewer.`,
      tone: 'strength-weak',
    };
  }
  return passwordProblem(password)
    ? { text: 'Password strength: Weak', tone: 'strength-weak' }
    : { text: 'Password strength: Strong', tone: 'strength-strong' };
}

// The text under the confirm field. Decrypting never reads the confirm field,
// so a difference means nothing there; an overlong password already has its
// own warning.
export function mismatchFor(password, confirmation, decrypting) {
  const differs = confirmation !== '' && confirmation !== password;
  return differs && !decrypting && password.length <= MAX_PASSWORD_LENGTH
    ? 'Passwords do not match'
    : '';
}

const WHITESPACE_QUESTIONS = {
  encrypt:
    'This password contains a space, tab, or line break. That is allowed, but you will need to enter it exactly the same way when decrypting later. Continue encrypting?',
  decrypt:
    'This password contains a space, tab, or line break. That is allowed, but it must exactly match the password used when encrypting. Continue decrypting?',
};

// `decrypting` tells whether the path field currently names an encrypted file.
export function createPasswordControls({ doc, host, status, decrypting = () => false }) {
  const password = doc.getElementById('password');
  const confirmation = doc.getElementById('password-confirm');
  const strength = doc.getElementById('password-strength');
  const mismatch = doc.getElementById('password-mismatch');
  const savedBox = doc.getElementById('generated-password-warning');
  const savedCheckbox = doc.getElementById('generated-password-saved');
  const toggles = [
    { field: password, button: doc.getElementById('toggle-password') },
    { field: confirmation, button: doc.getElementById('toggle-password-confirm') },
  ];
  const generated = { flag: false, text: '' };

  const generatedStateActive = () =>
    generated.flag &&
    generated.text !== '' &&
    password.value === generated.text &&
    confirmation.value === generated.text;

  function hideSavedBox() {
    savedCheckbox.checked = false;
    savedBox.hidden = true;
  }

  function forgetGenerated() {
    generated.flag = false;
    generated.text = '';
    hideSavedBox();
  }

  function refreshStrength() {
    strength.classList.remove('strength-weak', 'strength-strong');
    const { text, tone } = strengthFor(password.value);
    strength.textContent = text;
    if (tone) strength.classList.add(tone);
    mismatch.textContent = mismatchFor(password.value, confirmation.value, decrypting());
  }

  function updateCaptureProtection() {
    const visible = toggles.some(({ field }) => field.type === 'text');
    return host
      .invoke('set_password_screen_capture_protection', { enabled: visible })
      .catch(() => {});
  }

  // The accessible name stays fixed ("Show password"); whether the text is
  // shown is the pressed state, as a screen reader expects of a toggle.
  function setVisible({ field, button }, visible) {
    field.type = visible ? 'text' : 'password';
    button.textContent = visible ? 'Hide' : 'Show';
    button.setAttribute('aria-pressed', String(visible));
  }

  function onFieldInput() {
    if (!generatedStateActive()) forgetGenerated();
    refreshStrength();
  }

  function onGenerate() {
    const text = generateSecurePassword(host.randomByte);
    password.value = text;
    confirmation.value = text;
    generated.flag = true;
    generated.text = text;
    hideSavedBox();
    refreshStrength();
    status.success('Secure password generated. Copy it and save it securely before encrypting.');
  }

  async function onCopy() {
    if (password.value === '') {
      status.error('No password to copy.');
      return;
    }
    try {
      await host.writeClipboard(password.value);
    } catch (error) {
      status.error(`Could not copy password: ${errorText(error)}`);
      return;
    }
    // Copying counts as saving the generated password.
    if (generatedStateActive()) {
      generated.flag = false;
      hideSavedBox();
    }
    status.success('Password copied to clipboard.');
  }

  // True when the flow may go on; shows the confirmation box otherwise.
  function passesSavingGate() {
    if (generatedStateActive() && !savedCheckbox.checked) {
      savedBox.hidden = false;
      status.error(
        'Before encrypting, copy and save the generated password securely, then tick the confirmation box.',
      );
      // The box is what the user has to act on next.
      savedCheckbox.focus();
      return false;
    }
    return true;
  }

  function confirmWhitespace(kind) {
    if (!/\p{White_Space}/u.test(password.value)) return true;
    return host.confirm(WHITESPACE_QUESTIONS[kind]);
  }

  // Both fields are emptied after every operation that reached the back end.
  function resetPasswordFields() {
    password.value = '';
    confirmation.value = '';
    for (const toggle of toggles) setVisible(toggle, false);
    forgetGenerated();
    refreshStrength();
    return updateCaptureProtection();
  }

  function attach() {
    password.addEventListener('input', onFieldInput);
    confirmation.addEventListener('input', onFieldInput);
    for (const toggle of toggles) {
      toggle.button.addEventListener('click', () => {
        setVisible(toggle, toggle.field.type === 'password');
        updateCaptureProtection();
      });
    }
    doc.getElementById('generate-password').addEventListener('click', onGenerate);
    doc.getElementById('copy-password').addEventListener('click', onCopy);
  }

  return {
    attach,
    password: () => password.value,
    confirmation: () => confirmation.value,
    passesSavingGate,
    forgetGenerated,
    confirmWhitespace,
    resetPasswordFields,
    refreshStrength,
  };
}
