import { describe, expect, test } from 'vitest';
import { KEYS, type KeyValueStore } from '../src/app/settings';
import {
  NOTHING_CHANGED,
  addToList,
  cellProblem,
  copiesUndoneText,
  countsText,
  originalsRestoredText,
  planFilesShown,
  planHeadline,
  readDrafts,
  restoredEdits,
  runItems,
  runningText,
  searchFiles,
  setCell,
  shownTags,
  tableFiles,
  wasText,
  writeButtonText,
  writeDrafts,
  unwrittenEdits,
  writeItems,
  writtenFiles,
  writtenText,
  type FieldId,
  type FileTags,
  type TagWritePlan,
} from '../src/features/metadata/metadata';
import { allShownSelected, canWrite, emptyFolder, folderReduce, writeReduce, type MetaFolder, type WriteCard } from '../src/features/metadata/metadata_state';

function file(relPath: string, meta: FileTags['meta'] = {}, error: string | null = null): FileTags {
  return { relPath, absPath: `/music/Masters/${relPath}`, fileName: relPath.split('/').pop() ?? relPath, format: error ? null : 'wav', meta, sources: ['bext'], error };
}

function memoryStore(): KeyValueStore {
  const entries = new Map<string, string>();
  return { getItem: (key) => entries.get(key) ?? null, setItem: (key, value) => void entries.set(key, value), removeItem: (key) => void entries.delete(key) };
}

function plan(changes: Partial<TagWritePlan> = {}): TagWritePlan {
  return { items: [], outDir: '/out/Masters (tagged)', writes: 2, unchanged: 1, errors: 0, ...changes };
}

describe('cell checks', () => {
  test.each<[FieldId, string, string | null]>([
    ['isrc', '', null],
    ['isrc', 'GB-ABC-26-00012', null],
    ['isrc', 'gbabc2600012', null],
    ['isrc', 'GB-AB-26-00012', 'Not an ISRC (e.g. GB-ABC-26-00012).'],
    ['isrc', '12-ABC-26-00012', 'Not an ISRC (e.g. GB-ABC-26-00012).'],
    ['iswc', 'T-034.524.680-1', null],
    ['iswc', 't 034 524 680 1', null],
    ['iswc', 'T-034.524.680-2', "The ISWC's check digit is wrong: check for a typo."],
    ['iswc', 'T-034.524.680', 'Not an ISWC (e.g. T-034.524.680-1).'],
    ['bpm', '120', null],
    ['bpm', '92,5', null],
    ['bpm', '20', null],
    ['bpm', '19.9', 'Not a tempo.'],
    ['bpm', '1000', 'Not a tempo.'],
    ['bpm', 'fast', 'Not a tempo.'],
    ['explicit', 'Not explicit', null],
    ['explicit', 'CLEAN', null],
    ['explicit', 'maybe', 'Yes or No.'],
    ['composers', 'A 50% (PRS); B 50%', null],
    ['composers', 'A 50%; B', "The splits don't add up to 100%."],
    ['composers', 'A; B', null],
    ['composers', 'A 33,33%\nB 33.33%; C 33.34%', null],
    ['publishers', 'Northline (IPI 40%) 60%; Other [40%] 40%', null],
    ['vocals', 'With vocals', null],
    ['vocals', 'sung', null],
    ['vocals', 'choir', 'Instrumental or With vocals.'],
    ['tempoFeel', 'Mid-tempo', null],
    ['tempoFeel', 'UPTEMPO', null],
    ['tempoFeel', 'brisk', 'Slow, Medium or Fast.'],
    ['title', 'anything at all 50%', null],
  ])('%s "%s"', (id, value, problem) => {
    expect(cellProblem(id, value)).toBe(problem);
  });
});

