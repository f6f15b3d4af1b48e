// The Samples and Library screens' logic: tempo and key relations, tone distance, the even-level trim, the list's
// filter, the library query, and the controller's scan (items in timed batches, an older scan's messages dropped,
// a new scan refused while organising) and its organise in place with the undo that maps the items back.

import { afterEach, describe, expect, test, vi } from 'vitest';
import type { Bridge } from '../src/bridge/api';
import { STOPPED_TEXT, type Channel } from '../src/bridge/bridge';
import { demoSampleItems, demoSamplesOperations } from '../src/bridge/demo_samples';
import type { LibraryEntry } from '../src/common/favourites';
import { COPY_STOPPED_TEXT, ORGANISING_TEXT, SCANNING_TEXT, SamplesController, batchDelayMs, movedItems, organiseRequest, START_OPTIONS } from '../src/features/samples/samples_controller';
import { goesWith } from '../src/features/samples/sample_matches';
import { closenessWord, copyIds, evenLevelTrim, filterSamples, keyRelation, lengthText, lookDistance, NO_FILTER, tempoRelation, tempoText } from '../src/features/samples/sample_words';
import { organisedText, summaryText } from '../src/features/samples/samples_text';
import { collectionDragPaths, openedCollection } from '../src/features/samples/collections_view';
import { openPanel } from '../src/features/samples/panel_state';
import { soundsToSave } from '../src/features/samples/stack_bar';
import { draggedPaths, readQuery, searchLibrary } from '../src/features/library/library';
import type { SampleDuplicateGroup, SampleItem, SampleScanEvent, SampleScanSummary } from '../src/records/sample_records';
import type { MusicalKey } from '../src/records/types';

const key = (tonic: string, mode: 'major' | 'minor' = 'major'): MusicalKey => ({ tonic, mode });

describe('relations', () => {
  test.each([
    [120, 120, 'Same tempo', 3],
    [120, 122, 'Same tempo', 3],
    [120, 240, 'Double time', 2],
    [120, 60, 'Half time', 2],
    [120, 124, '3% stretch', 2],
    [120, 126, '5% stretch', 1],
  ])('tempos %d and %d: %s (%d)', (a, b, text, score) => {
    expect(tempoRelation(a, b)).toEqual({ text, score });
  });

  test('120 and 128 have no tempo relation', () => {
    expect(tempoRelation(120, 128)).toBeNull();
  });

  test.each([
    [key('A', 'minor'), key('C'), 'Relative key', 3],
    [key('C'), key('A', 'minor'), 'Relative key', 3],
    [key('C', 'minor'), key('G', 'minor'), 'A fifth apart', 2],
    [key('C'), key('F'), 'A fifth apart', 2],
    [key('C'), key('D'), '2 semitones up to line up', 1],
    [key('D'), key('C#'), '1 semitone down to line up', 1],
    [key('C'), key('C', 'minor'), 'Same root, major and minor', 1],
    [key('B#'), key('C'), 'Same key', 3],
    [key('Fb'), key('E'), 'Same key', 3],
    [key('C'), key('F#'), '6 semitones up to line up', 0],
  ])('%j and %j: %s', (a, b, text, score) => {
    expect(keyRelation(a, b)).toEqual({ text, score });
  });

  test('an unknown tonic gives no key relation', () => {
    expect(keyRelation(key('H'), key('C'))).toBeNull();
  });
});

describe('tone and level', () => {
  const base = [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5];

  test.each([
    [0.26, null],
    [0.2599, 'loosely alike'],
    [0.16, 'loosely alike'],
    [0.08, 'close'],
    [0.0799, 'very close'],
  ])('a distance of %d reads %s', (distance, word) => {
    expect(closenessWord(distance)).toBe(word);
  });

  test('the distance weighs brightness and length twice', () => {
    const brighter = [...base];
    brighter[3] = 0.6;
    const bodier = [...base];
    bodier[1] = 0.6;
    expect(lookDistance(base, brighter)).toBeCloseTo(Math.sqrt((2 * 0.01) / 10.5), 9);
    expect(lookDistance(base, bodier)).toBeCloseTo(Math.sqrt(0.01 / 10.5), 9);
  });

  test.each([
    [-14, 0.5, -6, 'quiet: raised, but kept 1 dB under full scale'],
    [-30, 0.1, 10, 'very quiet with headroom: raised by 10 dB'],
    [-40, 0.05, 12, 'raised at most 12 dB'],
    [-2, 1, -18, 'loud: lowered'],
    [10, 1, -24, 'lowered at most 24 dB'],
    [-20, 0.9, -0.1, 'already even: only the headroom'],
  ])('level %d dB at peak %d: %d dB (%s)', (level, peak, trim) => {
    expect(evenLevelTrim(level, peak)).toBe(trim);
  });

  test.each([[null], [-95], [Number.NaN]])('no trim for a level of %s', (level) => {
    expect(evenLevelTrim(level, 0.5)).toBeNull();
  });

  test('tempos show whole within 0.05 of a whole number, else to one decimal', () => {
    expect([tempoText(120.04), tempoText(119.96), tempoText(120.2)]).toEqual(['120', '120', '120.2']);
  });
});

