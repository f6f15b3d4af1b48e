// The page's modules import one another without a cycle: a module caught in one can be read by another before
// its own body has run, and a bundler orders such modules by chance. The checker reads every module under src/,
// follows its relative imports (type-only ones too, so that a cycle can't hide behind a type until a value joins
// it) and names each cycle it meets, file by file.

import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { afterAll, describe, expect, test } from 'vitest';

const SOURCE_ROOT = fileURLToPath(new URL('../src', import.meta.url));
const MODULE = /\.tsx?$/;

function modulesUnder(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return modulesUnder(path);
    return entry.isFile() && MODULE.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

// The module a relative specifier names, as the bundler finds it; null for a file that is no module (a style
// sheet, a JSON list), which imports nothing back.
function resolved(from: string, specifier: string): string | null {
  const base = resolve(dirname(from), specifier);
  const isFile = (path: string) => statSync(path, { throwIfNoEntry: false })?.isFile() ?? false;
  if (isFile(base)) return MODULE.test(base) ? base : null;
  for (const candidate of [`${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (isFile(candidate)) return candidate;
  }
  throw new Error(`${from} imports ${specifier}, which names no file`);
}

function importsOf(file: string): string[] {
  const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
  return importedFiles
    .map((imported) => imported.fileName)
    .filter((specifier) => specifier.startsWith('./') || specifier.startsWith('../'))
    .flatMap((specifier) => resolved(file, specifier) ?? []);
}

// Each cycle among the modules under `root`, as the files around it relative to `root`, the first one last again.
function importCycles(root: string): string[][] {
  const files = modulesUnder(root).sort();
  const edges = new Map(files.map((file) => [file, importsOf(file)]));
  const done = new Set<string>();
  const path: string[] = [];
  const cycles: string[][] = [];
  const visit = (file: string): void => {
    const at = path.indexOf(file);
    if (at !== -1) {
      cycles.push([...path.slice(at), file].map((each) => relative(root, each)));
      return;
    }
    if (done.has(file)) return;
    path.push(file);
    for (const next of edges.get(file) ?? importsOf(file)) visit(next);
    path.pop();
    done.add(file);
  };
  for (const file of files) visit(file);
  return cycles;
}

function cycleText(cycles: string[][]): string {
  return cycles.map((cycle) => cycle.join(' → ')).join('\n');
}

describe('the page imports', () => {
  test('no module of the page imports itself back, through any chain', () => {
    expect(modulesUnder(SOURCE_ROOT).length).toBeGreaterThan(50);
    const cycles = importCycles(SOURCE_ROOT);
    expect(cycleText(cycles), 'these modules import each other in a cycle').toBe('');
  });

  describe('the checker', () => {
    const made: string[] = [];
    afterAll(() => {
      for (const folder of made) rmSync(folder, { recursive: true, force: true });
    });

    function folderOf(files: Record<string, string>): string {
      const root = mkdtempSync(join(tmpdir(), 'vorn-imports-'));
      made.push(root);
      for (const [name, text] of Object.entries(files)) {
        mkdirSync(dirname(join(root, name)), { recursive: true });
        writeFileSync(join(root, name), text);
      }
      return root;
    }

    test.each([
      {
        what: 'a cycle across folders, closed by a type-only import',
        files: {
          'a.ts': "import { b } from './lib/b';\nexport const a = b;\n",
          'lib/b.ts': "export { c as b } from '../c';\n",
          'c.tsx': "import type { A } from './a';\nexport const c = 1;\nexport type { A };\n",
          'style.css': '.a { color: red; }\n',
          'd.ts': "import './style.css';\nimport { a } from './a';\nexport const d = a;\n",
        },
        cycles: ['a.ts → lib/b.ts → c.tsx → a.ts'],
      },
      {
        what: 'a module importing itself, and one reached through a folder index',
        files: {
          'self.ts': "import * as me from './self';\nexport const self = me;\n",
          'user.ts': "import { part } from './parts';\nexport const user = part;\n",
          'parts/index.ts': "export const part = import('../user');\n",
        },
        cycles: ['parts/index.ts → user.ts → parts/index.ts', 'self.ts → self.ts'],
      },
      {
        what: 'two modules sharing a third, which is no cycle',
        files: {
          'left.ts': "import { shared } from './shared';\nexport const left = shared;\n",
          'right.ts': "import { shared } from './shared';\nimport { left } from './left';\nexport const right = [shared, left];\n",
          'shared.ts': "// import { right } from './right';\nexport const shared = 'import(\"./left\")';\n",
        },
        cycles: [],
      },
    ])('finds $what', ({ files, cycles }) => {
      expect(importCycles(folderOf(files)).map((cycle) => cycle.join(' → '))).toEqual(cycles);
    });

    test('fails on an import that names no file', () => {
      const root = folderOf({ 'a.ts': "import { gone } from './gone';\nexport const a = gone;\n" });
      expect(() => importCycles(root)).toThrow(/a\.ts imports \.\/gone, which names no file/);
    });
  });
});
