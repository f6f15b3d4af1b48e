import { describe, expect, test, vi } from 'vitest';
import type { Bridge } from '../src/bridge/api';
import { demoDeliverOperations } from '../src/bridge/demo_deliver';
import { demoDeliveryOperations } from '../src/bridge/demo_delivery';
import { demoFixOperations } from '../src/bridge/demo_fix';
import { demoMetadataOperations } from '../src/bridge/demo_metadata';
import { demoBatchOperations } from '../src/bridge/demo_batch';
import { demoGivenOperations } from '../src/bridge/demo_given';
import { demoToolOperations } from '../src/bridge/demo_tools';
import { demoCutdownsOperations } from '../src/bridge/demo_cutdowns';
import { demoSamplesOperations } from '../src/bridge/demo_samples';
import { demoSettingsOperations } from '../src/bridge/demo_settings';
import { demoPlayerOperations } from '../src/bridge/demo';
import type { Channel } from '../src/bridge/bridge';
import { KEYS, loadSettings, withTerm, type KeyValueStore } from '../src/app/settings';
import type { PreparedSource, ScanEvent, ScanSummary, SessionReview, UpdateInfo } from '../src/records/types';
import type { Timers } from '../src/app/coalesce';
import { pageDragOutGuard } from '../src/common/drag_out';
import { DROP_NEEDS_WINDOW } from '../src/app/drop';
import { statusLeftText } from '../src/app/status_text';
import { stageText } from '../src/features/session/scan';
import { findingLists, rateMismatchIds } from '../src/features/session/check';
import { derived } from '../src/app/derive';
import { libraryEntryOf } from '../src/common/favourites';
import { PageModel, QUIET_END_MS, SAVE_DELAY_MS, SCAN_COALESCE_MS, SETTINGS_NOT_KEPT, keepError } from '../src/app/model';
import { planThenRun } from '../src/common/plan_then_run';
import type { ConvertPlan, ConvertRun } from '../src/features/tools/convert';
import { asset, copyGroup, review } from './fixtures';

// Timers that run only when the test moves the clock.
class ManualTimers implements Timers {
  now = 0;
  #next = 1;
  #queue: { id: number; at: number; run: () => void }[] = [];

  set(run: () => void, ms: number): unknown {
    const id = this.#next++;
    this.#queue.push({ id, at: this.now + ms, run });
    return id;
  }

  clear(handle: unknown): void {
    this.#queue = this.#queue.filter((entry) => entry.id !== handle);
  }

  async advance(ms: number): Promise<void> {
    const target = this.now + ms;
    for (;;) {
      await settle();
      const due = this.#queue.filter((entry) => entry.at <= target).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      this.clear(due.id);
      this.now = due.at;
      due.run();
    }
    this.now = target;
    await settle();
  }
}

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

function memoryStore(entries: Record<string, string> = {}): KeyValueStore {
  const map = new Map(Object.entries(entries));
  return { getItem: (key) => map.get(key) ?? null, setItem: (key, value) => void map.set(key, value), removeItem: (key) => void map.delete(key) };
}

function notFound(name: string): Promise<never> {
  return Promise.reject(`Command ${name} not found`);
}

function summaryOf(root: string, events: readonly ScanEvent[], cancelled = false): ScanSummary {
  const files = events.filter((event) => event.type === 'asset').length;
  return { root, files, audio: files, video: 0, midi: 0, archives: 0, unknown: 0, skipped: 0, reused: 0, cancelled };
}

interface Scripted {
  prepared?: (path: string) => Promise<PreparedSource>;
  scan?: (root: string, channel: Channel<ScanEvent>) => Promise<ScanSummary>;
  review?: (root: string) => Promise<SessionReview>;
  stored?: { decisions?: Record<string, never>; clean?: Record<string, never> } | null;
  save?: () => Promise<null>;
}

// A bridge whose answers the test gives; it records every call with its arguments.
function fakeBridge(script: Scripted = {}) {
  const calls: [string, unknown[]][] = [];
  const record =
    <T>(name: string, answer: (...args: never[]) => Promise<T>) =>
    (...args: unknown[]): Promise<T> => {
      calls.push([name, args]);
      return answer(...(args as never[]));
    };
  const bridge: Bridge = {
    isDemo: false,
    canDragOut: true,
    prepareSource: record('prepare_source', (path: string) => (script.prepared ? script.prepared(path) : Promise.resolve({ root: path, fromZip: null, skipped: [] }))),
    prepareFiles: record('prepare_files', () => Promise.resolve({ root: '/imports/set', fromZip: null, skipped: [['a.txt', 'not audio']] })),
    sampleProject: record('sample_project', () => Promise.resolve('/sample')),
    scanFolder: record('scan_folder', (root: string, _terms: never, channel: Channel<ScanEvent>) =>
      script.scan ? script.scan(root, channel) : scanSending([])(root, channel),
    ),
    cancelScan: record('cancel_scan', () => Promise.resolve(null)),
    reviewSession: record('review_session', (root: string) => (script.review ? script.review(root) : Promise.resolve(review()))),
    sessionMix: record('session_mix', () => notFound('session_mix')),
    loadProject: record('load_project', () => Promise.resolve((script.stored ?? null) as never)),
    saveProject: record('save_project', () => (script.save ? script.save() : Promise.resolve(null))),
    touchProject: record('touch_project', () => Promise.resolve(null)),
    listProjects: record('list_projects', () => Promise.resolve([])),
    forgetProject: record('forget_project', () => Promise.resolve(null)),
    openedFile: record('opened_file', () => Promise.resolve(null)),
    checkForUpdate: record('check_for_update', () => notFound('check_for_update')),
    installUpdate: record('install_update', () => notFound('install_update')),
    updateCancel: record('update_cancel', () => Promise.resolve(null)),
    crashStatus: record('crash_status', () => notFound('crash_status')),
    crashSend: record('crash_send', () => Promise.resolve(1)),
    crashDismiss: record('crash_dismiss', () => Promise.resolve(null)),
    crashReportsSet: record('crash_reports_set', () => Promise.resolve(null)),
    reportProblem: record('report_problem', () => Promise.resolve(null)),
    openUrl: record('open_url', () => Promise.resolve(null)),
    favouritesList: record('favourites_list', () => Promise.resolve([])),
    favouriteSet: record('favourite_set', () => notFound('favourite_set')),
    dragOut: record('start_drag', () => Promise.resolve()),
    pickFolder: record('pickFolder', () => Promise.resolve(null)),
    pickArchive: record('pickArchive', () => Promise.resolve(null)),
    pickAudioFiles: record('pickAudioFiles', () => Promise.resolve([])),
    ...demoDeliverOperations(),
    ...demoToolOperations(),
    ...demoDeliveryOperations(),
    ...demoMetadataOperations(),
    ...demoGivenOperations(),
    ...demoBatchOperations(),
    ...demoPlayerOperations(),
    ...demoFixOperations(),
    ...demoCutdownsOperations(),
    ...demoSamplesOperations(
      () => false,
      () => undefined,
    ),
    ...demoSettingsOperations(),
  };
  const named = (name: string) => calls.filter(([called]) => called === name).map(([, args]) => args);
  return { bridge, calls, named };
}