describe('the list', () => {
  const items = demoSampleItems();

  test('class chips, Unsure, Copies and every word of the query narrow the list', () => {
    const copies = copyIds([{ id: 'set', exact: true, keep: 'demo-0', members: ['demo-0', 'demo-copy'], spareBytes: 1 }], {});
    const kicks = filterSamples(items, { ...NO_FILTER, classes: ['kick'] }, {}, copies);
    expect(kicks.map((i) => i.fileName)).toEqual(['Kick Thump.wav', 'Kick Punch.wav', 'Kick Sub.wav', 'Kick Thump copy.wav']);
    expect(filterSamples(items, { ...NO_FILTER, copies: true }, {}, copies).map((i) => i.id)).toEqual(['demo-copy']);
    expect(filterSamples(items, { ...NO_FILTER, unsure: true }, {}, copies).map((i) => i.fileName)).toEqual(['take 014.wav']);
    expect(filterSamples(items, { ...NO_FILTER, query: 'LOOPS 120bpm am' }, {}, copies).map((i) => i.fileName)).toEqual(['Bass Loop 120 Am.wav']);
  });

  test('a name stored decomposed is found by the composed word typed, and the other way round', () => {
    const [first, second] = items as [SampleItem, SampleItem];
    const accented = [
      { ...first, relPath: 'Cafe\u0301/Kick.wav'.normalize('NFD') },
      { ...second, relPath: 'Se\u00f1al/Snare.wav' },
    ];
    const named = (query: string) => filterSamples(accented, { ...NO_FILTER, query }, {}, new Set()).map((i) => i.relPath);
    expect(named('caf\u00e9')).toEqual([accented[0]?.relPath]);
    expect(named('sen\u0303al')).toEqual([accented[1]?.relPath]);
  });

  test('a correction moves a sound into the class chosen and makes it sure', () => {
    const corrections = { 'demo-20': 'perc' as const };
    expect(filterSamples(items, { ...NO_FILTER, classes: ['perc'] }, corrections, new Set()).map((i) => i.id)).toContain('demo-20');
    expect(filterSamples(items, { ...NO_FILTER, unsure: true }, corrections, new Set())).toEqual([]);
  });

  test('the kept copy is the user’s choice when it is a member, else the set’s own', () => {
    const set = { id: 'set', exact: true, keep: 'a', members: ['a', 'b', 'c'], spareBytes: 2 };
    expect([...copyIds([set], { set: 'b' })].sort()).toEqual(['a', 'c']);
    expect([...copyIds([set], { set: 'zz' })].sort()).toEqual(['b', 'c']);
  });

  test('the head counts samples, folders, copies and the unsure', () => {
    expect(summaryText(items, 1, 2048, 1)).toBe('22 samples in 7 folders, 1 copy of others (2.0 KB), 1 Vorn isn’t sure about.');
    expect(summaryText(items.slice(0, 1), 0, 0, 0)).toBe('1 sample in 1 folder.');
  });

  test('a loop goes with loops of a tempo that fits, best first, and never with itself', () => {
    const bass = items.find((i) => i.fileName === 'Bass Loop 120 Am.wav') as SampleItem;
    const matches = goesWith(bass, items, {});
    expect(matches.map((m) => m.item.fileName)).toEqual(['Keys Loop 120 C.wav', 'Drum Loop 120.wav']);
    expect(matches[0]).toMatchObject({ tempo: 'Same tempo (120 bpm)', key: 'Relative key (C)', adds: 'Keys', checkByEar: true });
    expect(matches[1]).toMatchObject({ key: 'Key unknown', adds: 'Drum' });
  });
});

