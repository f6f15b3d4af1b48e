// The page's record types against the records as the program writes them. The program's sample writer (run by
// ctest before the page's tests, its file named by VORN_RECORD_SAMPLES) writes every record its commands answer,
// and every record nested in one, twice: with every field set, and with every field at its default. The page's
// interface of that name, wherever it is declared under src, must declare exactly the keys of the first, and mark
// optional exactly the keys missing from the second. Of a record the page sends, the program writes every key it
// reads: the type may leave some out (the program takes its default) but must not declare one the program would
// skip.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { basename, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, test } from 'vitest';

const SOURCE_ROOT = fileURLToPath(new URL('../src', import.meta.url));
// Every interface of this file, wherever it lives under src, is a record of the program's and has a sample.
const SAMPLED_FILE_NAME = 'receipt_records.ts';
const samplesFile = process.env.VORN_RECORD_SAMPLES;

type Members = Map<string, { optional: boolean }>;

// The interfaces of a source file, each with its property names and whether they are optional.
export function declaredRecords(text: string): Map<string, Members> {
  const source = ts.createSourceFile('records.ts', text, ts.ScriptTarget.Latest, true);
  const out = new Map<string, Members>();
  source.forEachChild((node) => {
    if (!ts.isInterfaceDeclaration(node)) return;
    const members: Members = new Map();
    for (const member of node.members) {
      if (ts.isPropertySignature(member) && member.name && (ts.isIdentifier(member.name) || ts.isStringLiteral(member.name))) {
        members.set(member.name.text, { optional: member.questionToken !== undefined });
      }
    }
    out.set(node.name.text, members);
  });
  return out;
}

test('the reader of the declarations sees names and optional marks', () => {
  const records = declaredRecords("export interface A { one: string; two?: number; 'three': boolean[] }\ntype B = { no: 1 };");
  expect([...records.keys()]).toEqual(['A']);
  expect([...(records.get('A') ?? new Map())]).toEqual([
    ['one', { optional: false }],
    ['two', { optional: true }],
    ['three', { optional: false }],
  ]);
});

const sorted = (keys: Iterable<string>) => [...keys].sort();

// The interfaces each interface of a source file extends, by name.
export function extendedRecords(text: string): Map<string, string[]> {
  const source = ts.createSourceFile('records.ts', text, ts.ScriptTarget.Latest, true);
  const out = new Map<string, string[]>();
  source.forEachChild((node) => {
    if (!ts.isInterfaceDeclaration(node)) return;
    const bases = (node.heritageClauses ?? []).flatMap((clause) =>
      clause.types.map((type) => type.expression).filter(ts.isIdentifier).map((name) => name.text),
    );
    out.set(node.name.text, bases);
  });
  return out;
}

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

interface Declaration {
  file: string;
  members: Members;
}

// Every interface declared under src, by name, with the files that declare it; an interface that extends others
// has their members too.
function pageRecords(): Map<string, Declaration[]> {
  const out = new Map<string, Declaration[]>();
  const bases = new Map<Declaration, string[]>();
  for (const path of sourceFiles(SOURCE_ROOT)) {
    const file = relative(SOURCE_ROOT, path);
    const text = readFileSync(path, 'utf8');
    const extended = extendedRecords(text);
    for (const [name, members] of declaredRecords(text)) {
      const declaration = { file, members };
      bases.set(declaration, extended.get(name) ?? []);
      out.set(name, [...(out.get(name) ?? []), declaration]);
    }
  }
  const withBases = (declaration: Declaration, seen: Set<string>): Members => {
    const members: Members = new Map();
    for (const base of bases.get(declaration) ?? []) {
      const first = out.get(base)?.[0];
      if (!first || seen.has(base)) continue;
      for (const [key, member] of withBases(first, new Set([...seen, base]))) members.set(key, member);
    }
    for (const [key, member] of declaration.members) members.set(key, member);
    return members;
  };
  return new Map(
    [...out].map(([name, declarations]) => [
      name,
      declarations.map((declaration) => ({ file: declaration.file, members: withBases(declaration, new Set([name])) })),
    ]),
  );
}

// Where the page's interface is named otherwise than the program's record: the program's name, the page's name.
export const PAGE_NAMES: Record<string, string> = {
  // The logo of the report branding, and a studio profile's naming and bounce settings.
  Logo: 'BrandLogo',
  NamingRules: 'ProfileNaming',
  BuildDefaults: 'ProfileBuild',
  // The page's Confirmation is what it records beside a track's new record.
  Confirmation: 'TrackConfirmation',
  // The review's sets of copies and its left/right pairs.
  ReviewGroup: 'CopyGroup',
  MonoPair: 'StereoPair',
  // The session screen's arrangement, plan and recent projects.
  ArrangeDecision: 'Decision',
  RecentProject: 'RecentRow',
  // What the undo commands answer, named by the screen that shows it.
  RemovedResult: 'CopiesUndone',
  SessionRemovedResult: 'UndoAnswer',
  RestoreResult: 'TidyUndoAnswer',
  TagRestoreResult: 'OriginalsRestored',
  // The metadata sheet.
  Template: 'SheetTemplate',
  // A stored project, as the session screen loads it.
  ProjectFile: 'StoredProject',
  // The tracks, MIDI files and learnt tags as the screens that show them name them.
  BuildItem: 'PlanItem',
  BuildMidi: 'PlanMidi',
  MovedResult: 'TidyRunAnswer',
  TagLayer: 'LearntTag',
  // The variants of a union, which have no name of their own in the program's form.
  'FileAction::Convert': 'ConvertAction',
  'FileAction::Copy': 'CopyAction',
  'Source::File': 'FileSource',
  'Source::Rendered': 'RenderedSource',
  'Source::Sum': 'SumSource',
};

