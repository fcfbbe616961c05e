// @vitest-environment node
// The built page must satisfy the window's content security policy: only
// files from its own origin, no inline scripts or styles.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
const viteBin = join(uiRoot, 'node_modules', 'vite', 'bin', 'vite.js');
const scratch = mkdtempSync(join(tmpdir(), 'lockmere-page-build-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

function build(outDir, channel) {
  const env = { ...process.env };
  if (channel === undefined) delete env.LOCKMERE_RELEASE_CHANNEL;
  else env.LOCKMERE_RELEASE_CHANNEL = channel;
  return spawnSync(process.execPath, [viteBin, 'build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: uiRoot, env, encoding: 'utf8',
  });
}

describe('page build', () => {
  it('emits index.html, one script and one style sheet, with nothing inline', () => {
    const out = join(scratch, 'default');
    const result = build(out, undefined);
    expect(result.status, result.stderr).toBe(0);
    expect(readdirSync(out).sort()).toEqual(['assets', 'index.html']);
    const assets = readdirSync(join(out, 'assets'));
    expect(assets.filter((f) => /^[\w-]+-[\w-]{8}\.js$/.test(f))).toHaveLength(1);
    expect(assets.filter((f) => /^[\w-]+-[\w-]{8}\.css$/.test(f))).toHaveLength(1);
    expect(assets).toHaveLength(2);

    const html = readFileSync(join(out, 'index.html'), 'utf8');
    const scripts = [...html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)];
    expect(scripts).toHaveLength(1);
    expect(scripts[0][0]).toMatch(/src="\/assets\/[^"]+\.js"/);
    expect(scripts[0][1].trim()).toBe('');
    expect(html).not.toMatch(/<style\b/);
    expect(html).not.toMatch(/\sstyle=/);
    expect(html).not.toMatch(/\son[a-z]+=/);
    expect(html).toMatch(/<link rel="stylesheet"[^>]*href="\/assets\/[^"]+\.css"/);

    // The channel is fixed into the bundle, and no code writes inline styles.
    const js = readFileSync(join(out, 'assets', assets.find((f) => f.endsWith('.js'))), 'utf8');
    expect(js).not.toContain('__LOCKMERE_RELEASE_CHANNEL__');
    expect(js).not.toMatch(/\.style\b|setAttribute\(\s*["']style/);
  }, 60_000);

  it('refuses an unknown release channel', () => {
    const result = build(join(scratch, 'bad'), 'beta-nightly');
    expect(result.status).not.toBe(0);
    expect(result.stderr + result.stdout).toContain('LOCKMERE_RELEASE_CHANNEL "beta-nightly"');
  }, 60_000);
});
