// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { defaultBundleName, proposedOutputPath } from '../src/paths.js';

const when = new Date(2025, 2, 7, 4, 5, 9); // local 2025-03-07 04:05:09

describe('proposedOutputPath', () => {
  it.each([
    ['Windows file', ['C:\\Data\\photos.tar.gz'], 'C:\\Data/photos.tar.lmsecure'],
    ['Windows folder', ['C:\\Data\\Album'], 'C:\\Data/Album.lmsecure'],
    ['POSIX file', ['/home/ann/report.pdf'], '/home/ann/report.lmsecure'],
    ['POSIX folder', ['/home/ann/Album'], '/home/ann/Album.lmsecure'],
    ['hidden file keeps its name', ['/home/ann/.profile'], '/home/ann/.profile.lmsecure'],
    ['file at the root has no folder part', ['/notes.txt'], 'notes.lmsecure'],
    ['bare name', ['notes.txt'], 'notes.lmsecure'],
    ['trailing separator', ['/home/ann/Album/'], '/home/ann/Album/output.lmsecure'],
    ['mixed separators', ['C:\\Data/sub\\x.y.z'], 'C:\\Data/sub/x.y.lmsecure'],
    ['several items use the first folder', ['/home/ann/a.txt', '/srv/b'],
      '/home/ann/encrypted_bundle_2025-03-07-04-05-09.lmsecure'],
    ['several Windows items', ['D:\\x\\a', 'D:\\y\\b'],
      'D:\\x/encrypted_bundle_2025-03-07-04-05-09.lmsecure'],
    ['several bare names', ['a', 'b'], 'encrypted_bundle_2025-03-07-04-05-09.lmsecure'],
  ])('%s', (_name, inputs, expected) => {
    expect(proposedOutputPath(inputs, when)).toBe(expected);
  });

  it('pads every field after the year and uses a 24-hour clock', () => {
    expect(defaultBundleName(new Date(2031, 11, 31, 23, 59, 58))).toBe(
      'encrypted_bundle_2031-12-31-23-59-58.lmsecure');
  });
});