// A scan that sends `events` and then answers, the end-of-scan message first.
function scanSending(events: ScanEvent[]) {
  return (root: string, channel: Channel<ScanEvent>) => {
    for (const event of events) channel.deliver(event);
    channel.deliver({ type: 'stage', stage: 'done' });
    return Promise.resolve(summaryOf(root, events));
  };
}

function setup(script: Scripted = {}, store = memoryStore()) {
  const fake = fakeBridge(script);
  const timers = new ManualTimers();
  const model = new PageModel({ bridge: fake.bridge, store, timers });
  return { ...fake, model, timers };
}

const kick = asset({ fileName: 'Kick.wav', group: 'drums' });
const bass = asset({ fileName: 'Bass DI.wav', group: 'bass' });
const vox = asset({ fileName: 'Lead Vox.wav', group: 'vocals' });

describe('opening a folder', () => {
  test('prepares, loads the stored choices, scans with the naming terms and runs the after-scan steps', async () => {
    const store = memoryStore({ [KEYS.settings]: JSON.stringify({ terms: [{ term: 'Gtr', group: 'guitars', instrument: null }] }) });
    const { model, named } = setup(
      {
        scan: scanSending([{ type: 'stage', stage: 'reading' }, ...[kick, bass, vox].map((a): ScanEvent => ({ type: 'asset', asset: a }))]),
        stored: { decisions: { [kick.id]: { group: 'drums', name: 'Kick', order: 0 } as never } },
        review: () => Promise.resolve(review({ groups: [copyGroup('g1', [bass.id, vox.id], bass.id)] })),
      },
      store,
    );
    expect(await model.openSource('/music/Song')).toBe(true);
    await settle();
    const page = model.snapshot.page;
    expect(named('prepare_source')).toEqual([['/music/Song']]);
    expect(named('load_project')).toEqual([['/music/Song']]);
    expect(named('scan_folder')[0]?.slice(0, 2)).toEqual(['/music/Song', [{ term: 'Gtr', group: 'guitars', instrument: null }]]);
    expect(page).toMatchObject({ screen: 'scan', scanning: false, stage: 'done' });
    expect(page.arrival).toEqual([kick.id, bass.id, vox.id]);
    expect(page.decisions).toEqual({ [kick.id]: { group: 'drums', name: 'Kick', order: 0 } });
    expect(named('touch_project')).toEqual([['/music/Song', 3, 3]]);
    expect(page.review?.groups).toHaveLength(1);
    expect(page.error).toBeNull();
    expect(model.snapshot.frame.preparing).toBe(false);
  });

  test('a source the program refuses shows its sentence and changes nothing else', async () => {
    const { model, named } = setup({ prepared: () => notFound('prepare_source') });
    expect(await model.openSource('/music/Song')).toBe(false);
    expect(model.snapshot.page).toMatchObject({ screen: 'home', source: null, error: 'Command prepare_source not found' });
    expect(named('scan_folder')).toHaveLength(0);
    expect(model.snapshot.frame.preparing).toBe(false);
  });

  test('while a zip unpacks the status says so, and another open is refused with a word, not silently', async () => {
    let unpacked: (source: PreparedSource) => void = () => undefined;
    const { model, named } = setup({ prepared: () => new Promise<PreparedSource>((resolve) => (unpacked = resolve)) });
    const opening = model.openSource('/clients/Client Stems.ZIP');
    await settle();
    expect(statusLeftText(model.snapshot, true)).toBe('Unpacking Client Stems.ZIP…');
    expect(await model.openSource('/music/Other')).toBe(false);
    expect(model.snapshot.page.notice).toBe('Vorn is still opening Client Stems.ZIP; try again when it’s done.');
    expect(named('prepare_source')).toEqual([['/clients/Client Stems.ZIP']]);
    unpacked({ root: '/imports/Client Stems', fromZip: 'Client Stems.ZIP', skipped: [] });
    expect(await opening).toBe(true);
    expect(model.snapshot.frame.opening).toBeNull();
    expect(statusLeftText(model.snapshot, true)).toBe('Client Stems.ZIP · 0 files · Ready');
  });

  test.each([
    ['a folder', '/music/Song', 'Opening Song…'],
    ['one picked file', ['/music/Kick.wav'], 'Opening Kick.wav…'],
    ['several picked files', ['/music/Kick.wav', '/music/Snare.wav'], 'Opening 2 files…'],
  ] as const)('the status names %s while it is prepared', async (_what, target, expected) => {
    const { model, bridge } = setup();
    bridge.prepareFiles = () => new Promise<PreparedSource>(() => undefined);
    bridge.prepareSource = () => new Promise<PreparedSource>(() => undefined);
    void model.openSource(target);
    await settle();
    expect(statusLeftText(model.snapshot, true)).toBe(expected);
  });

  test('a cancelled picker sends nothing', async () => {
    const { model, calls } = setup();
    expect(await model.pickAndOpen(() => model.bridge.pickFolder())).toBe(false);
    expect(calls.map(([name]) => name)).toEqual(['pickFolder']);
    expect(model.snapshot.page.screen).toBe('home');
  });

  test('a set of files reports what was left out', async () => {
    const { model, named } = setup();
    await model.openSource(['/a.wav', '/a.txt']);
    expect(named('prepare_files')).toEqual([[['/a.wav', '/a.txt']]]);
    expect(model.snapshot.page.notice).toBe('1 of the files were left out (a.txt: not audio).');
  });

  test('a second open while one is being prepared is ignored', async () => {
    let release: (source: PreparedSource) => void = () => undefined;
    const { model, named } = setup({ prepared: () => new Promise((resolve) => (release = resolve)) });
    const first = model.openSource('/music/A');
    expect(await model.openSource('/music/B')).toBe(false);
    release({ root: '/music/A', fromZip: null, skipped: [] });
    await first;
    expect(named('prepare_source')).toEqual([['/music/A']]);
  });

  test('a failed comparison gives an empty review and says so', async () => {
    const { model } = setup({ scan: scanSending([{ type: 'asset', asset: kick }]), review: () => notFound('review_session') });
    await model.openSource('/music/Song');
    await settle();
    expect(model.snapshot.page.review).toEqual({ groups: [], findings: [], pairs: [], session: { tempo: null, key: null, sampleRate: null, warnings: [] } });
    expect(model.snapshot.page.error).toBe("Vorn couldn't compare the files: Command review_session not found");
  });

  test('a failed scan shows its sentence and goes back Home when nothing arrived', async () => {
    const { model, named } = setup({ scan: () => Promise.reject('That folder or file can\'t be found. It may have been moved or the drive disconnected.') });
    await model.openSource('/music/Gone');
    expect(model.snapshot.page).toMatchObject({ screen: 'home', scanning: false, stage: null, error: "That folder or file can't be found. It may have been moved or the drive disconnected." });
    expect(named('touch_project')).toHaveLength(0);
  });

  // The program runs one scan at a time: a folder opened while another page or the Samples screen scans is
  // refused before a file is read, and the page must not trade the open folder for an empty one.
  test.each([
    ['with no folder open, nothing is left open', null, '/music/Other', null, 'home'],
    ['another folder leaves the open one as it was', '/music/Song', '/music/Other', '/music/Song', 'home'],
    ['a rescan leaves the scan as it was', '/music/Song', '/music/Song', '/music/Song', 'scan'],
  ] as const)('a scan refused before it reads a file: %s', async (_what, first, second, openAfter, screen) => {
    const refusal = 'A scan is already running. Stop it or wait for it to finish.';
    let scans = 0;
    const { model, named } = setup({
      scan: (root, channel) => {
        scans += 1;
        return first !== null && scans === 1 ? scanSending([{ type: 'asset', asset: kick }])(root, channel) : Promise.reject(refusal);
      },
    });
    if (first !== null) {
      await model.openSource(first);
      await settle();
      model.changeDecisions({ [kick.id]: { group: 'drums', name: 'Big Kick', order: 0 } });
    }
    model.goTo(screen);
    await model.openSource(second);
    await settle();
    const page = model.snapshot.page;
    expect(page.source?.root ?? null).toBe(openAfter);
    expect(page).toMatchObject({ screen, scanning: false, error: refusal });
    if (first === null) return;
    expect(page.arrival).toEqual([kick.id]);
    expect(page.decisions[kick.id]?.name).toBe('Big Kick');
    expect(page.review).not.toBeNull();
    expect(stageText(page)).toBe('Every file has been read.');
    expect(model.snapshot.frame.canUndo).toBe(true);
    expect(named('review_session')).toHaveLength(1);
  });

  // Prepare's Send stems waits for the scan of the folder it picked; the next folder opened for another job must
  // open on Scan, not in Send stems.
  test.each([
    ['finished', 'done', 'deliver', 'scan'],
    ['stopped', 'stopped', 'scan', 'scan'],
    ['refused', 'refused', 'home', 'scan'],
  ] as const)('a Send stems scan %s: where it and the next folder open', async (_what, ending, first, next) => {
    let scans = 0;
    const { model } = setup({
      scan: (root, channel) => {
        scans += 1;
        if (scans === 1 && ending === 'refused') return Promise.reject('A scan is already running. Stop it or wait for it to finish.');
        const events: ScanEvent[] = [{ type: 'asset', asset: kick }];
        if (scans > 1 || ending === 'done') return scanSending(events)(root, channel);
        for (const event of events) channel.deliver(event);
        channel.deliver({ type: 'stage', stage: 'done' });
        return Promise.resolve(summaryOf(root, events, true));
      },
    });
    model.waitForSendStems(true);
    await model.openSource('/music/Stems');
    await settle();
    expect(model.snapshot.page.screen).toBe(first);
    expect(model.snapshot.frame.sendStemsWaiting).toBe(false);
    await model.openSource('/music/Other');
    await settle();
    expect(model.snapshot.page.screen).toBe(next);
  });

  // The tour resets the page at its start and end. A scan left running would go on unseen, its folder gone from the
  // page, and refuse the next folder opened.
  test.each([
    ['while a scan runs stops it', true, 1],
    ['after the scan answered sends no stop', false, 0],
  ] as const)('a reset %s', async (_what, running, stops) => {
    const { model, named } = setup({
      scan: (root, channel) => (running ? new Promise<ScanSummary>(() => undefined) : scanSending([{ type: 'asset', asset: kick }])(root, channel)),
    });
    void model.openSource('/music/Song');
    await settle();
    expect(model.snapshot.page.scanning).toBe(running);
    model.reset();
    model.reset();
    expect(named('cancel_scan')).toHaveLength(stops);
    expect(model.snapshot.page).toMatchObject({ source: null, scanning: false });
  });

  test('a stopped scan keeps its files and skips the after-scan steps', async () => {
    const { model, named } = setup({
      scan: (root, channel) => {
        channel.deliver({ type: 'asset', asset: kick });
        channel.deliver({ type: 'stage', stage: 'done' });
        return Promise.resolve(summaryOf(root, [], true));
      },
    });
    await model.openSource('/music/Song');
    await settle();
    expect(model.snapshot.page.arrival).toEqual([kick.id]);
    expect(named('touch_project')).toHaveLength(0);
    expect(named('review_session')).toHaveLength(0);
  });
});

