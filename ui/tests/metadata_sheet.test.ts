import { describe, expect, test } from 'vitest';
import type { KeyValueStore } from '../src/app/settings';
import { KEYS } from '../src/app/settings';
import type { ColumnTarget, FileTags } from '../src/features/metadata/metadata';
import {
  TARGET_CHOICES,
  bringIn,
  broughtInText,
  columnExample,
  columnTitle,
  exportName,
  layoutFrom,
  layoutValue,
  matchedText,
  packageDoneText,
  packageIntro,
  packageReduce,
  platformHintShown,
  presetLabel,
  presetNotes,
  readLayouts,
  saveLayout,
  targetFrom,
  targetValue,
  withLayout,
  type ExportLayout,
  type PackageAction,
  type PackageAnswer,
  type PackagePhase,
  type TableImport,
} from '../src/features/metadata/metadata_sheet';

function file(relPath: string, meta: FileTags['meta'] = {}, error: string | null = null): FileTags {
  return { relPath, absPath: `/m/${relPath}`, fileName: relPath, format: 'wav', meta, sources: [], error };
}

function sheet(rows: TableImport['rows']): TableImport {
  return { headers: [], columns: [], rows, filesWithoutRow: [], notes: [], template: { headers: [], rows: [], rowFiles: [] } };
}

function memoryStore(): KeyValueStore {
  const entries = new Map<string, string>();
  return { getItem: (key) => entries.get(key) ?? null, setItem: (key, value) => void entries.set(key, value), removeItem: (key) => void entries.delete(key) };
}

describe('columns', () => {
  test.each<[ColumnTarget, string]>([
    [{ kind: 'ignore' }, 'ignore'],
    [{ kind: 'versionOf' }, 'versionOf'],
    [{ kind: 'field', field: 'catalogueNumber' }, 'field:catalogueNumber'],
  ])('%j is offered as %s and read back', (target, value) => {
    expect(targetValue(target)).toBe(value);
    expect(targetFrom(value)).toEqual(target);
    expect(TARGET_CHOICES.some((choice) => choice.value === value)).toBe(true);
  });

  test('an unknown target reads as not used, and the field choices carry their labels', () => {
    expect(targetFrom('nonsense')).toEqual({ kind: 'ignore' });
    expect(TARGET_CHOICES.find((choice) => choice.value === 'field:catalogueNumber')?.label).toBe('Catalogue no.');
    expect(TARGET_CHOICES[1]?.label).toBe('File name (to match files)');
  });

  test('a column without a header is numbered, and its example is its first cell that isn’t blank', () => {
    expect(columnTitle({ header: ' ', target: { kind: 'ignore' } }, 2)).toBe('Column 3');
    expect(columnTitle({ header: 'Mood', target: { kind: 'ignore' } }, 0)).toBe('Mood');
    const template = { headers: ['a', 'b'], rows: [['x', ' '], ['y'], ['z', 'Dark']], rowFiles: [] };
    expect(columnExample(template, 1)).toBe('Dark');
    expect(columnExample(template, 5)).toBe('');
  });

  test.each([
    [[null, null], '0 rows matched to files, out of 2. Check what each column holds; empty cells never clear a value.'],
    [['a.wav', null, 'b.wav'], '2 rows matched to files, out of 3. Check what each column holds; empty cells never clear a value.'],
    [['a.wav'], '1 row matched to files, out of 1. Check what each column holds; empty cells never clear a value.'],
  ])('rows matched %j', (paths, text) => {
    expect(matchedText(sheet(paths.map((relPath, index) => ({ row: index + 1, relPath, matchedBy: null, values: {} }))))).toBe(text);
  });
});

describe('bringing the values in', () => {
  const files = [file('a.wav', { title: 'Old', mood: '' }), file('b.wav', { title: 'B' }), file('bad.wav', {}, 'Damaged.')];
  const imported = sheet([
    { row: 1, relPath: 'a.wav', matchedBy: 'path', values: { title: 'New', mood: 'Dark' } },
    { row: 2, relPath: 'b.wav', matchedBy: 'path', values: { title: 'B' } },
    { row: 3, relPath: 'bad.wav', matchedBy: 'path', values: { title: 'X' } },
    { row: 4, relPath: null, matchedBy: null, values: { title: 'Nobody' } },
  ]);

  test('every differing value is set, only for matched readable files', () => {
    const result = bringIn({}, files, imported, false);
    expect(result.edits).toEqual({ 'a.wav': { title: 'New', mood: 'Dark' } });
    expect([result.values, result.files]).toEqual([2, 1]);
    expect(broughtInText(result.values, result.files)).toBe('2 values brought in for 1 file. Nothing is written until you choose to.');
  });

  test('only filling empty cells leaves every cell that shows something, edited or not', () => {
    // b's title was cleared, so the sheet fills it again, with the file's own value.
    const result = bringIn({ 'b.wav': { title: '' } }, files, imported, true);
    expect(result.edits).toEqual({ 'a.wav': { mood: 'Dark' } });
    const edited = bringIn({ 'a.wav': { mood: 'Calm' } }, files, imported, true);
    expect(edited.edits).toEqual({ 'a.wav': { mood: 'Calm' } });
    expect(edited.values).toBe(0);
  });
});

