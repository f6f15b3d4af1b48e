// Every component of the page is short enough to read in one go: a .tsx module under src/ over MAX_LINES lines
// is named, so it gets split into components of one job each.

import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, test } from 'vitest';

const SOURCE_ROOT = fileURLToPath(new URL('../src', import.meta.url));
const MAX_LINES = 300;

// None is allowed over today; the set stays for a component that must be, with the reason beside its name.
const ALLOWED_OVER = new Set<string>([]);

function componentsUnder(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return componentsUnder(path);
    return entry.isFile() && entry.name.endsWith('.tsx') ? [path] : [];
  });
}

function lineCount(text: string): number {
  if (text === '') return 0;
  return text.split('\n').length - (text.endsWith('\n') ? 1 : 0);
}

// Each component under `root` over `max` lines and not allowed, as "path: N lines"; and each allowed one that no
// longer is over, or is gone.
function oversized(root: string, max: number, allowed: ReadonlySet<string>): { over: string[]; stale: string[] } {
  const counts = new Map(
    componentsUnder(root).map((file) => [relative(root, file).split(/[\\/]/).join('/'), lineCount(readFileSync(file, 'utf8'))] as const),
  );
  const over = [...counts]
    .filter(([name, lines]) => lines > max && !allowed.has(name))
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([name, lines]) => `${name}: ${lines} lines`);
  const stale = [...allowed].filter((name) => (counts.get(name) ?? 0) <= max).sort();
  return { over, stale };
}

describe('the size of the page components', () => {
  test(`no component under src/ is over ${MAX_LINES} lines`, () => {
    expect(componentsUnder(SOURCE_ROOT).length).toBeGreaterThan(50);
    const { over, stale } = oversized(SOURCE_ROOT, MAX_LINES, ALLOWED_OVER);
    expect(over.join('\n'), `split these into components of one job each`).toBe('');
    expect(stale.join('\n'), 'these are no longer over and leave the allowance').toBe('');
  });

  describe('the checker', () => {
    const made: string[] = [];
    afterAll(() => {
      for (const folder of made) rmSync(folder, { recursive: true, force: true });
    });

    const lines = (n: number, end = '\n') => Array.from({ length: n }, (_, i) => `const a${i} = ${i};`).join('\n') + end;

    test.each([
      {
        what: 'names a component one line over, in a sub-folder, and lets one at the limit pass',
        files: { 'a/over.tsx': lines(4), 'at.tsx': lines(3), 'no_end.tsx': lines(3, '') },
        allowed: [],
        result: { over: ['a/over.tsx: 4 lines'], stale: [] },
      },
      {
        what: 'reads only components, and lets an allowed one be over',
        files: { 'logic.ts': lines(9), 'sheet.css': lines(9), 'big.tsx': lines(9) },
        allowed: ['big.tsx'],
        result: { over: [], stale: [] },
      },
      {
        what: 'names an allowed component that is no longer over, or is gone',
        files: { 'split.tsx': lines(2) },
        allowed: ['split.tsx', 'gone.tsx'],
        result: { over: [], stale: ['gone.tsx', 'split.tsx'] },
      },
    ])('$what', ({ files, allowed, result }) => {
      const root = mkdtempSync(join(tmpdir(), 'vorn-sizes-'));
      made.push(root);
      for (const [name, text] of Object.entries(files)) {
        mkdirSync(dirname(join(root, name)), { recursive: true });
        writeFileSync(join(root, name), text);
      }
      expect(oversized(root, 3, new Set(allowed))).toEqual(result);
    });
  });
});