describe('edits', () => {
  const kick = file('Kick.wav', { title: 'Kick', genre: 'Rock' });

  test('a cell set back to the file’s own value drops the edit, and the file leaves the map', () => {
    const edited = setCell({}, kick, 'title', 'Kick 2');
    expect(edited).toEqual({ 'Kick.wav': { title: 'Kick 2' } });
    expect(setCell(edited, kick, 'title', 'Kick')).toEqual({});
    const two = setCell(setCell(edited, kick, 'mood', 'Dark'), kick, 'title', 'Kick');
    expect(two).toEqual({ 'Kick.wav': { mood: 'Dark' } });
  });

  test('clearing a value the file had is an edit to empty text, shown as such', () => {
    const edits = setCell({}, kick, 'genre', '');
    expect(shownTags(kick, edits).genre).toBe('');
    expect(wasText(kick, 'genre')).toBe('Was: Rock');
    expect(wasText(kick, 'mood')).toBe('Was: (empty)');
  });

  test.each([
    [[], '0 files · 0 files changed'],
    [['a'], '2 files · 1 file changed'],
    [['a', 'b'], '2 files · 2 files changed'],
  ])('counts with %j changed', (changed, text) => {
    const files = changed.length === 0 ? [] : [file('a'), file('b')];
    const edits = Object.fromEntries(changed.map((name) => [name, { title: 'x' }]));
    expect(countsText(files, edits)).toBe(text);
  });

  test('the search finds paths and shown values in any case', () => {
    const files = [file('Full/Mix.wav', { genre: 'Synthwave' }), file('Alt.wav'), file('Cut.wav')];
    const edits = { 'Cut.wav': { mood: 'SYNTH heavy' } };
    expect(searchFiles(files, edits, 'synth').map((entry) => entry.relPath)).toEqual(['Full/Mix.wav', 'Cut.wav']);
    expect(searchFiles(files, edits, 'full/').map((entry) => entry.relPath)).toEqual(['Full/Mix.wav']);
    expect(searchFiles(files, edits, '  ')).toHaveLength(3);
  });

  test.each([
    ['a decomposed name, the composed word typed', 'Cafe\u0301 Strings.wav', {}, 'café'],
    ['a composed name, the decomposed word typed', 'Café Strings.wav', {}, 'cafe\u0301'],
    ['a decomposed tag value', 'Mix.wav', { genre: 'Se\u0301ance' }, 'séance'],
  ])('the search finds %s', (_name, relPath, tags, query) => {
    expect(searchFiles([file(relPath, tags), file('Other.wav')], {}, query).map((entry) => entry.relPath)).toEqual([relPath]);
  });

  test.each([
    ['Rock, Pop', 'pop; Funk', 'Rock, Pop, Funk'],
    ['', 'Dark, Dark', 'Dark'],
    ['Rock;Pop', '', 'Rock, Pop'],
  ])('adding "%s" + "%s"', (present, added, result) => {
    expect(addToList(present, added)).toBe(result);
  });

  test('stored edits come back only for files the folder still holds readable', () => {
    const store = memoryStore();
    writeDrafts(store, '/m', { 'a.wav': { title: 'A' }, 'gone.wav': { title: 'G' }, 'bad.wav': { title: 'B' } });
    writeDrafts(store, '/other', { 'x.wav': { title: 'X' } });
    const back = restoredEdits(readDrafts(store, '/m'), [file('a.wav'), file('bad.wav', {}, 'Damaged.')]);
    expect(back).toEqual({ 'a.wav': { title: 'A' } });
    writeDrafts(store, '/m', {});
    expect(JSON.parse(store.getItem(KEYS.metaDrafts) ?? '{}')).toEqual({ '/other': { 'x.wav': { title: 'X' } } });
  });

  test('a stored draft map of the wrong shape reads as none', () => {
    const store = memoryStore();
    store.setItem(KEYS.metaDrafts, JSON.stringify({ '/m': { 'a.wav': { title: 3 } } }));
    expect(readDrafts(store, '/m')).toEqual({});
  });

  // One folder's drafts in another shape (an older build's, an edit by hand) cost no other folder its drafts,
  // neither as they are read nor when another folder's are written.
  test("a folder's drafts that don't read lose no other folder's", () => {
    const store = memoryStore();
    store.setItem(KEYS.metaDrafts, JSON.stringify({ '/a': { 'x.wav': { title: 'Kept' } }, '/b': { 'y.wav': { bpm: 120 } } }));
    expect(readDrafts(store, '/a')).toEqual({ 'x.wav': { title: 'Kept' } });
    writeDrafts(store, '/c', { 'z.wav': { title: 'New' } });
    expect(readDrafts(store, '/a')).toEqual({ 'x.wav': { title: 'Kept' } });
    expect(readDrafts(store, '/c')).toEqual({ 'z.wav': { title: 'New' } });
    expect(readDrafts(store, '/b')).toEqual({});
  });
});

