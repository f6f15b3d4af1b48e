import { describe, expect, test } from 'vitest';
import type { Asset, PreparedSource, ScanEvent, ScanSummary } from '../src/records/types';
import { filesOf, filesToCheck, prunedClean, setAsideIds, trackCount, waitingGroups } from '../src/app/derive';
import { routeDrop, watchFileDrops, type DropHost } from '../src/app/drop';
import { skippedText } from '../src/app/model';
import { initialState, joinRoot, reduce, type Action, type PageState } from '../src/app/state';
import { NOT_ANSWERING } from '../src/bridge/bridge';
import { progressShare, stageText } from '../src/features/session/scan';
import { asset, copyGroup, finding, review } from './fixtures';

const source: PreparedSource = { root: '/music/Song', fromZip: null, skipped: [] };

function summary(changes: Partial<ScanSummary> = {}): ScanSummary {
  return { root: '/music/Song', files: 0, audio: 0, video: 0, midi: 0, archives: 0, unknown: 0, skipped: 0, reused: 0, cancelled: false, ...changes };
}

function run(state: PageState, ...actions: Action[]): PageState {
  return actions.reduce(reduce, state);
}

function arrived(...assets: Asset[]): ScanEvent[] {
  return assets.map((file) => ({ type: 'asset', asset: file }));
}

function scanned(...assets: Asset[]): PageState {
  return run(
    initialState(),
    { type: 'scanStarted', source, keepAssets: false, stay: false },
    { type: 'scanEvents', events: arrived(...assets) },
    { type: 'scanFinished', summary: summary({ files: assets.length }) },
  );
}

describe('scanStarted', () => {
  test('a new source empties the files and the choices and shows Scan', () => {
    const kick = asset();
    const before = run(scanned(kick), { type: 'decisionsChanged', decisions: { [kick.id]: { group: 'drums', name: 'Kick', order: 0 } } }, { type: 'select', id: kick.id }, { type: 'error', message: 'old' });
    const after = reduce(before, { type: 'scanStarted', source: { ...source, root: '/music/Other' }, keepAssets: false, stay: false });
    expect(after).toMatchObject({ screen: 'scan', scanning: true, stage: 'finding', found: 0, done: 0, total: 0, summary: null, error: null, selectedId: null, review: null });
    expect(after.arrival).toEqual([]);
    expect(after.assets.size).toBe(0);
    expect(after.decisions).toEqual({});
    expect(after.source?.root).toBe('/music/Other');
  });

  test('the same source keeps files, choices and selection; stay keeps the screen', () => {
    const kick = asset();
    const before = run(scanned(kick), { type: 'goTo', screen: 'cutdowns' }, { type: 'select', id: kick.id }, { type: 'cleanChanged', clean: { [`file:${kick.id}`]: { keep: 'file', include: false } } });
    const after = reduce(before, { type: 'scanStarted', source, keepAssets: true, stay: true });
    expect(after.screen).toBe('cutdowns');
    expect(after.arrival).toEqual([kick.id]);
    expect(after.selectedId).toBe(kick.id);
    expect(after.clean).toEqual(before.clean);
    expect(after.seen.size).toBe(0);
  });
});

