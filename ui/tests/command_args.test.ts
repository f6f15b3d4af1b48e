// The page's command tables against the arguments the program's commands declare. Every `*Commands` interface
// under src/bridge names commands and the keys of their `args`; the program's sample writer (run by ctest before
// the page's tests, its file named by VORN_RECORD_SAMPLES) writes every command it answers with the keys its body
// reads, each marked whether it may be left out. The page may name a command the program doesn't answer yet only
// when it is listed as unbuilt; it must not send a key no command reads, nor leave out (or mark optional) a key
// the command requires.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, test } from 'vitest';

const BRIDGE_ROOT = fileURLToPath(new URL('../src/bridge', import.meta.url));
const UNBUILT_FILE = fileURLToPath(new URL('../src/unbuilt_commands.json', import.meta.url));
const samplesFile = process.env.VORN_RECORD_SAMPLES;

// The argument keys of one command as the page's table types them, each with whether it is marked optional; or
// the reason the table's entry can't be read as such.
type PageArgs = { keys: Map<string, { optional: boolean }> } | { unreadable: string };

interface PageCommand {
  table: string;
  args: PageArgs;
}

const propertyName = (name: ts.PropertyName): string | undefined =>
  ts.isIdentifier(name) || ts.isStringLiteral(name) ? name.text : undefined;

function readArgs(type: ts.TypeNode | undefined, source: ts.SourceFile): PageArgs {
  if (!type) return { unreadable: 'no type for args' };
  if (ts.isTypeReferenceNode(type) && ts.isIdentifier(type.typeName) && type.typeName.text === 'NoArgs') {
    return { keys: new Map() };
  }
  if (!ts.isTypeLiteralNode(type)) return { unreadable: `args typed as ${type.getText(source)}, not as a list of keys` };
  const keys = new Map<string, { optional: boolean }>();
  for (const member of type.members) {
    const key = ts.isPropertySignature(member) && member.name ? propertyName(member.name) : undefined;
    if (key === undefined) return { unreadable: `args member ${member.getText(source)} is no named key` };
    keys.set(key, { optional: (member as ts.PropertySignature).questionToken !== undefined });
  }
  return { keys };
}

// Every command of every `*Commands` interface of a source file, by name.
export function commandTables(text: string): Map<string, PageCommand> {
  const source = ts.createSourceFile('commands.ts', text, ts.ScriptTarget.Latest, true);
  const out = new Map<string, PageCommand>();
  source.forEachChild((node) => {
    if (!ts.isInterfaceDeclaration(node) || !node.name.text.endsWith('Commands')) return;
    const table = node.name.text;
    for (const member of node.members) {
      const name = ts.isPropertySignature(member) && member.name ? propertyName(member.name) : undefined;
      if (name === undefined) continue;
      const entry = (member as ts.PropertySignature).type;
      const args =
        entry && ts.isTypeLiteralNode(entry)
          ? entry.members.find((m) => ts.isPropertySignature(m) && m.name && propertyName(m.name) === 'args')
          : undefined;
      out.set(name, {
        table,
        args: args ? readArgs((args as ts.PropertySignature).type, source) : { unreadable: 'no args in the entry' },
      });
    }
  });
  return out;
}

// What the page's entry gets wrong against the program's declaration ({KEY: may be left out}), one line each.
export function argumentFaults(command: string, page: PageArgs, program: Record<string, boolean>): string[] {
  if ('unreadable' in page) return [`${command}: ${page.unreadable}`];
  const faults: string[] = [];
  for (const key of page.keys.keys()) {
    if (!(key in program)) faults.push(`${command}: the page sends \`${key}\`, which the program doesn't read`);
  }
  for (const [key, optional] of Object.entries(program)) {
    if (optional) continue;
    const sent = page.keys.get(key);
    if (!sent) faults.push(`${command}: the page leaves out \`${key}\`, which the program requires`);
    else if (sent.optional) faults.push(`${command}: the page marks \`${key}\` optional, which the program requires`);
  }
  return faults;
}

describe('the reader of the command tables', () => {
  const tables = commandTables(`
    export interface ToolCommands {
      plain: { args: NoArgs; answer: null };
      keyed: { args: { root: string; 'job'?: string | null }; answer: Plan };
      aliased: { args: Shared; answer: null };
    }
    interface NotATable { skipped: { args: { x: 1 }; answer: null } }
  `);

  test('sees every command of a table with its keys and optional marks', () => {
    expect([...tables.keys()]).toEqual(['plain', 'keyed', 'aliased']);
    expect(tables.get('plain')).toEqual({ table: 'ToolCommands', args: { keys: new Map() } });
    expect(tables.get('keyed')?.args).toEqual({
      keys: new Map([
        ['root', { optional: false }],
        ['job', { optional: true }],
      ]),
    });
    expect(tables.get('aliased')?.args).toEqual({ unreadable: 'args typed as Shared, not as a list of keys' });
  });

  test.each([
    ['keys as the program reads them', { root: false, job: true }, []],
    ['an optional key the page always sends', { root: false, job: false }, ['keyed: the page marks `job` optional, which the program requires']],
    ['a key the program doesn\'t read', { root: false }, ["keyed: the page sends `job`, which the program doesn't read"]],
    [
      'a required key the page leaves out',
      { root: false, job: true, request: false },
      ['keyed: the page leaves out `request`, which the program requires'],
    ],
  ] as [string, Record<string, boolean>, string[]][])('%s', (_, program, faults) => {
    expect(argumentFaults('keyed', tables.get('keyed')?.args ?? { unreadable: '' }, program)).toEqual(faults);
  });
});

// Every TypeScript file under a folder, however deep.
function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true })
    .flatMap((entry) => {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) return sourceFiles(path);
      return /\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
    })
    .sort();
}

describe.skipIf(!samplesFile)('the command tables follow the program', () => {
  if (!samplesFile) return;
  if (!existsSync(samplesFile)) throw new Error(`No samples at ${samplesFile}: run the page_record_samples test first`);
  const program = (JSON.parse(readFileSync(samplesFile, 'utf8')) as { commands: Record<string, Record<string, boolean>> })
    .commands;
  const unbuilt = JSON.parse(readFileSync(UNBUILT_FILE, 'utf8')) as string[];
  const page = new Map<string, PageCommand & { file: string }>();
  for (const path of sourceFiles(BRIDGE_ROOT)) {
    for (const [name, command] of commandTables(readFileSync(path, 'utf8'))) {
      page.set(name, { ...command, file: relative(BRIDGE_ROOT, path) });
    }
  }

  test('the page has command tables to check', () => {
    expect(page.size).toBeGreaterThan(50);
  });

  test('every command the page names is one the program answers, or is listed as unbuilt', () => {
    const unknown = [...page].filter(([name]) => !(name in program) && !unbuilt.includes(name));
    expect(unknown.map(([name, { table }]) => `${table}.${name}`)).toEqual([]);
  });

  test('every command the page names sends the keys its body reads', () => {
    const faults = [...page]
      .filter(([name]) => name in program)
      .flatMap(([name, command]) => argumentFaults(name, command.args, program[name] ?? {}).map((f) => `${command.file}: ${f}`));
    expect(faults).toEqual([]);
  });
});