describe('scan messages', () => {
  test('a burst of 1,000 messages within one interval changes the state once', async () => {
    let channel: Channel<ScanEvent> | null = null;
    let answer: (summary: ScanSummary) => void = () => undefined;
    const { model, timers } = setup({
      scan: (_root, onEvent) => {
        channel = onEvent;
        return new Promise((resolve) => (answer = resolve));
      },
    });
    const opened = model.openSource('/music/Big');
    await settle();
    const dispatch = vi.spyOn(model, 'dispatch');
    const files = Array.from({ length: 1000 }, (_, n) => asset({ fileName: `Take ${n}.wav` }));
    for (const file of files) channel!.deliver({ type: 'asset', asset: file });
    await timers.advance(SCAN_COALESCE_MS - 1);
    expect(dispatch).not.toHaveBeenCalled();
    await timers.advance(1);
    const batches = dispatch.mock.calls.filter(([action]) => action.type === 'scanEvents');
    expect(batches).toHaveLength(1);
    expect(model.snapshot.page.arrival).toHaveLength(1000);
    channel!.deliver({ type: 'stage', stage: 'done' });
    answer({ ...summaryOf('/music/Big', []), files: 1000 });
    await opened;
  });

  test('messages that arrive after the answer still land before the scan is finished', async () => {
    let channel: Channel<ScanEvent> | null = null;
    const { model } = setup({
      scan: (root, onEvent) => {
        channel = onEvent;
        onEvent.deliver({ type: 'asset', asset: kick });
        return Promise.resolve(summaryOf(root, [{ type: 'asset', asset: kick }, { type: 'asset', asset: bass }]));
      },
    });
    const opened = model.openSource('/music/Song');
    await settle();
    expect(model.snapshot.page.scanning).toBe(true);
    channel!.deliver({ type: 'asset', asset: bass });
    channel!.deliver({ type: 'stage', stage: 'done' });
    await opened;
    expect(model.snapshot.page.arrival).toEqual([kick.id, bass.id]);
    expect(model.snapshot.page.scanning).toBe(false);
  });

  // The program counts the files read every tenth file, so the first ones (all of a small folder) are read before
  // any count comes.
  test.each([
    { what: 'reading begun, no count yet', events: [{ type: 'stage', stage: 'reading' }, { type: 'asset', asset: kick }], expected: 'Song · 1 file · Reading files…' },
    { what: 'a count', events: [{ type: 'stage', stage: 'reading' }, { type: 'progress', done: 10, total: 25 }], expected: 'Song · 0 files · Reading files · 10 of 25' },
    { what: 'still walking', events: [{ type: 'found', count: 50 }], expected: 'Song · 0 files · Finding files · 50 found' },
  ] as { what: string; events: ScanEvent[]; expected: string }[])('the status bar while a scan runs: $what', async ({ events, expected }) => {
    let channel: Channel<ScanEvent> | null = null;
    const { model, timers } = setup({ scan: (_root, onEvent) => ((channel = onEvent), new Promise<ScanSummary>(() => undefined)) });
    void model.openSource('/music/Song');
    await settle();
    for (const event of events) channel!.deliver(event);
    await timers.advance(SCAN_COALESCE_MS);
    expect(statusLeftText(model.snapshot, true)).toBe(expected);
  });
});