describe('the folder state', () => {
  const files = [file('a.wav', { genre: 'Rock' }), file('b.wav'), file('bad.wav', {}, 'Damaged.')];
  const loaded = (): MetaFolder => folderReduce(folderReduce(emptyFolder(), { type: 'opening', root: '/m' }), { type: 'read', root: '/m', files, edits: {}, canUndo: false });

  test('opening resets everything and an answer for another folder is dropped', () => {
    let state = folderReduce(loaded(), { type: 'select', relPath: 'a.wav', on: true });
    state = folderReduce(state, { type: 'focus', relPath: 'a.wav' });
    state = folderReduce(state, { type: 'opening', root: '/n' });
    expect(state).toMatchObject({ root: '/n', reading: true, files: [], focused: null, error: null });
    expect(state.selected.size).toBe(0);
    expect(folderReduce(state, { type: 'read', root: '/m', files, edits: {}, canUndo: true })).toBe(state);
  });

  test('a locked row can be neither selected nor edited, and select all skips it', () => {
    const state = loaded();
    expect(folderReduce(state, { type: 'select', relPath: 'bad.wav', on: true })).toBe(state);
    expect(folderReduce(state, { type: 'edit', relPath: 'bad.wav', field: 'title', value: 'x' })).toBe(state);
    const all = folderReduce(state, { type: 'selectAll', relPaths: files.map((entry) => entry.relPath), on: true });
    expect([...all.selected]).toEqual(['a.wav', 'b.wav']);
    expect(allShownSelected(files, all.selected)).toBe(true);
    expect(allShownSelected([files[2] as FileTags], all.selected)).toBe(false);
  });

  test('bulk set and add touch only the selected readable files', () => {
    let state = folderReduce(loaded(), { type: 'selectAll', relPaths: ['a.wav', 'b.wav'], on: true });
    state = folderReduce(state, { type: 'bulk', field: 'genre', value: 'rock, Pop', how: { kind: 'add' } });
    expect(state.edits).toEqual({ 'a.wav': { genre: 'Rock, Pop' }, 'b.wav': { genre: 'rock, Pop' } });
    // The edits before are left as they were, and a file the edit passes over keeps its own: the drawn rows are
    // told apart by them.
    const before = state.edits;
    const kept = structuredClone(before);
    state = folderReduce(folderReduce(state, { type: 'select', relPath: 'b.wav', on: false }), { type: 'bulk', field: 'genre', value: 'Rock', how: { kind: 'set' } });
    expect(state.edits).toEqual({ 'b.wav': { genre: 'rock, Pop' } });
    expect(before).toEqual(kept);
    expect(state.edits['b.wav']).toBe(before['b.wav']);
  });
});

