// The page's record types against the records as the program writes them. The program's sample writer (run by
// ctest before the page's tests, its file named by VORN_RECORD_SAMPLES) writes each record it answers twice: with
// every field set, and with every field at its default. A type must declare exactly the keys of the first, and mark
// optional exactly the keys missing from the second. Of a record the page sends, the program writes every key it
// reads: the type may leave some out (the program takes its default) but must not declare one the program would
// skip.

import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, test } from 'vitest';

// Every record of the first file has a sample; of the second, those with a sample are compared.
const SAMPLED_FILE = fileURLToPath(new URL('../src/records/receipt_records.ts', import.meta.url));
const REPORT_FILE = fileURLToPath(new URL('../src/records/delivery_records.ts', import.meta.url));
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

describe.skipIf(!samplesFile)('the record types follow the program', () => {
  if (!samplesFile) return;
  if (!existsSync(samplesFile)) throw new Error(`No samples at ${samplesFile}: run the page_record_samples test first`);
  type Section = Record<string, Record<string, unknown>>;
  const samples = JSON.parse(readFileSync(samplesFile, 'utf8')) as { full: Section; bare: Section; sent: Section };
  const sampled = declaredRecords(readFileSync(SAMPLED_FILE, 'utf8'));
  const declared = new Map([...declaredRecords(readFileSync(REPORT_FILE, 'utf8')), ...sampled]);
  const written = [...Object.keys(samples.full), ...Object.keys(samples.sent)];

  test('every record of the receipts, batches and watches has a sample, and every sample a declaration', () => {
    expect([...sampled.keys()].filter((name) => !written.includes(name))).toEqual([]);
    expect(written.filter((name) => !declared.has(name))).toEqual([]);
  });

  test.each(Object.keys(samples.full))('%s', (name) => {
    const members = declared.get(name);
    expect(members, `the page declares no ${name}`).toBeDefined();
    if (!members) return;
    expect(sorted(members.keys()), 'the keys of a record with every field set').toEqual(sorted(Object.keys(samples.full[name] ?? {})));
    const leftOut = sorted([...members.keys()].filter((key) => !(key in (samples.bare[name] ?? {}))));
    const optional = sorted([...members].filter(([, member]) => member.optional).map(([key]) => key));
    expect(optional, 'the keys marked optional are those the program leaves out').toEqual(leftOut);
  });

  test.each(Object.keys(samples.sent))('%s, as the page sends it', (name) => {
    const members = declared.get(name);
    expect(members, `the page declares no ${name}`).toBeDefined();
    const read = Object.keys(samples.sent[name] ?? {});
    expect([...(members ?? new Map()).keys()].filter((key) => !read.includes(key)), 'keys the program would skip').toEqual([]);
  });
});
