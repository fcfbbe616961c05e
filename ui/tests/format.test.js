// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatDuration, formatSize } from '../src/format.js';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [NaN, '0 B'],
    [Infinity, '0 B'],
    [undefined, '0 B'],
    [null, '0 B'],
    [0.4, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10239, '10.0 KB'],
    [10240, '10 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [5 * 2 ** 30, '5.0 GB'],
    [2 ** 40, '1.0 TB'],
    [3 * 2 ** 50, '3072 TB'],
  ])('%s bytes -> %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [undefined, 'calculating'],
    [null, 'calculating'],
    [0, 'calculating'],
    [-1, 'calculating'],
    [NaN, 'calculating'],
    [Infinity, 'calculating'],
    [0.4, '0s'],
    [5.9, '6s'],
    [59.4, '59s'],
    [59.6, '1m 0s'],
    [125, '2m 5s'],
    [3599, '59m 59s'],
    [3600, '1h 0m'],
    [3725, '1h 2m'],
    [90061, '25h 1m'],
  ])('%s seconds -> %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