describe('layouts', () => {
  const columns = [{ header: 'Title', target: { kind: 'field', field: 'title' } as ColumnTarget }];

  test('one layout per name, sorted by name, a save replacing the one of its name', () => {
    const store = memoryStore();
    saveLayout(store, 'Synchtank', []);
    saveLayout(store, 'DISCO', []);
    const saved = saveLayout(store, 'Synchtank', columns);
    expect(saved.map((entry) => entry.name)).toEqual(['DISCO', 'Synchtank']);
    expect(readLayouts(store)[1]?.columns).toEqual(columns);
    expect(withLayout(saved, 'Alpha', []).map((entry) => entry.name)).toEqual(['Alpha', 'DISCO', 'Synchtank']);
  });

  test('a stored list of the wrong shape reads as none', () => {
    const store = memoryStore();
    store.setItem(KEYS.csvMappings, JSON.stringify([{ name: 3, columns: [] }]));
    expect(readLayouts(store)).toEqual([]);
  });

  test("a layout that doesn't read costs the others nothing, and a save keeps them", () => {
    const store = memoryStore();
    store.setItem(KEYS.csvMappings, JSON.stringify([{ name: 'DISCO', columns }, { name: 3, columns: [] }]));
    expect(readLayouts(store).map((entry) => entry.name)).toEqual(['DISCO']);
    expect(saveLayout(store, 'Synchtank', []).map((entry) => entry.name)).toEqual(['DISCO', 'Synchtank']);
  });

  test.each<[string[], boolean]>([
    [[], true],
    [['My label'], true],
    [['disco (new)'], false],
    [['Harvest Media'], false],
  ])('the platform hint with layouts %j shows: %s', (names, shown) => {
    expect(platformHintShown(names.map((name) => ({ name, columns: [] })))).toBe(shown);
  });

  test.each<[ExportLayout, string | null, string]>([
    [{ kind: 'vorn' }, null, 'Night Drive metadata.csv'],
    [{ kind: 'saved', name: 'DISCO' }, null, 'Night Drive metadata (DISCO).csv'],
    [{ kind: 'sheet' }, '/in/Catalogue export.csv', 'Catalogue export.csv'],
    [{ kind: 'sheet' }, '/in/Sheet.CSV', 'Sheet.CSV'],
    // The export is comma-separated and saved only as CSV, JSON or text: a TSV sheet's name is offered as CSV.
    [{ kind: 'sheet' }, '/in/Catalogue.tsv', 'Catalogue.csv'],
    [{ kind: 'sheet' }, null, 'Night Drive metadata.csv'],
  ])('exporting in %j offers its name', (layout, sheetPath, name) => {
    expect(exportName('/music/Night Drive/', layout, sheetPath)).toBe(name);
    expect(layoutFrom(layoutValue(layout))).toEqual(layout);
  });
});

describe('the delivery folder', () => {
  const preset = { name: 'Library', notes: 'Codes where libraries read them.', fills: [], verified: false, fromTemplate: null };

  test('an untested preset says so, and its notes say nothing is replaced', () => {
    expect(presetLabel(preset)).toBe('Library (not yet tested on a platform)');
    expect(presetLabel({ ...preset, verified: true })).toBe('Library');
    expect(presetNotes(preset)).toBe('Codes where libraries read them. Values already in a file are never replaced; text is only added.');
  });

  test.each<[PackageAnswer, string]>([
    [{ folder: '/o/M', csv: '/o/M/Metadata.csv', written: 3, skipped: [] }, '3 tagged files and Metadata.csv in /o/M.'],
    [{ folder: '/o/M', csv: '', written: 1, skipped: [['a.wav', 'busy'], ['b.wav', 'gone']] }, '1 tagged file and Metadata.csv in /o/M (2 files skipped: a.wav, b.wav).'],
  ])('done: %j', (answer, text) => {
    expect(packageDoneText(answer)).toBe(text);
  });

  const STOPPED = 'Stopped before finishing. Nothing was changed.';
  const made: PackageAnswer = { folder: '/o/M', csv: '/o/M/Metadata.csv', written: 2, skipped: [] };
  const phaseAfter = (...actions: PackageAction[]): PackagePhase => actions.reduce(packageReduce, { kind: 'form' } as PackagePhase);
  test.each<[string, PackageAction[], PackagePhase]>([
    ['progress while writing counts', [{ type: 'writing', total: 4 }, { type: 'progress', done: 3, total: 4 }], { kind: 'writing', done: 3, total: 4 }],
    ['a late message keeps the result', [{ type: 'writing', total: 2 }, { type: 'made', answer: made }, { type: 'progress', done: 2, total: 2 }], { kind: 'done', answer: made, undone: null }],
    ['a late message after a failure stays on the form', [{ type: 'writing', total: 2 }, { type: 'failed' }, { type: 'progress', done: 1, total: 2 }], { kind: 'form' }],
    ['opening again after a result starts on the form', [{ type: 'writing', total: 2 }, { type: 'made', answer: made }, { type: 'opened' }], { kind: 'form' }],
    ['a Stop answered by the program is said on the form', [{ type: 'writing', total: 2 }, { type: 'stop' }, { type: 'failed', error: STOPPED }], { kind: 'form', said: 'Stopped: no delivery folder was made.' }],
    ['a Stop too late keeps the folder and says so', [{ type: 'writing', total: 2 }, { type: 'stop' }, { type: 'made', answer: made }], { kind: 'done', answer: made, undone: null, said: 'Stopped too late: the delivery folder was made.' }],
    ['another failure after a Stop is no stop', [{ type: 'writing', total: 2 }, { type: 'stop' }, { type: 'failed', error: 'The disk is full.' }], { kind: 'form' }],
    ['an undo is said under the result', [{ type: 'writing', total: 2 }, { type: 'made', answer: made }, { type: 'undone', text: 'Taken back: 2 files removed.' }], { kind: 'done', answer: made, undone: 'Taken back: 2 files removed.' }],
  ])('the delivery folder card: %s', (_what, actions, phase) => {
    expect(phaseAfter(...actions)).toEqual(phase);
  });

  test('the closed card counts the files it would copy', () => {
    expect(packageIntro(1)).toBe('Tagged copies of the 1 file in a clean new folder, with the metadata CSV beside them.');
  });
});