test('without its end-of-scan message, a scan ends once its late messages have been quiet', async () => {
  let channel: Channel<ScanEvent> | null = null;
  const { model, timers } = setup({
    scan: (root, onEvent) => {
      channel = onEvent;
      return Promise.resolve(summaryOf(root, [{ type: 'asset', asset: kick }, { type: 'asset', asset: bass }]));
    },
  });
  const opened = model.openSource('/music/Song');
  await settle();
  await timers.advance(QUIET_END_MS - 1);
  channel!.deliver({ type: 'asset', asset: kick });
  await timers.advance(QUIET_END_MS - 1);
  channel!.deliver({ type: 'asset', asset: bass });
  await timers.advance(QUIET_END_MS);
  expect(model.snapshot.page.scanning).toBe(true);
  await timers.advance(QUIET_END_MS);
  await opened;
  expect(model.snapshot.page.scanning).toBe(false);
  expect(model.snapshot.page.arrival).toEqual([kick.id, bass.id]);
});

describe('keeping the choices', () => {
  async function opened(script: Scripted = {}) {
    const context = setup({ scan: scanSending([kick, bass].map((a): ScanEvent => ({ type: 'asset', asset: a }))), ...script });
    await context.model.openSource('/music/Song');
    await settle();
    return context;
  }

  test('changes are saved once, 400 ms after the last one', async () => {
    const { model, timers, named } = await opened();
    model.changeDecisions({ [kick.id]: { group: 'bass', name: 'Kick', order: 0 } });
    await timers.advance(SAVE_DELAY_MS - 100);
    model.changeClean({ [`file:${bass.id}`]: { keep: 'file', include: false } });
    await timers.advance(SAVE_DELAY_MS - 1);
    expect(named('save_project')).toHaveLength(0);
    await timers.advance(1);
    expect(named('save_project')).toEqual([
      [{ version: 1, root: '/music/Song', decisions: { [kick.id]: { group: 'bass', name: 'Kick', order: 0 } }, clean: { [`file:${bass.id}`]: { keep: 'file', include: false } } }],
    ]);
  });

  test('a failed save keeps the choices and says why', async () => {
    const { model, timers } = await opened({ save: () => Promise.reject("Couldn't save your changes: disk full") });
    model.changeDecisions({ [kick.id]: { group: 'bass', name: 'Kick', order: 0 } });
    await timers.advance(SAVE_DELAY_MS);
    expect(model.snapshot.page.error).toBe("Your changes couldn't be saved: Couldn't save your changes: disk full");
    expect(model.snapshot.page.decisions[kick.id]?.group).toBe('bass');
  });

  test('undo and redo walk the changes and are saved too', async () => {
    const { model, timers, named } = await opened();
    model.changeDecisions({ [kick.id]: { group: 'bass', name: 'Kick', order: 0 } });
    model.changeDecisions({ [kick.id]: { group: 'fx', name: 'Kick', order: 0 } });
    expect(model.undo()).toBe(true);
    expect(model.snapshot.page.decisions[kick.id]?.group).toBe('bass');
    expect(model.undo()).toBe(true);
    expect(model.snapshot.page.decisions).toEqual({});
    expect(model.undo()).toBe(false);
    expect(model.redo()).toBe(true);
    expect(model.snapshot.page.decisions[kick.id]?.group).toBe('bass');
    expect(model.snapshot.frame).toMatchObject({ canUndo: true, canRedo: true });
    await timers.advance(SAVE_DELAY_MS);
    expect(named('save_project')).toHaveLength(1);
  });

  test('opening the same folder again keeps the arrangement and the undo history, and drops vanished files', async () => {
    let events: ScanEvent[] = [kick, bass].map((a) => ({ type: 'asset', asset: a }));
    const context = setup({ scan: (root, channel) => scanSending(events)(root, channel) });
    const { model, timers, named } = context;
    await model.openSource('/music/Song');
    await settle();
    model.changeDecisions({ [kick.id]: { group: 'drums', name: 'Kick', order: 0 }, [bass.id]: { group: 'bass', name: 'Bass', order: 0 } });
    await timers.advance(SAVE_DELAY_MS);
    events = [{ type: 'asset', asset: kick }];
    await model.openSource('/music/Song');
    await settle();
    expect(named('load_project')).toHaveLength(1);
    expect(model.snapshot.page.arrival).toEqual([kick.id]);
    expect(model.snapshot.page.decisions).toEqual({ [kick.id]: { group: 'drums', name: 'Kick', order: 0 } });
    await timers.advance(SAVE_DELAY_MS);
    const saves = named('save_project');
    expect(saves).toHaveLength(2);
    expect((saves[1]![0] as { decisions: object }).decisions).toEqual({ [kick.id]: { group: 'drums', name: 'Kick', order: 0 } });
    expect(model.snapshot.frame.canUndo).toBe(true);
  });

  test('another folder starts a new history', async () => {
    const { model } = await opened();
    model.changeDecisions({ [kick.id]: { group: 'bass', name: 'Kick', order: 0 } });
    await model.openSource('/music/Other');
    expect(model.snapshot.frame.canUndo).toBe(false);
    expect(model.snapshot.page.decisions).toEqual({});
  });
});