describe('writing the tags', () => {
  const files = [file('a.wav', { title: 'A' }), file('b.wav'), file('bad.wav', {}, 'Damaged.')];
  const edits = { 'b.wav': { title: 'B' } };

  test('copies carry every readable file, originals only the changed ones', () => {
    expect(writeItems(files, edits, 'copies').map((item) => item.relPath)).toEqual(['a.wav', 'b.wav']);
    const inPlace = writeItems(files, edits, 'inPlace');
    expect(inPlace.map((item) => item.relPath)).toEqual(['b.wav']);
    expect(inPlace[0]?.meta).toMatchObject({ title: 'B', genre: '' });
    expect(writeItems(files, {}, 'inPlace')).toEqual([]);
  });

  test('the run leaves out planned files with an error and sends the values shown now', () => {
    const planned = plan({ items: ['a.wav', 'bad.wav'].map((relPath) => ({ relPath, format: null, changes: [], problems: [], error: relPath === 'bad.wav' ? 'Damaged.' : null })) });
    const items = runItems(planned, files, { 'a.wav': { title: 'A2' } });
    expect(items.map((item) => [item.relPath, item.meta.title])).toEqual([['a.wav', 'A2']]);
  });

  test.each<[Partial<TagWritePlan>, 'copies' | 'inPlace', string, string]>([
    [{}, 'copies', '2 tagged copies into Masters (tagged), 1 unchanged', 'Write 2 copies'],
    [{ writes: 1, outDir: '/out/M/' }, 'copies', '1 tagged copy into M, 1 unchanged', 'Write 1 copy'],
    [{ errors: 3 }, 'copies', "2 tagged copies into Masters (tagged), 1 unchanged. 3 files can't be tagged and will be left out.", 'Write 2 copies'],
    [{ writes: 1, errors: 2, outDir: null }, 'inPlace', "1 original will change, 1 unchanged. Each is backed up first, inside the folder, and Undo puts them back. 2 files can't be tagged and will be left out.", 'Write into 1 original'],
  ])('plan %j into %s', (changes, target, headline, button) => {
    expect(planHeadline(plan(changes), target)).toBe(headline);
    expect(writeButtonText(plan(changes), target)).toBe(button);
  });

  test('only files with an error, a change or a problem are listed', () => {
    const item = (relPath: string, extra: object) => ({ relPath, format: null, changes: [], problems: [], error: null, ...extra });
    const shown = planFilesShown(plan({ items: [item('same', {}), item('err', { error: 'x' }), item('chg', { changes: [{ field: 'title', from: null, to: 'T' }] }), item('prob', { problems: [{ field: 'isrc', message: 'm' }] })] }));
    expect(shown.map((entry) => entry.relPath)).toEqual(['err', 'chg', 'prob']);
  });

  test.each([
    [{ done: 0, total: 3, name: 'a.wav' }, 'Writing 1 of 3: a.wav'],
    [{ done: 3, total: 3, name: '' }, 'Writing 3 of 3…'],
  ])('progress %j', (progress, text) => {
    expect(runningText(progress)).toBe(text);
  });

  test('the words after a write and after each undo', () => {
    expect(writtenText({ written: 2, folder: '/o', skipped: [['x.wav', 'busy'], ['y.wav', 'gone']] }, 'copies')).toBe(
      '2 files written, each checked: the audio is identical to before. 2 files left out: x.wav (busy); y.wav (gone).',
    );
    expect(writtenText({ written: 1, folder: '/m', skipped: [] }, 'inPlace')).toBe(
      "1 file written, each checked: the audio is identical to before. The originals are backed up in the folder's .vorn-metadata-backup.",
    );
    expect(copiesUndoneText({ removed: 1, folderKept: true })).toBe('Undone: 1 tagged copy removed (the folder had other things in it, so it stays).');
    expect(copiesUndoneText({ removed: 3, folderKept: false })).toBe('Undone: 3 tagged copies removed.');
    expect(originalsRestoredText({ restored: 2, skipped: ['a'], backup: '/b' })).toBe('Originals put back: 2 files; 1 file changed since and left alone. The backups are kept.');
    // A file the drive had no room for hasn't changed since: it is named apart, with the reason.
    expect(originalsRestoredText({ restored: 0, skipped: [], failed: [['t0.wav', 'the drive is full']], backup: '/b' })).toBe(
      'Originals put back: 0 files. The backups are kept. Not put back, so undo again once the cause is dealt with: t0.wav (the drive is full).',
    );
    expect(originalsRestoredText({ restored: 3, skipped: [], backup: '/b', warning: "The backup's journal couldn't be updated, so the next undo checks these files again." })).toBe(
      "Originals put back: 3 files. The backups are kept. The backup's journal couldn't be updated, so the next undo checks these files again.",
    );
    expect(NOTHING_CHANGED).toBe("Nothing has changed yet, so there's nothing to write into the originals.");
  });

  // Three edited files planned into the originals; what the run answers decides which edits are still to write.
  test.each<[string, (string | null)[], [string, string][], string[]]>([
    ['every file written', [null, null, null], [], []],
    ['a Stop after the first file', [null, null, null], [['b.wav', 'Stopped before this file was written.'], ['c.wav', 'Stopped before this file was written.']], ['b.wav', 'c.wav']],
    ['a file the plan refused', [null, "This file can't be tagged.", null], [], ['b.wav']],
    ['a file that failed on the way', [null, null, null], [['a.wav', 'The file is in use.']], ['a.wav']],
  ])('after %s the edits of the files not written stay', (_case, planErrors, skipped, left) => {
    const names = ['a.wav', 'b.wav', 'c.wav'];
    const edited = Object.fromEntries(names.map((name) => [name, { title: `New ${name}` }]));
    const planned = plan({ items: names.map((relPath, index) => ({ relPath, format: 'wav', changes: [], problems: [], error: planErrors[index] ?? null })) });
    const items = runItems(planned, names.map((name) => file(name)), edited);
    const written = writtenFiles(items, { written: items.length - skipped.length, folder: '/m/.vorn-metadata-backup/1', skipped });
    const after = unwrittenEdits(edited, written);
    expect(Object.keys(after).sort()).toEqual(left);
    for (const name of left) expect(after[name]).toEqual(edited[name]);
  });

  test('the card moves idle → planned → running → done, a failure returns it to idle, and originals need the box ticked', () => {
    let card: WriteCard = { kind: 'idle', note: null };
    card = writeReduce(card, { type: 'planned', target: { kind: 'inPlace' }, plan: plan({ writes: 1 }) });
    expect(canWrite(card)).toBe(false);
    card = writeReduce(card, { type: 'agree', on: true });
    expect(canWrite(card)).toBe(true);
    card = writeReduce(card, { type: 'running', total: 1 });
    expect(card).toMatchObject({ kind: 'running', progress: { done: 0, total: 1 } });
    expect(writeReduce(card, { type: 'failed' })).toEqual({ kind: 'idle', note: null });
    card = writeReduce(card, { type: 'done', answer: { written: 1, folder: '/m', skipped: [] } });
    expect(card).toMatchObject({ kind: 'done', target: { kind: 'inPlace' }, undone: null });
    const copies = writeReduce({ kind: 'idle', note: null }, { type: 'planned', target: { kind: 'copies', destination: '/o' }, plan: plan({ writes: 0 }) });
    expect(canWrite(copies)).toBe(false);
    expect(canWrite(writeReduce(copies, { type: 'planned', target: { kind: 'copies', destination: '/o' }, plan: plan() }))).toBe(true);
  });
});

describe('the sheet', () => {
  test('every file goes into the sheet with the values shown now and no link of its own', () => {
    const files = [file('Full/Mix.wav', { title: 'A', genre: 'Rock' }), file('bad.wav', {}, 'Damaged.')];
    const sheet = tableFiles(files, { 'Full/Mix.wav': { genre: 'Pop' } });
    expect(sheet.map((entry) => [entry.relPath, entry.meta.title, entry.meta.genre, entry.link])).toEqual([
      ['Full/Mix.wav', 'A', 'Pop', null],
      ['bad.wav', '', '', null],
    ]);
  });
});