describe('scanEvents', () => {
  test('messages apply in order', () => {
    const kick = asset();
    const state = run(initialState(), { type: 'scanStarted', source, keepAssets: false, stay: false }, {
      type: 'scanEvents',
      events: [
        { type: 'stage', stage: 'finding' },
        { type: 'found', count: 3 },
        { type: 'stage', stage: 'reading' },
        { type: 'progress', done: 1, total: 3 },
        { type: 'asset', asset: kick },
        { type: 'skipped', path: 'notes.txt', reason: 'not a file Vorn reads' },
        { type: 'relabel', id: kick.id, label: { ...kick.label, group: 'bass' } },
        { type: 'relabel', id: 'nobody', label: kick.label },
        { type: 'progress', done: 2, total: 3 },
      ],
    });
    expect(state).toMatchObject({ stage: 'reading', found: 3, done: 2, total: 3 });
    expect(state.skipped).toEqual([{ path: 'notes.txt', reason: 'not a file Vorn reads' }]);
    expect(state.assets.get(kick.id)?.label.group).toBe('bass');
    expect(state.assets.has('nobody')).toBe(false);
    expect([...state.seen]).toEqual([kick.id]);
  });

  test('an asset that arrives again replaces the old record and keeps its place', () => {
    const kick = asset();
    const snare = asset();
    const state = run(scanned(kick, snare), { type: 'scanStarted', source, keepAssets: true, stay: false }, { type: 'scanEvents', events: arrived({ ...kick, sizeBytes: 5 }) });
    expect(state.arrival).toEqual([kick.id, snare.id]);
    expect(state.assets.get(kick.id)?.sizeBytes).toBe(5);
  });

  test('a burst is one state change', () => {
    const files = Array.from({ length: 1000 }, () => asset());
    const start = reduce(initialState(), { type: 'scanStarted', source, keepAssets: false, stay: false });
    const after = reduce(start, { type: 'scanEvents', events: arrived(...files) });
    expect(after.arrival).toHaveLength(1000);
    expect(reduce(after, { type: 'scanEvents', events: [] })).toBe(after);
  });
});

describe('scanFinished', () => {
  const kick = asset();
  const snare = asset();
  const gone = asset();
  const rescanning = (selected: string) =>
    run(scanned(kick, snare, gone), { type: 'select', id: selected }, { type: 'scanStarted', source, keepAssets: true, stay: false }, { type: 'scanEvents', events: arrived(kick, snare) });

  test('files not seen again are dropped, the rest keep their order', () => {
    const state = reduce(rescanning(kick.id), { type: 'scanFinished', summary: summary() });
    expect(state.arrival).toEqual([kick.id, snare.id]);
    expect(state.assets.has(gone.id)).toBe(false);
    expect(state.selectedId).toBe(kick.id);
    expect(state).toMatchObject({ scanning: false, stage: 'done' });
  });

  test('the selection goes when its file is gone', () => {
    expect(reduce(rescanning(gone.id), { type: 'scanFinished', summary: summary() }).selectedId).toBeNull();
  });

  // Messages dropped on the way (a page that stopped reading) leave files the scan counted but the page never
  // heard of: they can't be told from files gone, so nothing is dropped, and the screen doesn't call it whole.
  test('files the page never heard of are kept, and the screen says so', () => {
    const state = reduce(rescanning(kick.id), { type: 'scanFinished', summary: summary({ files: 3 }) });
    expect(state.arrival).toEqual([kick.id, snare.id, gone.id]);
    expect(stageText(state)).toBe("1 file of this scan didn't reach the page. Scan again to see them all.");
    expect(stageText(reduce(rescanning(kick.id), { type: 'scanFinished', summary: summary({ files: 2 }) }))).toBe('Every file has been read.');
  });

  test('a stopped scan keeps everything read so far', () => {
    const state = reduce(rescanning(gone.id), { type: 'scanFinished', summary: summary({ cancelled: true }) });
    expect(state.arrival).toEqual([kick.id, snare.id, gone.id]);
    expect(state.selectedId).toBe(gone.id);
    expect(state).toMatchObject({ scanning: false, stage: 'done' });
    expect(state.summary?.cancelled).toBe(true);
  });

  test('recovered notes become the notice', () => {
    const state = reduce(rescanning(kick.id), { type: 'scanFinished', summary: summary({ recovered: ['Put 2 files back.', 'Removed an empty folder.'] }) });
    expect(state.notice).toBe('Put 2 files back. Removed an empty folder.');
  });
});