describe('settings the store can’t keep', () => {
  // A store with room for a few kilobytes, as a full page store is: a larger value is refused as the browser does.
  function smallStore(room: number): KeyValueStore & { saved: () => string | null } {
    const map = new Map<string, string>();
    return {
      saved: () => map.get(KEYS.settings) ?? null,
      getItem: (key) => map.get(key) ?? null,
      setItem: (key, value) => {
        if (value.length > room) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        map.set(key, value);
      },
      removeItem: (key) => void map.delete(key),
    };
  }

  test('a refused save says so once, keeps the settings for the run, and says so again after one that went through', () => {
    const store = smallStore(4096);
    const { model } = setup({}, store);
    const withDestination = (destination: string) => model.updateSettings((settings) => ({ ...settings, destination }));
    withDestination('x'.repeat(5000));
    expect(model.snapshot.page.notice).toBe(SETTINGS_NOT_KEPT);
    expect(model.snapshot.settings.destination).toBe('x'.repeat(5000));
    expect(store.saved()).toBeNull();
    model.dispatch({ type: 'notice', message: null });
    withDestination('y'.repeat(5000));
    expect(model.snapshot.page.notice).toBeNull();
    withDestination('/music/out');
    expect(model.snapshot.page.notice).toBeNull();
    expect(JSON.parse(store.saved() ?? '{}').destination).toBe('/music/out');
    withDestination('z'.repeat(5000));
    expect(model.snapshot.page.notice).toBe(SETTINGS_NOT_KEPT);
  });
});

describe('two pages over one store', () => {
  test('a setting one page saved is kept when the other saves another, and the other shows it', () => {
    const store = memoryStore();
    const first = setup({}, store).model;
    const second = setup({}, store).model;
    first.updateSettings((settings) => ({ ...settings, terms: withTerm(settings.terms, 'Gtr Amp Z', 'guitars', null) }));
    second.updateSettings((settings) => ({ ...settings, theme: 'light' }));
    const kept = loadSettings(store);
    expect(kept.theme).toBe('light');
    expect(kept.terms.map((term) => term.term)).toContain('Gtr Amp Z');
    expect(second.snapshot.settings.terms.map((term) => term.term)).toContain('Gtr Amp Z');
    first.settingsSavedElsewhere();
    expect(first.snapshot.settings.theme).toBe('light');
  });
});

