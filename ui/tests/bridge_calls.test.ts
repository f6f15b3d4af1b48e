// Only the command modules call the program: the bridge's folder and each feature's own API module
// (features/<feature>/<name>_api.ts). A screen calls their operations, so what a command takes and answers is
// written down in one table and the demo bridge can stand in for the program. The checker reads every module
// under src/ and names each one outside those places that takes the bridge's call functions, the whole bridge
// (a namespace import, a re-export of everything, a dynamic import), or goes around it to the window's message
// handler or the served page's command address.

import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { afterAll, describe, expect, expectTypeOf, test } from 'vitest';
import { invokerOf, type NoArgs } from '../src/bridge/bridge';

const SOURCE_ROOT = fileURLToPath(new URL('../src', import.meta.url));
const MODULE = /\.(tsx?|mjs|js)$/;

// What bridge/bridge.ts offers for reaching the program. Its other exports (the progress channel, the failure's
// words, which shell serves the page, the table types) reach nothing by themselves.
const CALL_FUNCTIONS = ['invokerOf'];

function modulesUnder(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return modulesUnder(path);
    return entry.isFile() && MODULE.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

// The bridge's folder, and a feature's own API module: features/<feature>/<name>_api.ts.
function mayCall(path: string): boolean {
  const parts = path.split(/[\\/]/);
  if (parts[0] === 'bridge') return true;
  return parts.length === 3 && parts[0] === 'features' && /_api\.tsx?$/.test(parts[2] ?? '');
}

function namesBridge(root: string, file: string, specifier: string): boolean {
  if (!specifier.startsWith('./') && !specifier.startsWith('../')) return false;
  const target = resolve(dirname(file), specifier).replace(/\.(tsx?|js)$/, '');
  return target === join(root, 'bridge', 'bridge');
}

// What `file` takes from the bridge that only a command module may take, in words; empty when nothing.
function callsIn(root: string, file: string): string[] {
  const text = readFileSync(file, 'utf8');
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: string[] = [];
  const named = (elements: readonly (ts.ImportSpecifier | ts.ExportSpecifier)[], how: string) => {
    for (const element of elements) {
      const name = (element.propertyName ?? element.name).text;
      if (!element.isTypeOnly && CALL_FUNCTIONS.includes(name)) found.push(`${how} ${name}`);
    }
  };
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) && ts.isStringLiteral(node.moduleSpecifier) && namesBridge(root, file, node.moduleSpecifier.text)) {
      const clause = node.importClause;
      if (clause && !clause.isTypeOnly) {
        if (clause.namedBindings && ts.isNamespaceImport(clause.namedBindings)) found.push('imports the whole bridge');
        else if (clause.namedBindings) named(clause.namedBindings.elements, 'imports');
      }
    } else if (ts.isExportDeclaration(node) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
      if (namesBridge(root, file, node.moduleSpecifier.text) && !node.isTypeOnly) {
        if (!node.exportClause || ts.isNamespaceExport(node.exportClause)) found.push('re-exports the whole bridge');
        else named(node.exportClause.elements, 're-exports');
      }
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      const [specifier] = node.arguments;
      if (specifier && ts.isStringLiteralLike(specifier) && namesBridge(root, file, specifier.text)) found.push('imports the whole bridge at run time');
    } else if (ts.isPropertyAccessExpression(node) && node.name.text === 'messageHandlers') {
      found.push("reaches the window's message handler");
    } else if (ts.isStringLiteralLike(node) || ts.isTemplateHead(node)) {
      if (node.text.startsWith('/invoke/')) found.push("posts to the served page's command address");
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

interface ModuleCalls {
  path: string;
  calls: string[];
}

// Every module under `root`, by its path from there, with what it takes from the bridge.
function callsUnder(root: string): ModuleCalls[] {
  return modulesUnder(root).map((file) => ({ path: relative(root, file), calls: callsIn(root, file) }));
}

// The page's own modules, read and parsed once for all the tests that look at them: parsing the whole tree is
// the slow part of this file.
let sourceCalls: ModuleCalls[] | null = null;
const pageModules = (): ModuleCalls[] => (sourceCalls ??= callsUnder(SOURCE_ROOT));

// A whole tree's parse can take seconds on a busy machine; the limit leaves room for that.
const TREE_TIME_LIMIT_MS = 30_000;

// Each module that may not call the program but does, as "path: what", sorted by path.
function strayCalls(modules: readonly ModuleCalls[]): string[] {
  return modules
    .filter(({ path, calls }) => calls.length > 0 && !mayCall(path))
    .sort((a, b) => a.path.localeCompare(b.path))
    .map(({ path, calls }) => `${path}: ${calls.join(', ')}`);
}

describe('the calls to the program', () => {
  test(
    'only the bridge and the features’ API modules call the program',
    () => {
      expect(pageModules().length).toBeGreaterThan(50);
      expect(strayCalls(pageModules()).join('\n'), 'these modules call the program themselves: move each call into an operation of a command module').toBe('');
    },
    TREE_TIME_LIMIT_MS,
  );

  test(
    'the call functions the checker looks for are the ones the bridge exports',
    () => {
      const bridge = readFileSync(join(SOURCE_ROOT, 'bridge', 'bridge.ts'), 'utf8');
      for (const name of CALL_FUNCTIONS) expect(bridge).toMatch(new RegExp(`^export function ${name}\\b`, 'm'));
      // The command modules do call through them, so the checker is looking at the real way in.
      expect(pageModules().filter(({ calls }) => calls.length > 0).length).toBeGreaterThan(5);
    },
    TREE_TIME_LIMIT_MS,
  );

  describe('the checker', () => {
    const made: string[] = [];
    afterAll(() => {
      for (const folder of made) rmSync(folder, { recursive: true, force: true });
    });

    function folderOf(files: Record<string, string>): string {
      const root = mkdtempSync(join(tmpdir(), 'vorn-calls-'));
      made.push(root);
      for (const [name, text] of Object.entries(files)) {
        mkdirSync(dirname(join(root, name)), { recursive: true });
        writeFileSync(join(root, name), text);
      }
      return root;
    }

    const bridge = 'export function invokerOf() {}\nexport function errorText() {}\n';

    test.each([
      {
        what: 'a screen making its own invoke, under another name too',
        files: {
          'features/tools/convert_screen.tsx': "import { errorText, invokerOf } from '../../bridge/bridge';\nexport const a = [errorText, invokerOf];\n",
          'app/app.tsx': "import { invokerOf as make } from '../bridge/bridge.ts';\nexport const b = make;\n",
        },
        stray: ['app/app.tsx: imports invokerOf', 'features/tools/convert_screen.tsx: imports invokerOf'],
      },
      {
        what: 'the whole bridge taken at once, or passed on by a shared module',
        files: {
          'common/everything.ts': "import * as bridge from '../bridge/bridge';\nexport const c = bridge;\n",
          'common/again.ts': "export * from '../bridge/bridge';\n",
          'common/named.ts': "export { invokerOf } from '../bridge/bridge';\n",
          'features/metadata/later.ts': "export const d = () => import('../../bridge/bridge');\n",
        },
        stray: [
          'common/again.ts: re-exports the whole bridge',
          'common/everything.ts: imports the whole bridge',
          'common/named.ts: re-exports invokerOf',
          'features/metadata/later.ts: imports the whole bridge at run time',
        ],
      },
      {
        what: 'a screen going around the bridge to either road',
        files: {
          'features/session/home.tsx': "export const e = () => window.webkit?.messageHandlers?.vorn?.postMessage({ cmd: 'x' });\n",
          'features/session/scan.tsx': 'export const f = (name: string) => fetch(`/invoke/${name}`, { method: "POST" });\n',
        },
        stray: ["features/session/home.tsx: reaches the window's message handler", "features/session/scan.tsx: posts to the served page's command address"],
      },
      {
        what: 'the command modules, and screens that take only the failure words, a channel or a type',
        files: {
          'bridge/tools_api.ts': "import { invokerOf } from './bridge';\nexport const g = invokerOf;\n",
          'features/delivery/delivery_api.ts': "import { invokerOf } from '../../bridge/bridge';\nexport const h = invokerOf;\n",
          'features/delivery/spec_card.tsx':
            "import { errorText, type Invoke } from '../../bridge/bridge';\nimport type { invokerOf } from '../../bridge/bridge';\nexport const i = errorText;\nexport type J = Invoke<{}> | typeof invokerOf;\n",
          'common/note.ts': "// import { invokerOf } from '../bridge/bridge';\nexport const k = 'invokerOf';\n",
        },
        stray: [],
      },
      {
        what: 'an API module that is not a feature’s own',
        files: {
          'features/delivery/deep/delivery_api.ts': "import { invokerOf } from '../../../bridge/bridge';\nexport const l = invokerOf;\n",
          'common/shared_api.ts': "import { invokerOf } from '../bridge/bridge';\nexport const m = invokerOf;\n",
        },
        stray: ['common/shared_api.ts: imports invokerOf', 'features/delivery/deep/delivery_api.ts: imports invokerOf'],
      },
    ])('names $what', ({ files, stray }) => {
      expect(strayCalls(callsUnder(folderOf({ 'bridge/bridge.ts': bridge, ...files })))).toEqual(stray);
    });
  });
});

// The types are the check: `npm run test` compiles this file, and an expected error that no longer comes fails it.
describe('a command module’s invoke', () => {
  interface Table {
    plan_thing: { args: { root: string }; answer: number };
    stop_thing: { args: NoArgs; answer: null };
  }
  const invoke = invokerOf<Table>();

  test('answers its row’s type and takes only its table’s commands and arguments', () => {
    expectTypeOf(invoke).parameter(0).toEqualTypeOf<'plan_thing' | 'stop_thing'>();
    expectTypeOf(invoke<'plan_thing'>).returns.toEqualTypeOf<Promise<number>>();
    expectTypeOf(invoke<'stop_thing'>).returns.toEqualTypeOf<Promise<null>>();
    const neverRun = () => {
      void invoke('stop_thing');
      // @ts-expect-error a command its table doesn't hold
      void invoke('start_thing');
      // @ts-expect-error a command that takes arguments can't go without them
      void invoke('plan_thing');
      // @ts-expect-error an argument of another type
      void invoke('plan_thing', { root: 1 });
      // @ts-expect-error an argument the command doesn't take
      void invoke('stop_thing', { root: 'x' });
      // @ts-expect-error the answer is the row's, not what the caller would like
      const wished: Promise<string> = invoke('plan_thing', { root: 'x' });
      return wished;
    };
    expect(typeof neverRun).toBe('function');
  });
});