describe('opening a collection', () => {
  const items = demoSampleItems();
  const sound = (item: SampleItem, part: 'reference' | 'added', off = false) => ({ absPath: item.absPath, audioHash: item.audioHash, fileName: item.fileName, part, off });
  const [kick, snare, hat] = [items[0], items[3], items[6]] as [SampleItem, SampleItem, SampleItem];
  const collection = (sounds: ReturnType<typeof sound>[]) => ({ id: 'c1', name: 'Beat', sounds, createdUnix: 1, updatedUnix: 1 });

  test('its references and stacked sounds are found by path, else by audio, and the switched-off ones stay off', () => {
    const moved = { ...sound(snare, 'added', true), absPath: '/elsewhere/Snare.wav' };
    expect(openedCollection(collection([sound(kick, 'reference'), moved, sound(hat, 'added')]), items)).toEqual({ references: [kick.id], stack: [snare.id, hat.id], off: [snare.id], missing: [], name: 'Beat', id: 'c1' });
  });

  test('saving it again keeps the sounds this library lacks as they were stored', () => {
    const byId = new Map(items.map((item) => [item.id, item]));
    const goneReference = { absPath: '/gone/Kick.wav', audioHash: 'nope', fileName: 'Kick.wav', part: 'reference' as const, off: false };
    const goneAdded = { absPath: '/gone/Hat.wav', audioHash: null, fileName: 'Hat.wav', part: 'added' as const, off: true };
    const cases = [
      { name: 'a stacked sound lacking', sounds: [sound(kick, 'reference'), goneAdded], kept: [sound(kick, 'reference'), goneAdded] },
      { name: 'the reference lacking', sounds: [goneReference, sound(snare, 'added'), sound(hat, 'added', true)], kept: [{ ...sound(snare, 'added'), part: 'reference' as const }, sound(hat, 'added', true), goneReference] },
    ];
    for (const c of cases) {
      const opened = openedCollection(collection(c.sounds), items);
      expect(opened, c.name).not.toBeNull();
      const state = openPanel(opened!.references, opened!.stack, opened!.off, opened!.name, opened!.id, opened!.missing);
      expect(soundsToSave(state, byId), c.name).toEqual(c.kept);
    }
  });

  test('dragging it out hands over the library’s own files of the sounds found, and nothing the library lacks', () => {
    const gone = { absPath: '/gone/Kick.wav', audioHash: 'nope', fileName: 'Kick.wav', part: 'reference' as const, off: false };
    const moved = { ...sound(snare, 'added'), absPath: '/elsewhere/Snare.wav' };
    expect(collectionDragPaths(collection([gone, moved, sound(hat, 'added', true), sound(hat, 'added')]), items)).toEqual([snare.absPath, hat.absPath]);
    expect(collectionDragPaths(collection([gone]), items)).toEqual([]);
  });

  test('without a reference found, the first stacked sound found becomes it; with nothing found it can’t be opened', () => {
    const gone = { absPath: '/gone/Kick.wav', audioHash: 'nope', fileName: 'Kick.wav', part: 'reference' as const, off: false };
    expect(openedCollection(collection([gone, sound(snare, 'added'), sound(hat, 'added')]), items)?.references).toEqual([snare.id]);
    expect(openedCollection(collection([gone, sound(snare, 'added'), sound(hat, 'added')]), items)?.stack).toEqual([hat.id]);
    expect(openedCollection(collection([gone]), items)).toBeNull();
  });
});

describe('the library query', () => {
  const entry = (fileName: string, group: string, tempoBpm: number | null, keyText: string | null): LibraryEntry => ({
    id: fileName,
    root: '/projects/Song',
    trackName: null,
    relPath: `Stems/${fileName}`,
    absPath: `/projects/Song/Stems/${fileName}`,
    fileName,
    group,
    instrument: null,
    confidence: 'high',
    tempoBpm,
    key: keyText,
    durationSecs: 10,
    sampleRate: 48000,
    channels: 2,
    sizeBytes: 100,
    modifiedUnix: null,
    audioHash: null,
    exists: true,
  });
  const entries = [
    entry('Bass 120.wav', 'bass', 120, 'F# minor'),
    entry('Bass 117.wav', 'bass', 117, 'A minor'),
    entry('Keys 122.wav', 'keys', 122, 'Gb major'),
    entry('Vox.wav', 'vocals', null, null),
    { ...entry('Constructor Hit.wav', 'fx', null, null), root: '/projects/Other' },
    { ...entry('__proto__.wav', 'fx', null, null), root: '/projects/Other' },
  ];
  const found = (text: string) => searchLibrary(entries, text).shown.map((e) => e.fileName);

  test.each([
    ['bass 118-124 bpm', ['Bass 120.wav']],
    ['120 bpm', ['Bass 120.wav', 'Keys 122.wav']],
    ['F# minor', ['Bass 120.wav']],
    ['gb', ['Bass 120.wav', 'Keys 122.wav']],
    ['f#maj', ['Keys 122.wav']],
    ['vox', ['Vox.wav']],
    ['stems 117', ['Bass 117.wav']],
    ['118 bpm', ['Bass 117.wav', 'Bass 120.wav']],
    ['song', ['Bass 117.wav', 'Bass 120.wav', 'Keys 122.wav', 'Vox.wav']],
    ['constructor', ['Constructor Hit.wav']],
    ['__proto__', ['__proto__.wav']],
  ])('"%s" finds %j', (text, names) => {
    expect(found(text)).toEqual(names);
  });

  test('a name stored decomposed is found by the composed word typed, and the other way round', () => {
    const accented = [entry('Cafe\u0301 Strings.wav', 'fx', null, null), entry('Se\u00f1al.wav', 'fx', null, null)];
    const named = (text: string) => searchLibrary(accented, text).shown.map((e) => e.id);
    expect(named('caf\u00e9')).toEqual(['Cafe\u0301 Strings.wav']);
    expect(named('SEN\u0303AL')).toEqual(['Se\u00f1al.wav']);
  });

  test('the query reads a range, a key, a group and words', () => {
    expect(readQuery('group:bass 118 - 124 bpm key:Bb pad')).toEqual({ tempo: [118, 124], key: { pitch: 10, mode: null }, groups: ['bass'], words: ['pad'] });
  });

  test('dragging all hands over only the sounds still on the disk', () => {
    const gone = { ...entry('Gone.wav', 'fx', null, null), exists: false };
    const kept = entries.slice(0, 2);
    expect(draggedPaths([kept[0]!, gone, kept[1]!])).toEqual(['/projects/Song/Stems/Bass 120.wav', '/projects/Song/Stems/Bass 117.wav']);
    expect(draggedPaths([gone])).toEqual([]);
  });

  test('at most 300 are shown, saying there are more', () => {
    const many = Array.from({ length: 301 }, (_, i) => entry(`Take ${i}.wav`, 'keys', null, null));
    const result = searchLibrary(many, '');
    expect([result.shown.length, result.more]).toEqual([300, true]);
  });
});