describe('scanFailed', () => {
  test.each([
    ['no files and on Scan', false, 'scan', 'home'],
    ['files arrived', true, 'scan', 'scan'],
    ['on Cutdowns', false, 'cutdowns', 'cutdowns'],
  ] as const)('%s', (_what, withFile, screen, expected) => {
    let state = run(initialState(), { type: 'scanStarted', source, keepAssets: false, stay: true }, { type: 'goTo', screen });
    if (withFile) state = reduce(state, { type: 'scanEvents', events: arrived(asset()) });
    state = reduce(state, { type: 'scanFailed', message: "That folder can't be read." });
    expect(state).toMatchObject({ scanning: false, stage: null, error: "That folder can't be read.", screen: expected, scanCutShort: withFile });
  });

  // The program closed part-way: the files read so far stay, and the screen says the scan ended early rather than
  // that every file was read, with a bar that isn't full.
  test('a scan cut short with files read is never shown as whole', () => {
    const state = run(
      initialState(),
      { type: 'scanStarted', source, keepAssets: false, stay: false },
      { type: 'scanEvents', events: [{ type: 'stage', stage: 'reading' }, { type: 'progress', done: 1, total: 4 }, ...arrived(asset())] },
      { type: 'scanFailed', message: NOT_ANSWERING },
    );
    expect(stageText(state)).toBe('The scan ended early. The files read so far are below.');
    expect(progressShare(state)).toBe(25);
    expect(reduce(state, { type: 'scanStarted', source, keepAssets: true, stay: false }).scanCutShort).toBe(false);
  });
});

describe('other actions', () => {
  test('loaded decisions pass the group rules', () => {
    const state = reduce(initialState(), {
      type: 'projectLoaded',
      decisions: {
        a: { group: 'leadVocal' as never, name: 'Vox', order: 1 },
        b: { group: 'horns' as never, name: 'Horns', order: null, instrument: 'Trumpet' },
        c: { group: 'bass', name: 'Bass', order: 2, instrument: '' },
      },
      clean: { g1: { keep: 'all' } },
    });
    expect(state.decisions).toEqual({
      a: { group: 'vocals', name: 'Vox', order: 1 },
      b: { group: 'unknown', name: 'Horns', order: null, instrument: 'Trumpet' },
      c: { group: 'bass', name: 'Bass', order: 2 },
    });
    expect(state.clean).toEqual({ g1: { keep: 'all' } });
  });

  test.each([
    ['/music/Song', 'Drums/Kick.wav', '/music/Song/Drums/Kick.wav'],
    ['/music/Song/', 'Kick.wav', '/music/Song/Kick.wav'],
    ['C:\\Music\\Song', 'Drums/Kick.wav', 'C:\\Music\\Song\\Drums\\Kick.wav'],
    ['C:/Music\\Song', 'Kick.wav', 'C:/Music\\Song/Kick.wav'],
  ])('joining %s and %s', (root, to, joined) => {
    expect(joinRoot(root, to)).toBe(joined);
  });

  test('moved files follow only when they are still where the move began', () => {
    const kick = asset({ fileName: 'Kick.wav' });
    const snare = asset({ fileName: 'Snare.wav' });
    const state = reduce(scanned(kick, snare), {
      type: 'filesMoved',
      moves: [
        { assetId: kick.id, from: 'Kick.wav', to: 'Drums/Kick 1.wav' },
        { assetId: snare.id, from: 'Elsewhere/Snare.wav', to: 'Drums/Snare.wav' },
      ],
    });
    expect(state.assets.get(kick.id)).toMatchObject({ relPath: 'Drums/Kick 1.wav', absPath: '/music/Song/Drums/Kick 1.wav', fileName: 'Kick 1.wav' });
    expect(state.assets.get(snare.id)?.relPath).toBe('Snare.wav');
  });

  test('reset gives the initial record back', () => {
    expect(reduce(scanned(asset()), { type: 'reset' })).toEqual(initialState());
  });
});