describe('navigation', () => {
  test('Prepare a folder: the Prepare screen with no source, else the last workflow step', async () => {
    const { model } = setup({ scan: scanSending([{ type: 'asset', asset: kick }]) });
    model.navigate('prepare');
    expect(model.snapshot.page.screen).toBe('prepare');
    await model.openSource('/music/Song');
    await settle();
    model.goTo('check');
    model.navigate('home');
    model.navigate('prepare');
    expect(model.snapshot.page.screen).toBe('check');
  });

  test('Deliver is left for Scan when there are no tracks', async () => {
    const text = asset({ kind: 'unknown', container: 'unknown', audio: null });
    const { model } = setup({ scan: scanSending([{ type: 'asset', asset: text }]) });
    await model.openSource('/music/Notes');
    await settle();
    model.goTo('deliver');
    model.navigate('home');
    model.navigate('prepare');
    expect(model.snapshot.page.screen).toBe('scan');
  });

  test("Check's convert offer opens Convert with the flagged files and the session's rate", async () => {
    const { model } = setup({ scan: scanSending([{ type: 'asset', asset: kick }]) });
    await model.openSource('/music/Song');
    await settle();
    expect(model.snapshot.frame.convertPreset).toBeNull();
    model.openConvert({ sampleRate: 48000, format: null, only: ['a', 'b'] });
    expect(model.snapshot.page.screen).toBe('convert');
    expect(model.snapshot.frame.convertPreset).toEqual({ sampleRate: 48000, format: null, only: ['a', 'b'] });
  });

  // A conversion is kept for its folder so that it shows again on coming back; files sent from another screen are a
  // conversion of their own, and don't open on the last one's result. One still running stays.
  test("Check's convert offer opens the form, not a finished conversion's result", () => {
    const { model } = setup({});
    const kept = (run: ConvertRun) => {
      const flow = planThenRun<ConvertPlan, ConvertRun>({ kind: 'idle' }, { delayMs: 0 });
      flow.reset(run);
      return flow;
    };
    model.keep.convert.set('/music/Done', kept({ kind: 'done', result: { outDir: '/music/Done (48 kHz)', files: 2, converted: 2, assets: [] } }));
    model.keep.convert.set('/music/Running', kept({ kind: 'running', done: 1, total: 4, name: 'Kick.wav' }));
    model.openConvert({ sampleRate: 48000, format: null, only: [] });
    expect(model.keep.convert.has('/music/Done')).toBe(false);
    expect(model.keep.convert.get('/music/Running')?.state.run.kind).toBe('running');
  });

  test.each([
    ['a workflow screen with a source open', true, 'clean', 'clean'],
    ['a workflow screen with no source', false, 'clean', 'home'],
    ['another screen', false, 'batch', 'batch'],
  ] as const)("Settings' Done from %s", async (_what, withSource, from, back) => {
    const { model } = setup({ scan: scanSending([{ type: 'asset', asset: kick }]) });
    if (withSource) {
      await model.openSource('/music/Song');
      await settle();
    }
    model.goTo(from);
    model.navigate('settings');
    expect(model.snapshot.page.screen).toBe('settings');
    model.leaveSettings();
    expect(model.snapshot.page.screen).toBe(back);
  });
});

