// Proposed output names for the save dialog of the encrypt flow. Paths may
// come from Windows or POSIX systems, so both separators are understood;
// the proposal always joins folder and name with "/".
import { ENCRYPTED_EXTENSION } from './constants.js';

const pad2 = (n) => String(n).padStart(2, '0');

export function defaultBundleName(date) {
  const stamp = [
    date.getFullYear(),
    pad2(date.getMonth() + 1),
    pad2(date.getDate()),
    pad2(date.getHours()),
    pad2(date.getMinutes()),
    pad2(date.getSeconds()),
  ].join('-');
  return `encrypted_bundle_${stamp}${ENCRYPTED_EXTENSION}`;
}

// The text before the last separator, or null when there is none or it
// is the first character.
export function folderPart(path) {
  const index = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return index > 0 ? path.slice(0, index) : null;
}

export function baseName(path) {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1] || 'output';
}

export function stemOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function proposedOutputPath(inputs, date) {
  const first = inputs[0] ?? '';
  const name =
    inputs.length === 1 ? `${stemOf(baseName(first))}${ENCRYPTED_EXTENSION}` : defaultBundleName(date);
  const folder = folderPart(first);
  return folder === null ? name : `${folder}/${name}`;
}