describe('what the choices leave', () => {
  const kept = asset({ fileName: 'Vox v2.wav', group: 'vocals' });
  const older = asset({ fileName: 'Vox.wav', group: 'vocals' });
  const silent = asset({ fileName: 'Silence.wav', stats: { peak: 0, silent: true } });
  const cut = asset({ fileName: 'Short.wav', issues: [{ code: 'truncated', message: 'short', severity: 'warning', measured: true }] });
  const text = asset({ fileName: 'notes.txt', kind: 'unknown', container: 'unknown', audio: null });
  const left = asset({ fileName: 'Gtr L.wav', group: 'guitars' });
  const right = asset({ fileName: 'Gtr R.wav', group: 'guitars' });
  const base = () =>
    run(scanned(kept, older, silent, cut, text, left, right), {
      type: 'reviewLoaded',
      review: review({
        groups: [copyGroup('g1', [older.id, kept.id], kept.id, 'medium')],
        pairs: [{ left: left.id, right: right.id, name: 'Gtr', confidence: 'high', reason: 'named L and R' }],
      }),
    });

  test.each([
    ['no choices: silent left out, undecided group keeps both, sure pair joined', {}, [silent.id], 4, 1],
    ['the group keeps one', { g1: { keep: 'one', keeper: kept.id } }, [older.id, silent.id], 3, 0],
    ['a keeper that is no member is no choice', { g1: { keep: 'one', keeper: text.id } }, [silent.id], 4, 1],
    ['the silent file kept by the user', { [`file:${silent.id}`]: { keep: 'file', include: true } }, [], 5, 1],
    ['a member brought back stays', { g1: { keep: 'one', keeper: kept.id }, [`file:${older.id}`]: { keep: 'file', include: true } }, [silent.id], 4, 0],
    ['the pair kept apart', { [`pair:${left.id}`]: { keep: 'pair', join: false } }, [silent.id], 5, 1],
    ['one half removed: no pair', { [`file:${right.id}`]: { keep: 'file', include: false } }, [silent.id, right.id], 4, 1],
  ] as const)('%s', (_what, clean, aside, tracks, waiting) => {
    const state = reduce(base(), { type: 'cleanChanged', clean });
    expect([...setAsideIds(filesOf(state), state.review, state.clean)].sort()).toEqual([...aside].sort());
    expect(trackCount(state)).toBe(tracks);
    expect(waitingGroups(state.review, state.clean)).toHaveLength(waiting);
  });

  test('files to check count each file once, above info, without dismissed findings', () => {
    const withHash = asset({ audioHash: 'h1' });
    const other = asset();
    const state = run(scanned(withHash, other), {
      type: 'reviewLoaded',
      review: review({ findings: [finding(withHash.id, 'warning'), finding(withHash.id, 'critical', 'dc'), finding(other.id, 'info'), finding(other.id, 'warning', 'rate')] }),
    });
    expect(filesToCheck(state)).toBe(2);
    const dismissed = reduce(state, { type: 'cleanChanged', clean: { [`dismiss:${other.id}:rate`]: { keep: 'dismiss' } } });
    expect(filesToCheck(dismissed)).toBe(1);
    const byHash = reduce(state, { type: 'cleanChanged', clean: { 'dismiss:h1:clipping': { keep: 'dismiss' }, 'dismiss:h1:dc': { keep: 'dismiss' } } });
    expect(filesToCheck(byHash)).toBe(1);
  });

  test('pruning keeps group ids that still exist and the keyed choices', () => {
    const clean = {
      g1: { keep: 'all' },
      gone: { keep: 'all' },
      'file:x': { keep: 'file', include: false },
      'dismiss:h:c': { keep: 'dismiss' },
      'pair:y': { keep: 'pair', join: true },
    } as const;
    expect(Object.keys(prunedClean(clean, review({ groups: [copyGroup('g1', ['a', 'b'], 'a')] })))).toEqual(['g1', 'file:x', 'dismiss:h:c', 'pair:y']);
  });
});