describe('the frame', () => {
  test('a folder sent for review opens Metadata, and leaving Metadata forgets it', () => {
    const { model } = setup();
    model.reviewTrackDetails('/music/Song');
    expect(model.snapshot.page.screen).toBe('metadata');
    expect(model.snapshot.frame.reviewFolder).toBe('/music/Song');
    model.goTo('metadata');
    expect(model.snapshot.frame.reviewFolder).toBe('/music/Song');
    model.goTo('home');
    expect(model.snapshot.frame.reviewFolder).toBeNull();
  });

  test('a file given on the command line opens Check a spec; null changes nothing', async () => {
    const { model, bridge } = setup();
    await model.askOpenedFile();
    expect(model.snapshot.page.screen).toBe('home');
    bridge.openedFile = () => Promise.resolve('/specs/Show.vornspec');
    await model.askOpenedFile();
    expect(model.snapshot.page.screen).toBe('given');
    expect(model.takeOpenedFile()).toBe('/specs/Show.vornspec');
    expect(model.takeOpenedFile()).toBeNull();
  });

  test('the problem report carries the screen and the errors shown', () => {
    const { model, named } = setup();
    model.showError('First');
    model.showError('First');
    model.showError(null);
    model.showError('First');
    model.showError('Second');
    void model.reportProblem();
    expect(named('report_problem')).toEqual([['Screen: home\nError: First\nError: Second']]);
  });

  test('a report the mail app refused is not offered for reporting again; the next error is', async () => {
    const { model, bridge } = setup();
    const refused = "Couldn't open your mail app. Email support@vorn.audio and we'll help.";
    bridge.reportProblem = () => Promise.reject(refused);
    model.showError('The scan stopped.');
    expect(model.canReportShownError()).toBe(true);
    expect(await model.reportProblem()).toBe(false);
    expect(model.snapshot.page.error).toBe(refused);
    expect(model.canReportShownError()).toBe(false);
    model.showError('The bounce stopped.');
    expect(model.canReportShownError()).toBe(true);
    model.showError(null);
    expect(model.canReportShownError()).toBe(false);
  });

  test.each([
    [[], 'a', ['a']],
    [['a'], 'a', ['a']],
    [['a', 'b'], 'a', ['a', 'b', 'a']],
    [['1', '2', '3', '4', '5', '6', '7', '8'], '9', ['2', '3', '4', '5', '6', '7', '8', '9']],
  ])('keeping %j then %s', (kept, message, next) => {
    expect(keepError(kept, message)).toEqual(next);
  });

  test.each([
    [1, false, 0, 'Thanks: the crash report was sent.'],
    [0, true, 1, 'Thanks: it will be sent the next time Vorn is online.'],
    [0, false, 1, 'The report couldn’t be sent now, so Vorn kept it and will ask again the next time it starts.'],
  ])('a crash report sending %i (always %s) closes the prompt, leaves %i waiting and says so', async (sent, always, left, notice) => {
    const { model, bridge } = setup();
    const pending = { when: 1, app: '0.1.0', message: 'boom', where: 'scan.cpp:1', unexpectedExit: false };
    let stored = { pending: pending as typeof pending | null, count: 1, sendAutomatically: false };
    bridge.crashStatus = () => Promise.resolve(stored);
    bridge.crashSend = (_note, _screen, sendAlways) => {
      stored = { pending: left > 0 ? pending : null, count: left, sendAutomatically: sendAlways };
      return Promise.resolve(sent);
    };
    await model.askCrashStatus();
    expect(model.snapshot.frame.crash?.pending?.message).toBe('boom');
    await model.sendCrashReport('it broke', always);
    expect(model.snapshot.page.notice).toBe(notice);
    expect(model.snapshot.frame.crash).toEqual({ pending: null, count: left, sendAutomatically: always });
  });

  test.each([
    [0, false, 0],
    [2, false, 2],
    [1, true, null],
  ])('removing crash reports that leave %i (failing %s) gives %j as still waiting', async (left, fails, given) => {
    const { model, bridge } = setup();
    bridge.crashStatus = () => Promise.resolve({ pending: null, count: left, sendAutomatically: false });
    bridge.crashDismiss = () => (fails ? Promise.reject('Couldn’t find the app’s data folder: gone') : Promise.resolve(null));
    expect(await model.dismissCrashReport()).toBe(given);
    expect(model.snapshot.frame.crash?.count).toBe(left);
    expect(model.snapshot.frame.crashBusy).toBe(false);
  });

  test('an update check on demand that finds nothing newer says so; a failed one gives its sentence to the caller and no notice', async () => {
    const { model, bridge } = setup();
    const unreached = 'Vorn couldn’t reach vorn.audio. Try again later.';
    const nothingNewer = { current: '0.1.0 (build abc1234)', latest: null, notes: null, url: null, canInstall: false };
    // The program hears which check it is: only the one asked for fails when the site can't be reached.
    bridge.checkForUpdate = (onDemand) => (onDemand ? Promise.reject(unreached) : Promise.resolve(nothingNewer));
    expect(await model.checkForUpdate(true)).toBe(unreached);
    expect(model.snapshot.page.notice).toBeNull();
    expect(await model.checkForUpdate()).toBeNull();
    expect(model.snapshot.page.notice).toBeNull();
    bridge.checkForUpdate = () => Promise.resolve(nothingNewer);
    expect(await model.checkForUpdate(true)).toBeNull();
    expect(model.snapshot.page.notice).toBe('You have the latest version of Vorn Audio (0.1.0 (build abc1234)).');
  });

  test('the stars show what the program answered, and a refused star shows its sentence and keeps the list', async () => {
    const { model, bridge, named } = setup();
    const stored = { ...libraryEntryOf(kick, '/music/Song', 'Kick'), addedUnix: 5 };
    bridge.favouritesList = () => Promise.resolve([stored]);
    await model.loadFavourites();
    expect(model.snapshot.frame.favourites).toEqual([stored]);

    const entry = libraryEntryOf(bass, '/music/Song', 'Bass');
    await model.setFavourite(entry, true);
    expect(named('favourite_set')).toEqual([[entry, true]]);
    expect(model.snapshot.page.error).toBe('Command favourite_set not found');
    expect(model.snapshot.frame.favourites).toEqual([stored]);

    bridge.favouriteSet = (sent, on) => Promise.resolve(on ? [{ ...sent, addedUnix: 9 }, stored] : [stored]);
    await model.setFavourite(entry, true);
    expect(model.snapshot.frame.favourites.map((favourite) => favourite.absPath)).toEqual([bass.absPath, kick.absPath]);
  });

  test('a failed install brings the button back and shows the error', async () => {
    const { model } = setup();
    await model.installUpdate();
    expect(model.snapshot.frame.updating).toBe(false);
    expect(model.snapshot.page.error).toBe('Command install_update not found');
  });

  const offered = { current: '1.2.0', latest: '1.3.0', notes: null, url: 'https://vorn.audio/1.3.0', canInstall: true };
  test.each([
    ['the version it offered', offered, null, 'Vorn Audio 1.3.0 is installed. Vorn Audio closes now and opens again as the new version.'],
    ['no version known', null, null, 'The update is installed. Vorn Audio closes now and opens again as the new version.'],
    [
      'where to finish it when the installer only shows it',
      offered,
      'finishInInstaller',
      'Vorn Audio 1.3.0 is open in GNOME Software: finish the installation there. It takes effect when you restart Vorn Audio.',
    ],
  ] as const)('an install that went through leaves Updating…, hides the offer and names %s', async (_name, update, ended, notice) => {
    const { model, bridge, named } = setup();
    bridge.checkForUpdate = () => Promise.resolve(update as UpdateInfo);
    if (update) await model.checkForUpdate();
    bridge.installUpdate = () => Promise.resolve(ended);
    await model.installUpdate();
    expect(model.snapshot.frame.updating).toBe(false);
    expect(model.snapshot.frame.updateLater).toBe(true);
    expect(model.snapshot.page.error).toBeNull();
    expect(model.snapshot.page.notice).toBe(notice);
    // Nothing runs, so a Stop sends nothing.
    model.stopUpdate();
    expect(named('update_cancel')).toHaveLength(0);
  });

  test('an install tells how its download goes, and one stopped says so as a notice, not an error', async () => {
    const { model, bridge, named } = setup();
    let fail: (reason: unknown) => void = () => undefined;
    bridge.installUpdate = (onEvent) =>
      new Promise((_, reject) => {
        onEvent?.deliver({ done: 5, total: 10 });
        fail = reject;
      });
    const heard: unknown[] = [];
    const installing = model.installUpdate((progress) => heard.push(progress));
    expect(model.snapshot.frame.updating).toBe(true);
    expect(heard).toEqual([{ done: 5, total: 10 }]);
    model.stopUpdate();
    expect(named('update_cancel')).toHaveLength(1);
    fail('Stopped before finishing. Nothing was changed.');
    await installing;
    expect(model.snapshot.frame.updating).toBe(false);
    expect(model.snapshot.page.error).toBeNull();
    expect(model.snapshot.page.notice).toBe('Stopped: the update wasn’t installed, and nothing was changed.');

    // A Stop that came too late (the installer failed after the download was done) shows the failure as it is.
    bridge.installUpdate = () =>
      new Promise((_, reject) => {
        fail = reject;
      });
    const late = model.installUpdate();
    model.stopUpdate();
    fail('The installer ended with an error, so the update may not be installed.');
    await late;
    expect(model.snapshot.page.error).toBe('The installer ended with an error, so the update may not be installed.');

    // A Stop while nothing installs sends nothing, and the next failure is an error again.
    model.stopUpdate();
    expect(named('update_cancel')).toHaveLength(2);
    bridge.installUpdate = () => Promise.reject('Vorn couldn’t reach vorn.audio. Try again later.');
    await model.installUpdate();
    expect(model.snapshot.page.error).toBe('Vorn couldn’t reach vorn.audio. Try again later.');
  });
});