// Records the program answers that have no interface of the page: only those answered by commands that no command
// table of the page names, each with the commands. Any other record without one fails the checks below.
const notCalled = (...commands: string[]) => `the page doesn't call ${commands.join(', ')}`;
export const LEFT_OUT: Record<string, string> = {
};

describe.skipIf(!samplesFile)('the record types follow the program', () => {
  if (!samplesFile) return;
  if (!existsSync(samplesFile)) throw new Error(`No samples at ${samplesFile}: run the page_record_samples test first`);
  type Section = Record<string, Record<string, unknown>>;
  const samples = JSON.parse(readFileSync(samplesFile, 'utf8')) as { full: Section; bare: Section; sent: Section };
  const declared = pageRecords();
  const pageName = (name: string) => PAGE_NAMES[name] ?? name;
  const written = [...Object.keys(samples.full), ...Object.keys(samples.sent)].map(pageName);
  const declarations = (name: string) => declared.get(pageName(name)) ?? [];

  test('every record of the receipts, batches and watches has a sample', () => {
    const sampledFiles = sourceFiles(SOURCE_ROOT).filter((path) => basename(path) === SAMPLED_FILE_NAME);
    expect(sampledFiles.length, `one ${SAMPLED_FILE_NAME} under src`).toBe(1);
    const sampled = declaredRecords(readFileSync(sampledFiles[0] ?? '', 'utf8'));
    expect([...sampled.keys()].filter((name) => !written.includes(name))).toEqual([]);
  });

  test('every name the table maps is a record of the program and an interface of the page', () => {
    const programNames = [...Object.keys(samples.full), ...Object.keys(samples.sent)];
    expect(Object.keys(PAGE_NAMES).filter((name) => !programNames.includes(name))).toEqual([]);
    expect(Object.values(PAGE_NAMES).filter((name) => !declared.has(name))).toEqual([]);
  });

  test('every record the program answers has an interface of the page, or is left out with a reason', () => {
    expect(Object.keys(samples.full).filter((name) => !declared.has(pageName(name)) && !(name in LEFT_OUT))).toEqual([]);
    const stale = Object.keys(LEFT_OUT).filter((name) => !(name in samples.full) || declared.has(pageName(name)));
    expect(stale, 'left out, yet no record of the program or declared by the page').toEqual([]);
  });

  test('a record is left out only when no command table of the page names a command that answers it', () => {
    const programCommands = Object.keys((samples as { commands?: Record<string, unknown> }).commands ?? {});
    const called = new Set(
      sourceFiles(join(SOURCE_ROOT, 'bridge')).flatMap((path) =>
        [...declaredRecords(readFileSync(path, 'utf8'))].filter(([table]) => table.endsWith('Commands')).flatMap(([, members]) => [...members.keys()]),
      ),
    );
    expect(called.size, 'the command tables of the page are found').toBeGreaterThan(0);
    const wrong = Object.entries(LEFT_OUT).filter(([, reason]) => {
      const commands = /^the page doesn't call (.+)$/.exec(reason)?.[1]?.split(', ') ?? [];
      return commands.length === 0 || commands.some((command) => called.has(command) || !programCommands.includes(command));
    });
    expect(wrong, "left out, yet not for commands of the program's that the page doesn't call").toEqual([]);
  });

  test.each(Object.keys(samples.full))('%s', (name) => {
    for (const { file, members } of declarations(name)) {
      expect(sorted(members.keys()), `${file}: the keys of a record with every field set`).toEqual(
        sorted(Object.keys(samples.full[name] ?? {})),
      );
      const leftOut = sorted([...members.keys()].filter((key) => !(key in (samples.bare[name] ?? {}))));
      const optional = sorted([...members].filter(([, member]) => member.optional).map(([key]) => key));
      expect(optional, `${file}: the keys marked optional are those the program leaves out`).toEqual(leftOut);
    }
  });

  test.each(Object.keys(samples.sent))('%s, as the page sends it', (name) => {
    const read = Object.keys(samples.sent[name] ?? {});
    for (const { file, members } of declarations(name)) {
      expect([...members.keys()].filter((key) => !read.includes(key)), `${file}: keys the program would skip`).toEqual([]);
    }
  });
});