describe('drops', () => {
  test.each([
    ['one folder on Home', ['/m/Song'], 'home', { kind: 'source', path: '/m/Song', stay: false }],
    ['one WAV on Home goes to prepare_source', ['/m/Kick.wav'], 'home', { kind: 'source', path: '/m/Kick.wav', stay: false }],
    ['two WAVs are a set of files', ['/m/Kick.wav', '/m/Snare.WAV'], 'scan', { kind: 'files', paths: ['/m/Kick.wav', '/m/Snare.WAV'], stay: false }],
    ['audio and MIDI together', ['/m/Kick.wav', '/m/Keys.mid'], 'home', { kind: 'files', paths: ['/m/Kick.wav', '/m/Keys.mid'], stay: false }],
    ['two folders go to Batch', ['/m/A', '/m/B'], 'home', { kind: 'batch', paths: ['/m/A', '/m/B'] }],
    ['one folder on Batch', ['/m/A'], 'batch', { kind: 'batch', paths: ['/m/A'] }],
    ['one WAV on Batch', ['/m/Kick.wav'], 'batch', { kind: 'files', paths: ['/m/Kick.wav'], stay: false }],
    ['anything on Samples', ['/m/A', '/m/B'], 'samples', { kind: 'samples', path: '/m/A' }],
    ['a folder on Cutdowns', ['/m/A'], 'cutdowns', { kind: 'source', path: '/m/A', stay: true }],
    ['one WAV on Cutdowns', ['/m/Kick.wav'], 'cutdowns', { kind: 'files', paths: ['/m/Kick.wav'], stay: true }],
    ['nothing', [], 'home', { kind: 'none' }],
  ] as const)('%s', (_what, paths, screen, route) => {
    expect(routeDrop(paths, screen)).toEqual(route);
  });
});

describe('watching drops on the page', () => {
  const fileDrag = (type: string, types: string[] = ['Files']) => Object.assign(new Event(type, { cancelable: true }), { dataTransfer: { types } });
  const watched = (inWindow: boolean) => {
    const host = new EventTarget() as EventTarget & DropHost;
    const heard: string[] = [];
    const taker = {
      setDragOver: (on: boolean) => heard.push(`over ${on}`),
      drop: (paths: readonly string[]) => heard.push(`drop ${paths.join(' ')}`),
      dropWithoutPaths: () => heard.push('no paths'),
    };
    const stop = watchFileDrops(host, taker, inWindow);
    return { host, heard, stop };
  };

  test.each([
    ['the desktop window takes the paths it hands over', true, ['over true', 'over false', 'drop /m/Song /m/Kick.wav']],
    ['a served page says a drop carries none', false, ['over true', 'no paths']],
  ] as const)('%s', (_what, inWindow, expected) => {
    const { host, heard } = watched(inWindow);
    host.dispatchEvent(fileDrag('dragenter'));
    const drop = fileDrag('drop');
    host.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(true);
    if (inWindow) host.__vornDrop?.(['/m/Song', '/m/Kick.wav']);
    expect(heard).toEqual(expected);
  });

  test('a drag of something other than files is left to the page, and stopping lets the window go', () => {
    const { host, heard, stop } = watched(false);
    const text = fileDrag('drop', ['text/plain']);
    host.dispatchEvent(fileDrag('dragenter', ['text/plain']));
    host.dispatchEvent(text);
    expect(text.defaultPrevented).toBe(false);
    expect(heard).toEqual([]);
    stop();
    expect(host.__vornDrop).toBeUndefined();
    host.dispatchEvent(fileDrag('drop'));
    expect(heard).toEqual([]);
  });
});

describe('the notice for what a source left out', () => {
  test.each([
    [[], false, null],
    [[['a.exe', 'not allowed']], false, '1 item in the zip were left out for safety.'],
    [[['a', 'x'], ['b', 'y']], false, '2 items in the zip were left out for safety.'],
    [[['a.txt', 'not audio']], true, '1 of the files were left out (a.txt: not audio).'],
    [[['a', '1'], ['b', '2'], ['c', '3'], ['d', '4']], true, '4 of the files were left out (a: 1; b: 2; c: 3…).'],
  ] as const)('%j', (skipped, fromFiles, text) => {
    expect(skippedText(skipped, fromFiles)).toBe(text);
  });
});