describe('a drop while a drag out of the window is under way', () => {
  test('is ignored until the drag ends, then opens as usual', async () => {
    const { model, named } = setup();
    const turn = pageDragOutGuard.raise();
    model.drop(['/music/Song']);
    await settle();
    expect(named('prepare_source')).toEqual([]);
    pageDragOutGuard.lower(turn);
    model.drop(['/music/Song']);
    await settle();
    expect(named('prepare_source')).toEqual([['/music/Song']]);
  });
});

describe('a drop that came without paths', () => {
  test('says drops need the window and opens nothing; during a drag out of the page it stays quiet', async () => {
    const { model, named } = setup();
    const turn = pageDragOutGuard.raise();
    try {
      model.setDragOver(true);
      model.dropWithoutPaths();
      expect(model.snapshot.frame.dragOver).toBe(false);
      expect(model.snapshot.page.notice).toBeNull();
    } finally {
      pageDragOutGuard.lower(turn);
    }
    model.dropWithoutPaths();
    await settle();
    expect(model.snapshot.page.notice).toBe(DROP_NEEDS_WINDOW);
    expect(named('prepare_source')).toEqual([]);
  });
});

describe('a drop on the Samples screen', () => {
  test('keeps the folder for the screen to scan, once, and opens nothing of the workflow', async () => {
    const { model, named } = setup();
    model.goTo('samples');
    model.drop(['/sounds/Kit', '/sounds/Other']);
    await settle();
    expect(model.snapshot.page.screen).toBe('samples');
    expect(named('prepare_source')).toEqual([]);
    expect(model.takeSamplesDrop()).toBe('/sounds/Kit');
    expect(model.takeSamplesDrop()).toBeNull();
  });
});

describe('a conversion of the open folder', () => {
  const keys = asset({ fileName: 'Keys.wav', group: 'keys', audio: { sampleRate: 44100 } });
  const convertedKeys = { ...keys, absPath: '/music/Song (48 kHz)/Keys.wav', sizeBytes: 1088, audio: { ...keys.audio!, sampleRate: 48000 } };
  const rateFinding = { assetId: keys.id, code: 'sample-rate', area: 'check' as const, severity: 'warning' as const, measured: true, message: 'Recorded at 44.1 kHz' };
  const offeredConversions = (model: PageModel) => {
    const page = model.snapshot.page;
    return rateMismatchIds(findingLists(derived(page).files, page.review, page.clean, new Set()).shown);
  };

  async function openedWithOneAt44k() {
    const reviews = [review({ findings: [rateFinding], session: { tempo: null, key: null, sampleRate: 48000, warnings: [] } }), review({ session: { tempo: null, key: null, sampleRate: 48000, warnings: [] } })];
    const fake = setup({
      scan: scanSending([kick, keys].map((a): ScanEvent => ({ type: 'asset', asset: a }))),
      review: () => Promise.resolve(reviews.shift() ?? review()),
    });
    await fake.model.openSource('/music/Song');
    await settle();
    expect(offeredConversions(fake.model)).toEqual([keys.id]);
    return fake;
  }

  test('the converted file takes its source’s place and Check offers the conversion no more', async () => {
    const { model, named } = await openedWithOneAt44k();
    const stranger = asset({ fileName: 'Elsewhere.wav' });
    await model.takeConverted('/music/Song', [convertedKeys, stranger]);
    const page = model.snapshot.page;
    expect(page.assets.get(keys.id)).toEqual(convertedKeys);
    expect(page.assets.get(kick.id)).toEqual(kick);
    expect(page.assets.has(stranger.id)).toBe(false);
    expect(page.arrival).toEqual([kick.id, keys.id]);
    expect(named('review_session')).toEqual([['/music/Song'], ['/music/Song']]);
    expect(offeredConversions(model)).toEqual([]);
  });

  test('a conversion of another folder, or one that converted nothing, changes nothing', async () => {
    const { model, named } = await openedWithOneAt44k();
    const before = model.snapshot.page;
    for (const [root, assets] of [
      ['/music/Other', [convertedKeys]],
      ['/music/Song', []],
    ] as const) {
      await model.takeConverted(root, assets);
      expect(model.snapshot.page).toBe(before);
    }
    expect(named('review_session')).toHaveLength(1);
  });
});