describe('the controller', () => {
  afterEach(() => vi.useRealTimers());

  const item = (i: number): SampleItem => {
    const relPath = `P/${String(i).padStart(3, '0')}.wav`;
    return { ...(demoSampleItems()[0] as SampleItem), id: `s${i}`, relPath, absPath: `/lib/${relPath}`, fileName: `${i}.wav` };
  };

  // A controller whose scans send their messages and answer when the test says.
  const scansByHand = () => {
    const sends: ((event: SampleScanEvent) => void)[] = [];
    const finishes: ((summary: SampleScanSummary) => void)[] = [];
    const bridge = {
      scanSamples: (_root: string, channel: Channel<SampleScanEvent>) => {
        sends.push((event) => channel.deliver(event));
        return new Promise<SampleScanSummary>((resolve) => finishes.push(resolve));
      },
      sampleDuplicates: async () => [],
    } as unknown as Bridge;
    return { controller: new SamplesController(() => bridge), sends, finishes };
  };

  test('items wait 120, 400 or 1,000 ms as the list grows', () => {
    expect([batchDelayMs(0), batchDelayMs(1999), batchDelayMs(2000), batchDelayMs(19999), batchDelayMs(20000)]).toEqual([120, 120, 400, 400, 1000]);
  });

  test('items arrive in one batch after the wait, and the finished list is sorted by path', async () => {
    vi.useFakeTimers();
    let send: (event: SampleScanEvent) => void = () => undefined;
    let finish: (summary: SampleScanSummary) => void = () => undefined;
    const bridge = {
      scanSamples: (_root: string, channel: Channel<SampleScanEvent>) => {
        send = (event) => channel.deliver(event);
        return new Promise<SampleScanSummary>((resolve) => (finish = resolve));
      },
      sampleDuplicates: async () => [],
    } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    const started = controller.start('/lib');
    send({ type: 'items', items: [item(3)] });
    send({ type: 'items', items: [item(1)] });
    expect(controller.view.items).toEqual([]);
    vi.advanceTimersByTime(119);
    expect(controller.view.items).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(controller.view.items.map((i) => i.id)).toEqual(['s3', 's1']);
    send({ type: 'progress', done: 2, total: 3 });
    expect(controller.view.scan).toEqual({ state: 'scanning', found: 0, done: 2, total: 3 });
    send({ type: 'items', items: [item(2)] });
    finish({ root: '/lib', files: 3, samples: 3, otherFiles: 0, skipped: 0, reused: 0, cancelled: false });
    await vi.runAllTimersAsync();
    await started;
    expect(controller.view.items.map((i) => i.id)).toEqual(['s1', 's2', 's3']);
    expect(controller.view.scan.state).toBe('done');
  });

  test('what the scan passed over is kept with its reason, and a new scan starts without it', async () => {
    const { controller, sends, finishes } = scansByHand();
    const first = controller.start('/lib');
    sends[0]?.({ type: 'skipped', path: 'link.wav', reason: 'Shortcuts and links aren’t followed.' });
    sends[0]?.({ type: 'skipped', path: 'Kicks/locked.wav', reason: 'Vorn isn’t allowed to.' });
    finishes[0]?.({ root: '/lib', files: 1, samples: 0, otherFiles: 1, skipped: 2, reused: 0, cancelled: false });
    await first;
    expect(controller.view.skipped).toEqual([
      { path: 'link.wav', reason: 'Shortcuts and links aren’t followed.' },
      { path: 'Kicks/locked.wav', reason: 'Vorn isn’t allowed to.' },
    ]);
    const second = controller.start('/other');
    expect(controller.view.skipped).toEqual([]);
    finishes[1]?.({ root: '/other', files: 0, samples: 0, otherFiles: 0, skipped: 0, reused: 0, cancelled: false });
    await second;
    expect(controller.view.skipped).toEqual([]);
  });

  // The screen tells a scan's result once its summary is whole, copies counted.
  test('the copies are known only once they answer after the scan, and not yet for the next scan', async () => {
    let copiesFound: (groups: SampleDuplicateGroup[]) => void = () => undefined;
    const bridge = {
      scanSamples: async () => ({ root: '/lib', files: 1, samples: 1, otherFiles: 0, skipped: 0, reused: 0, cancelled: false }),
      sampleDuplicates: () => new Promise<SampleDuplicateGroup[]>((resolve) => (copiesFound = resolve)),
    } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    const started = controller.start('/lib');
    await vi.waitFor(() => expect(controller.view.scan.state).toBe('done'));
    expect(controller.view.duplicatesRead).toBe(false);
    copiesFound([]);
    await started;
    expect(controller.view.duplicatesRead).toBe(true);
    const again = controller.start('/lib');
    expect(controller.view.duplicatesRead).toBe(false);
    await vi.waitFor(() => expect(controller.view.scan.state).toBe('done'));
    copiesFound([]);
    await again;
  });

  test('sounds whose messages come after the answer join the list in its order, in one batch, until the next scan', async () => {
    vi.useFakeTimers();
    const { controller, sends, finishes } = scansByHand();
    const first = controller.start('/lib');
    sends[0]?.({ type: 'items', items: [item(3)] });
    finishes[0]?.({ root: '/lib', files: 3, samples: 3, otherFiles: 0, skipped: 0, reused: 0, cancelled: false });
    await first;
    expect(controller.view.scan.state).toBe('done');
    sends[0]?.({ type: 'items', items: [item(2)] });
    sends[0]?.({ type: 'items', items: [item(1)] });
    sends[0]?.({ type: 'progress', done: 3, total: 3 });
    expect(controller.view.items.map((i) => i.id)).toEqual(['s3']);
    vi.advanceTimersByTime(120);
    expect(controller.view.items.map((i) => i.id)).toEqual(['s1', 's2', 's3']);
    expect(controller.view.scan.state).toBe('done');
    void controller.start('/other');
    sends[0]?.({ type: 'items', items: [item(4)] });
    expect(controller.view.items).toEqual([]);
  });

  // A scan forgotten (the page went into the demo, whose library isn't the user's) and another started.
  test("an older scan's messages and answer are dropped once a new scan starts", async () => {
    const { controller, sends, finishes } = scansByHand();
    const first = controller.start('/old');
    controller.clear();
    const second = controller.start('/new');
    sends[0]?.({ type: 'progress', done: 5, total: 9 });
    finishes[0]?.({ root: '/old', files: 9, samples: 9, otherFiles: 0, skipped: 0, reused: 0, cancelled: false });
    await first;
    expect(controller.view.root).toBe('/new');
    expect(controller.view.scan).toEqual({ state: 'scanning', found: 0, done: 0, total: 0 });
    finishes[1]?.({ root: '/new', files: 0, samples: 0, otherFiles: 0, skipped: 0, reused: 0, cancelled: true });
    await second;
    expect(controller.view.scan.state).toBe('done');
  });

  test('a preview that answers after the options changed is dropped, so what organises is what was previewed', async () => {
    const answers: ((plan: unknown) => void)[] = [];
    const bridge = {
      ...demoSamplesOperations(() => false, () => undefined),
      planOrganise: () => new Promise((resolve) => answers.push(resolve)),
    } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    await controller.start('/Demo/Sample Library');
    controller.setOptions({ inPlace: true });
    const asked = controller.preview();
    controller.setOptions({ byType: false });
    answers[0]?.({ inPlace: true, outDir: null, folderName: null, moves: [], unchanged: 0, leftOut: 0, totalBytes: 0, spaceShort: false, folders: [], notes: [] });
    await asked;
    expect(controller.view.plan).toBeNull();
    expect(controller.view.planning).toBe(false);
  });

  test('a new scan is refused while an organise runs', async () => {
    const bridge = { ...demoSamplesOperations(() => false, () => undefined), runOrganise: () => new Promise(() => undefined) } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    await controller.start('/Demo/Sample Library');
    controller.setOptions({ inPlace: true });
    await controller.preview();
    void controller.organise();
    await controller.start('/elsewhere');
    expect(controller.view.error).toBe(ORGANISING_TEXT);
    expect(controller.view.root).toBe('/Demo/Sample Library');
  });

  test('a new scan is refused while one runs, and the running one goes on to its end', async () => {
    const demo = demoSamplesOperations(() => false, () => undefined);
    const asked: string[] = [];
    let answer: () => void = () => undefined;
    const bridge = {
      ...demo,
      scanSamples: (root: string, channel: Channel<SampleScanEvent>) => {
        asked.push(root);
        return new Promise<SampleScanSummary>((resolve) => (answer = () => resolve(demo.scanSamples(root, channel))));
      },
    } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    const first = controller.start('/Demo/Sample Library');
    await controller.start('/elsewhere');
    expect(controller.view.error).toBe(SCANNING_TEXT);
    expect(controller.view.root).toBe('/Demo/Sample Library');
    expect(controller.view.scan.state).toBe('scanning');
    expect(asked).toEqual(['/Demo/Sample Library']);
    answer();
    await first;
    expect(controller.view.scan.state).toBe('done');
    expect(controller.view.items.length).toBeGreaterThan(0);
  });


  // The second scan fails after sending the messages `said`: none when the program refuses it outright (a folder
  // scan of another screen runs), one when it had begun reading the folder.
  test.each([
    { case: 'refused before a word', said: [] as SampleScanEvent[], root: '/Demo/Sample Library', keeps: true },
    { case: 'failed once it had started', said: [{ type: 'found', count: 3 }] as SampleScanEvent[], root: '/elsewhere', keeps: false },
  ])('a second scan $case: the library shown stays only when the scan never began', async ({ said, root, keeps }) => {
    const demo = demoSamplesOperations(() => false, () => undefined);
    let second = false;
    const bridge = {
      ...demo,
      scanSamples: (path: string, channel: Channel<SampleScanEvent>) => {
        if (!second) return demo.scanSamples(path, channel);
        for (const event of said) channel.deliver(event);
        return Promise.reject(new Error('A scan is already running. Stop it or wait for it to finish.'));
      },
    } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    await controller.start('/Demo/Sample Library');
    const listed = controller.view.items.length;
    const first = controller.view.items[0] as SampleItem;
    controller.correct(first, first.class === 'kick' ? 'snare' : 'kick');
    second = true;
    await controller.start('/elsewhere');
    expect(controller.view.error).toBe('A scan is already running. Stop it or wait for it to finish.');
    expect(controller.view.root).toBe(root);
    expect(controller.view.items.length).toBe(keeps ? listed : 0);
    expect(Object.keys(controller.view.corrections)).toEqual(keeps ? [first.id] : []);
    expect(controller.view.scan.state).toBe(keeps ? 'done' : 'idle');
  });
  test('an organise in place that keeps the file names keeps the names Vorn suggested', async () => {
    const bridge = {
      ...demoSamplesOperations(() => false, () => undefined),
      runOrganise: (_root: string, request: { rename: boolean }) =>
        Promise.resolve({ type: 'inPlace', result: { moved: 1, logPath: '', moves: [{ assetId: 'demo-0', from: 'Night Drums/Kick Thump.wav', to: request.rename ? 'Kicks/Kick - Thump.wav' : 'Kicks/Kick Thump.wav', size: 1, setAside: false }] } }),
    } as unknown as Bridge;
    for (const rename of [false, true]) {
      const controller = new SamplesController(() => bridge);
      await controller.start('/Demo/Sample Library');
      controller.store.set({ ...controller.view, items: controller.view.items.map((i) => (i.id === 'demo-0' ? { ...i, suggestedName: 'Kick - Thump' } : i)) });
      controller.setOptions({ inPlace: true, rename });
      await controller.preview();
      await controller.organise();
      const kick = controller.view.items.find((i) => i.id === 'demo-0');
      expect([kick?.relPath, kick?.suggestedName]).toEqual([rename ? 'Kicks/Kick - Thump.wav' : 'Kicks/Kick Thump.wav', 'Kick - Thump']);
    }
  });

  test('after an organise in place and its undo the collections are read again, with the paths their sounds moved to', async () => {
    const sound = { absPath: '/Demo/Sample Library/Night Drums/Kick Thump.wav', audioHash: null, fileName: 'Kick Thump.wav', part: 'added', off: false };
    const stored = [{ id: 'c1', name: 'Kicks', sounds: [sound], createdUnix: 1, updatedUnix: 1 }];
    const move = { assetId: 'demo-0', from: 'Night Drums/Kick Thump.wav', to: 'Kicks/Kick Thump.wav', size: 1, setAside: false };
    const bridge = {
      ...demoSamplesOperations(() => false, () => undefined),
      collectionsList: () => Promise.resolve(stored.map((c) => ({ ...c }))),
      runOrganise: () => {
        stored[0] = { ...stored[0]!, sounds: [{ ...sound, absPath: '/Demo/Sample Library/Kicks/Kick Thump.wav' }] };
        return Promise.resolve({ type: 'inPlace', result: { moved: 1, logPath: '', moves: [move] } });
      },
      undoOrganise: () => {
        stored[0] = { ...stored[0]!, sounds: [sound] };
        return Promise.resolve({ restored: 1, skipped: [], moves: [{ ...move, from: move.to, to: move.from }] });
      },
    } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    await controller.start('/Demo/Sample Library');
    await controller.loadCollections();
    controller.setOptions({ inPlace: true });
    await controller.preview();
    await controller.organise();
    expect(controller.view.collections[0]?.sounds[0]?.absPath).toBe('/Demo/Sample Library/Kicks/Kick Thump.wav');
    await controller.undo();
    expect(controller.view.collections[0]?.sounds[0]?.absPath).toBe(sound.absPath);
  });

  test('an undo says it is working and takes no second press until it ends', async () => {
    let answer: (value: { removed: number; folderKept: boolean }) => void = () => undefined;
    let asked = 0;
    const bridge = {
      ...demoSamplesOperations(() => false, () => undefined),
      undoOrganiseCopy: () => {
        asked += 1;
        return new Promise((resolve) => (answer = resolve));
      },
    } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    await controller.start('/Demo/Sample Library');
    controller.setOptions({ inPlace: false, destination: '/out' });
    await controller.preview();
    await controller.organise();
    const first = controller.undo();
    expect(controller.view.organise).toMatchObject({ state: 'done', undoing: true });
    await controller.undo();
    expect(asked).toBe(1);
    answer({ removed: 1, folderKept: false });
    await first;
    expect(controller.view.organise.state).toBe('undone');
  });

  test('an undone copy tells of the copied files it left because they changed or went, and why the folder stays', async () => {
    const cases: [copied: number, removed: number, folderKept: boolean, said: string][] = [
      [3, 3, false, 'Undone: 3 files Vorn copied were removed.'],
      [3, 3, true, "Undone: 3 files Vorn copied were removed. The new folder stays: it holds files Vorn didn't copy."],
      [3, 2, true, 'Undone: 2 files Vorn copied were removed. 1 had changed or gone since, so it was left alone. The new folder stays: it still holds files you changed or added.'],
      [3, 1, false, 'Undone: 1 file Vorn copied was removed. 2 had changed or gone since, so they were left alone.'],
    ];
    for (const [copied, removed, folderKept, said] of cases) {
      const bridge = {
        ...demoSamplesOperations(() => false, () => undefined),
        runOrganise: () => Promise.resolve({ type: 'copy', result: { outDir: '/out/Library (Vorn Audio)', files: copied, bytes: 30 } }),
        undoOrganiseCopy: () => Promise.resolve({ removed, folderKept }),
      } as unknown as Bridge;
      const controller = new SamplesController(() => bridge);
      await controller.start('/Demo/Sample Library');
      controller.setOptions({ inPlace: false, destination: '/out' });
      await controller.preview();
      await controller.organise();
      await controller.undo();
      expect(controller.view.said).toBe(said);
    }
  });

  test.each([
    { case: 'stopped by its Stop', stop: true, answer: STOPPED_TEXT, said: COPY_STOPPED_TEXT, error: null },
    { case: 'failing after its Stop', stop: true, answer: 'There is no room left on the drive.', said: null, error: 'There is no room left on the drive.' },
    { case: 'failing unstopped', stop: false, answer: 'There is no room left on the drive.', said: null, error: 'There is no room left on the drive.' },
  ])('a copy $case is told as a note only when the Stop ended it', async ({ stop, answer, said, error }) => {
    let fail: (text: string) => void = () => undefined;
    const bridge = {
      ...demoSamplesOperations(() => false, () => undefined),
      runOrganise: () => new Promise((_resolve, reject) => (fail = (text) => reject(new Error(text)))),
      cancelBuild: () => Promise.resolve(null),
    } as unknown as Bridge;
    const controller = new SamplesController(() => bridge);
    await controller.start('/Demo/Sample Library');
    controller.setOptions({ inPlace: false, destination: '/out' });
    await controller.preview();
    const running = controller.organise();
    if (stop) controller.stopOrganise();
    fail(answer);
    await running;
    expect(controller.view.organise.state).toBe('idle');
    expect([controller.view.said, controller.view.error]).toEqual([said, error]);
  });

  test('an organise in place names “Set aside” only when copies went there', () => {
    const move = (setAside: boolean) => ({ assetId: 'a', from: 'Pack/Kick.wav', to: setAside ? 'Set aside/Duplicates/Pack/Kick.wav' : 'Kicks/Kick.wav', size: 1, setAside });
    const cases: [moves: ReturnType<typeof move>[], text: string][] = [
      [[move(false), move(false)], '2 files renamed or moved. Nothing was deleted. Vorn kept a log, so you can undo this later too.'],
      [[move(false), move(true)], '2 files renamed or moved. Nothing was deleted: 1 copy of other samples went to “Set aside”. Vorn kept a log, so you can undo this later too.'],
      [[move(true), move(true), move(false)], '3 files renamed or moved. Nothing was deleted: 2 copies of other samples went to “Set aside”. Vorn kept a log, so you can undo this later too.'],
    ];
    for (const [moves, text] of cases) {
      expect(organisedText({ type: 'inPlace', result: { moved: moves.length, logPath: '/lib/.vorn-tidy.json', moves } }).text).toBe(text);
    }
  });

  test('an organise is asked for only with a destination or in place, with the corrections, names and keeps', () => {
    expect(organiseRequest({ options: START_OPTIONS, corrections: {}, names: {}, keep: {} })).toBeNull();
    expect(organiseRequest({ options: { ...START_OPTIONS, destination: '/out', keepPacks: true, byType: false }, corrections: { a: 'hat' }, names: { a: 'Hat 1' }, keep: { set: 'a' } })).toEqual({
      mode: { type: 'copy', destination: '/out' },
      byType: false,
      keepPacks: false,
      rename: true,
      setAsideDuplicates: true,
      classes: { a: 'hat' },
      names: { a: 'Hat 1' },
      keep: { set: 'a' },
    });
  });

  test('a correction, a rename and a keep each drop the plan and say what changed; the analysed class again removes the correction', () => {
    const controller = new SamplesController(() => ({}) as Bridge);
    const plan = { inPlace: true, outDir: null, folderName: null, moves: [], unchanged: 0, leftOut: 0, totalBytes: 0, spaceShort: false, folders: [], notes: [] };
    const kick = item(1);
    controller.store.set({ ...controller.view, plan });
    controller.correct(kick, 'snare');
    expect([controller.view.corrections, controller.view.plan, controller.view.said]).toEqual([{ s1: 'snare' }, null, '1.wav is now typed Snare.']);
    controller.correct(kick, 'kick');
    expect([controller.view.corrections, controller.view.said]).toEqual([{}, '1.wav is back to what Vorn heard: Kick.']);
    controller.store.set({ ...controller.view, plan });
    controller.rename(kick, '  Big Kick ');
    expect([controller.view.names, controller.view.plan]).toEqual([{ s1: 'Big Kick' }, null]);
    controller.store.set({ ...controller.view, plan });
    controller.rename(kick, 'Big Kick');
    expect(controller.view.plan).toBe(plan);
    controller.rename(kick, '');
    expect([controller.view.names, controller.view.said]).toEqual([{}, "1.wav keeps Vorn's name."]);
  });

  test('after moves in place the items take their new paths and names, and an undo maps them back', () => {
    const before = [item(1), item(2), item(3)];
    const moves = [
      { assetId: 's1', from: 'P/001.wav', to: 'Kicks/Kick 1.wav', size: 1, setAside: false },
      { assetId: 's2', from: 'P/002.wav', to: 'Set aside/Duplicates/002.wav', size: 1, setAside: true },
    ];
    const moved = movedItems(before, moves, true);
    expect(moved.map((i) => [i.relPath, i.fileName, i.suggestedName, i.absPath.endsWith(`/${i.relPath}`)])).toEqual([
      ['Kicks/Kick 1.wav', 'Kick 1.wav', 'Kick 1', true],
      ['Set aside/Duplicates/002.wav', '002.wav', before[1]?.suggestedName, true],
      ['P/003.wav', '3.wav', before[2]?.suggestedName, true],
    ]);
    // The undo answers its own moves: from where the files were to where they are back.
    const undone = moves.map((m) => ({ ...m, from: m.to, to: m.from }));
    const back = movedItems(moved, undone, false);
    expect(back.map((i) => [i.relPath, i.absPath])).toEqual(before.map((i) => [i.relPath, i.absPath]));
    expect(back.slice(0, 2).map((i) => i.fileName)).toEqual(['001.wav', '002.wav']);
    expect(back[0]?.suggestedName).toBe('Kick 1');
  });
});

describe('sample lengths', () => {
  test.each([
    [null, '–'],
    [0.42, '0.4 s'],
    [59.94, '59.9 s'],
    // A length that rounds to a minute reads as one, as a minute does.
    [59.97, '1:00'],
    [60, '1:00'],
    [65.4, '1:05'],
  ])('%s s reads %s', (secs, text) => {
    expect(lengthText(secs)).toBe(text);
  });
});
