import { describe, expect, test } from 'vitest';
import { Channel } from '../src/bridge/bridge';
import { demoFixOperations } from '../src/bridge/demo_fix';
import type { CheckedReport, FixEvent, FixPlan, FixRunResult, FixStep, RuleResult } from '../src/bridge/fix_api';
import { KEYS, type KeyValueStore } from '../src/app/settings';
import {
  BUSY_PLANNING,
  BUSY_UNDOING,
  BUSY_WRITING,
  canWrite,
  confirmedTrack,
  failureLine,
  fixReducer,
  initialFixState,
  leftOutLine,
  manualLine,
  offsetMinutes,
  panelShown,
  planHeadline,
  planTail,
  resultHeadline,
  resultLine,
  runBusyText,
  stepGroups,
  undoNote,
  type FixAction,
  type FixPanelState,
} from '../src/features/delivery/make_it_pass';

const REPORT: CheckedReport = { root: '/music/Night Drive', passed: false, spec: { name: 'Library A', revision: 3 } };

function plan(changes: Partial<FixPlan> = {}): FixPlan {
  return {
    root: REPORT.root,
    outDir: '/music/Night Drive (fixed)',
    folderName: 'Night Drive (fixed)',
    specName: 'Library A',
    specRevision: 3,
    files: [],
    steps: [{ kind: 'convert', rule: 'sampleRate', file: 'Mix.wav', what: 'Converted to 48 kHz' }],
    manual: [],
    coming: [],
    extras: [],
    leftOut: [],
    unchanged: 0,
    ...changes,
  };
}

function failure(found: string): RuleResult {
  return {
    rule: 'truePeak',
    outcome: 'fail',
    subject: 'Mix.wav',
    track: null,
    expected: 'at most −1.0 dBTP',
    found,
    evidence: '',
    measured: true,
    severity: 'mustPass',
    fix: '',
    spans: [],
  };
}

function result(changes: Partial<FixRunResult> = {}): FixRunResult {
  return { outDir: '/music/Night Drive (fixed)', report: REPORT, stillFailing: [], written: 1, receipt: null, bext: 0, ...changes };
}

function run(actions: FixAction[], start: FixPanelState = initialFixState({})): FixPanelState {
  return actions.reduce(fixReducer, start);
}

const withPreview: FixAction[] = [{ type: 'open' }, { type: 'planned', plan: plan() }];

describe('the panel state', () => {
  test.each<[string, FixAction, boolean]>([
    ['a composer typed', { type: 'text', field: 'composers', text: 'Ann 50%' }, true],
    ['a tempo typed', { type: 'text', field: 'bpm', text: '120' }, true],
    ['the rights owner typed', { type: 'text', field: 'owner', text: 'Nightline' }, true],
    ['grouped stems ticked', { type: 'groupedStems', on: true }, true],
    ['another folder chosen', { type: 'destination', path: '/out' }, true],
    ['a new report', { type: 'newReport' }, true],
    ['only spaces in a composer field', { type: 'text', field: 'composers', text: '   ' }, false],
    ['a space after the key', { type: 'text', field: 'key', text: ' ' }, false],
  ])('%s: the preview dropped %s', (_name, action, dropped) => {
    const state = run([...withPreview, action]);
    expect(state.plan === null).toBe(dropped);
  });

  test('a blank composer or publisher is left out of the tags, the tempo and key trimmed or null', () => {
    const state = run([
      { type: 'text', field: 'composers', text: 'Ann 50% (PRS); Bo 50%' },
      { type: 'text', field: 'publishers', text: 'Pub 100%' },
      { type: 'text', field: 'publishers', text: '  ' },
      { type: 'text', field: 'bpm', text: ' 128 ' },
      { type: 'text', field: 'key', text: '' },
      { type: 'text', field: 'contact', text: 'sync@example.com' },
    ]);
    expect(state.options.tags).toEqual({ composers: 'Ann 50% (PRS); Bo 50%' });
    expect(state.options.bpm).toBe('128');
    expect(state.options.key).toBeNull();
    expect(state.options.rights).toEqual({ owner: '', year: '', contact: 'sync@example.com', extra: '' });
    expect(state.texts.publishers).toBe('  ');
  });

  test('the confirmed track details stay in the options through every edit', () => {
    const state = run([{ type: 'text', field: 'composers', text: 'Ann' }, { type: 'groupedStems', on: true }], initialFixState({ title: 'Night Drive' }));
    expect(state.options.track).toEqual({ title: 'Night Drive' });
  });

  test.each<[string, FixAction[], Partial<FixPanelState>]>([
    ['a failed plan keeps the form', [{ type: 'open' }, { type: 'busy', text: 'x' }, { type: 'failed', error: 'No.' }], { open: true, plan: null, busy: null, error: 'No.' }],
    ['a failed write keeps the preview', [...withPreview, { type: 'busy', text: 'x' }, { type: 'failed', error: 'No.' }], { open: true, plan: plan(), busy: null, error: 'No.' }],
    ['a write replaces the form and the preview', [...withPreview, { type: 'written', result: result() }], { open: false, plan: null, result: result(), note: null }],
    [
      'a failed undo keeps the result',
      [...withPreview, { type: 'written', result: result() }, { type: 'busy', text: 'x' }, { type: 'failed', error: 'No.' }],
      { result: result(), busy: null, error: 'No.' },
    ],
    [
      'an undo clears the result and leaves its note',
      [...withPreview, { type: 'written', result: result() }, { type: 'undone', answer: { removed: 3, folderKept: false, left: [] } }],
      { open: false, result: null, note: 'Removed the fixed copy (3 files). The original was never changed.' },
    ],
    [
      "a run's progress shows while it writes",
      [...withPreview, { type: 'busy', text: 'Writing the fixed copy' }, { type: 'progress', event: { type: 'file', done: 1, total: 4, name: 'Song.wav' } }],
      { busy: 'Writing Song.wav (2 of 4)' },
    ],
    [
      'a progress message after the run was answered leaves no busy line under the result',
      [...withPreview, { type: 'busy', text: 'x' }, { type: 'written', result: result() }, { type: 'progress', event: { type: 'checking' } }],
      { result: result(), busy: null },
    ],
    ['cancel closes the form and drops the preview', [...withPreview, { type: 'cancel' }], { open: false, plan: null }],
    ['a new report drops the error', [{ type: 'open' }, { type: 'failed', error: 'No.' }, { type: 'newReport' }], { open: true, error: null }],
  ])('%s', (_name, actions, expected) => {
    expect(run(actions)).toMatchObject(expected);
  });

  test.each<[string, FixAction[], boolean]>([
    ['a plan with steps', withPreview, true],
    ['a plan without steps', [{ type: 'open' }, { type: 'planned', plan: plan({ steps: [] }) }], false],
    ['a plan while busy', [...withPreview, { type: 'busy', text: 'Writing the fixed copy' }], false],
    ['no plan', [{ type: 'open' }], false],
  ])('%s can be written: %s', (_name, actions, writable) => {
    expect(canWrite(run(actions))).toBe(writable);
  });

  test.each<[string, boolean, boolean, boolean]>([
    ['a failed report', false, false, true],
    ['a passing report', true, false, false],
    ['a passing report with a fixed copy still made from it', true, true, true],
  ])('%s: shown %s', (_name, passed, made, shown) => {
    const state = made ? run([{ type: 'written', result: result() }]) : initialFixState({});
    expect(panelShown({ ...REPORT, passed }, state)).toBe(shown);
  });
});

describe('the words of a plan', () => {
  const step = (file: string, what: string): FixStep => ({ kind: 'tags', rule: null, file, what });

  test.each<[string, Partial<FixPlan>, string, string]>([
    ['one change', {}, '1 change in Night Drive (fixed)', ''],
    ['no steps', { steps: [] }, 'Nothing Vorn can fix here', ''],
    ['files copied as they are', { unchanged: 1 }, '1 change in Night Drive (fixed)', ' · 1 file copied as they are'],
    [
      'many changes, unchanged files and extras',
      { steps: Array.from({ length: 1200 }, () => step('a', 'x')), unchanged: 4, extras: ['a.txt', 'b.pdf'] },
      '1,200 changes in Night Drive (fixed)',
      ' · 4 files copied as they are · 2 other files copied',
    ],
    ['one extra', { extras: ['Notes.txt'] }, '1 change in Night Drive (fixed)', ' · 1 other file copied'],
  ])('%s', (_name, changes, headline, tail) => {
    expect(planHeadline(plan(changes))).toBe(headline);
    expect(planTail(plan(changes))).toBe(tail);
  });

  test('steps are grouped by file in the order each first appears, a step without a file under Every file', () => {
    const groups = stepGroups([step('b.wav', '1'), step('', '2'), step('a.wav', '3'), step('b.wav', '4'), step('', '5')]);
    expect(groups.map((group) => [group.file, group.steps.map((s) => s.what)])).toEqual([
      ['b.wav', ['1', '4']],
      ['Every file', ['2', '5']],
      ['a.wav', ['3']],
    ]);
  });

  test.each<[[string, string][], string | null]>([
    [[], null],
    [[['.DS_Store', 'system file']], 'Left out: .DS_Store (system file).'],
    [
      [
        ['a.tmp', 'temporary'],
        ['b.lnk', 'a link'],
      ],
      'Left out: a.tmp (temporary); b.lnk (a link).',
    ],
  ])('left out %j', (leftOut, line) => {
    expect(leftOutLine(leftOut)).toBe(line);
  });

  test('a file the plan carries as it is is told apart from one it leaves out', () => {
    const carried = { out: 'Stems/Keys.wav', source: { type: 'file' as const, rel: 'Stems/Keys.wav' }, convert: null, gainDb: null, tags: null, keep: true };
    const leftOut: [string, string][] = [
      ['notes.lnk', 'a link'],
      ['Stems/Keys.wav', "can't be read (the file is shorter than its header says)"],
    ];
    expect(leftOutLine(leftOut, [carried])).toBe("Left out: notes.lnk (a link). Copied as they are, for the sender to fix: Stems/Keys.wav (can't be read (the file is shorter than its header says)).");
    expect(leftOutLine([leftOut[1] as [string, string]], [carried])).toBe("Copied as they are, for the sender to fix: Stems/Keys.wav (can't be read (the file is shorter than its header says)).");
  });

  test('a manual fix reads subject, what and why', () => {
    expect(manualLine({ rule: null, subject: 'Mix.wav', what: 'Lower the peak', why: 'Vorn never limits a mix.' })).toBe('Mix.wav: Lower the peak. Vorn never limits a mix.');
  });
});

describe('a Stop', () => {
  const STOPPED = 'Stopped before finishing. Nothing was changed.';
  const preview: FixAction = { type: 'busy', text: BUSY_PLANNING, stop: 'preview' };
  const write: FixAction = { type: 'busy', text: BUSY_WRITING, stop: 'write' };
  const progress: FixAction = { type: 'progress', event: { type: 'file', done: 0, total: 3, name: 'Mix.wav' } };
  test.each<[string, FixAction[], Partial<FixPanelState>]>([
    ['of the preview is said as a note', [preview, { type: 'stop' }, { type: 'failed', error: STOPPED }], { busy: null, stoppable: null, error: null, note: 'Stopped: the preview wasn’t made.' }],
    ['of the write holds its line through late messages, then is a note', [...withPreview, write, progress, { type: 'stop' }, progress], { busy: 'Stopping', stopped: true }],
    ['of the write ends in a note', [...withPreview, write, { type: 'stop' }, { type: 'failed', error: STOPPED }], { busy: null, error: null, note: 'Stopped: no fixed copy was written, and the delivery wasn’t touched.' }],
    ['too late for the write keeps the fixed copy and says so', [...withPreview, write, { type: 'stop' }, { type: 'written', result: result() }], { result: result(), busy: null, note: 'Stopped too late: the fixed copy was made.' }],
    ['followed by another failure shows that failure', [write, { type: 'stop' }, { type: 'failed', error: 'The disk is full.' }], { busy: null, error: 'The disk is full.', note: null }],
    ['without one the program’s stop stays an error', [write, { type: 'failed', error: STOPPED }], { error: STOPPED, note: null }],
    ['is not offered for an undo', [{ type: 'busy', text: BUSY_UNDOING }, { type: 'stop' }], { busy: BUSY_UNDOING, stoppable: null, stopped: false }],
  ])('%s', (_name, actions, expected) => {
    expect(run(actions)).toMatchObject(expected);
  });

  test('is offered for the preview and the write, each its own', () => {
    expect(run([preview]).stoppable).toBe('preview');
    expect(run([...withPreview, write]).stoppable).toBe('write');
  });
});

describe('the words of a run and an undo', () => {
  test.each<[FixEvent, string]>([
    [{ type: 'file', done: 0, total: 3, name: 'Mix.wav' }, 'Writing Mix.wav (1 of 3)'],
    [{ type: 'file', done: 2, total: 3, name: 'Stem.wav' }, 'Writing Stem.wav (3 of 3)'],
    [{ type: 'checking' }, 'Re-checking the fixed copy against the same spec'],
    [{ type: 'receipt' }, 'Saving its receipt'],
  ])('%j', (event, text) => {
    expect(runBusyText(event)).toBe(text);
  });

  test.each<[string, Partial<FixRunResult>, string, string]>([
    [
      'a copy that passes',
      { written: 1 },
      'The fixed copy meets the spec',
      ' (re-checked against Library A, revision 3). 1 file in Night Drive (fixed). Its receipt, saved inside, records what Vorn fixed.',
    ],
    [
      'a copy with one thing left and loudness stamped',
      { stillFailing: [failure('−0.2 dBTP')], written: 12, bext: 1 },
      'The fixed copy still has 1 thing to fix',
      ' (re-checked against Library A, revision 3). 12 files in Night Drive (fixed); measured loudness in bext on 1 file. Its receipt, saved inside, records what Vorn fixed.',
    ],
    ['two things left', { stillFailing: [failure('a'), failure('b')], written: 2, bext: 2 }, 'The fixed copy still has 2 things to fix', ' (re-checked against Library A, revision 3). 2 files in Night Drive (fixed); measured loudness in bext on 2 files. Its receipt, saved inside, records what Vorn fixed.'],
  ])('%s', (_name, changes, headline, line) => {
    expect(resultHeadline(result(changes))).toBe(headline);
    expect(resultLine(result(changes))).toBe(line);
  });

  test.each<[string, string]>([
    ['−0.2 dBTP', 'Mix.wav: −0.2 dBTP (expected at most −1.0 dBTP)'],
    ['', 'Mix.wav: truePeak'],
  ])('a failure found as %j', (found, line) => {
    expect(failureLine(failure(found))).toBe(line);
  });

  test.each<[number, boolean, string]>([
    [1, false, 'Removed the fixed copy (1 file). The original was never changed.'],
    [0, true, 'Removed the fixed copy (0 files). The folder had other things in it, so it was kept. The original was never changed.'],
    [2048, false, 'Removed the fixed copy (2,048 files). The original was never changed.'],
  ])('undo of %i files, folder kept %s', (removed, folderKept, note) => {
    expect(undoNote({ removed, folderKept, left: [] })).toBe(note);
  });

  test.each<[number, number]>([
    [-120, 120],
    [0, 0],
    [330, -330],
  ])('a time zone offset of %i minutes behind UTC is %i minutes east', (behind, east) => {
    expect(offsetMinutes({ getTimezoneOffset: () => behind } as Date)).toBe(east);
  });
});

describe('the confirmed track details', () => {
  // The page's store holding `details` as the track-details map and `older` as the older confirmed-session map.
  const storeWith = (details: unknown, older: unknown = {}): KeyValueStore => {
    const map = new Map<string, string>([
      [KEYS.trackDetails, JSON.stringify(details)],
      [KEYS.confirmedSession, JSON.stringify(older)],
    ]);
    return { getItem: (key) => map.get(key) ?? null, setItem: (key, value) => void map.set(key, value), removeItem: (key) => void map.delete(key) };
  };
  test.each<[string, unknown, object]>([
    ['a confirmed record', { '/f': { draft: {}, confirmed: { title: 'Night Drive', bpm: '120' }, fromVorn: {} } }, { title: 'Night Drive', bpm: '120' }],
    ['only a draft', { '/f': { draft: { title: 'x' }, confirmed: null, fromVorn: {} } }, {}],
    ['another folder', { '/g': { draft: {}, confirmed: { title: 'x' }, fromVorn: {} } }, {}],
    ['unknown fields, the version type, blanks and non-texts', { '/f': { draft: {}, confirmed: { flavour: 'x', versionType: 'Full mix', mood: ' ', genre: 3, album: 'A' }, fromVorn: {} } }, { album: 'A' }],
    ['nothing stored', null, {}],
    ['a record the strip doesn’t take (no draft)', { '/f': { confirmed: { album: 'A' } } }, {}],
    ['lists and texts as the strip counts them', { '/f': { draft: {}, confirmed: { genre: 'Pop,  rock, pop', title: ' Night Drive ' }, fromVorn: {} } }, { title: 'Night Drive', genre: 'Pop, rock' }],
  ])('%s', (_name, stored, tags) => {
    expect(confirmedTrack(storeWith(stored), '/f')).toEqual(tags);
  });

  test('a genre confirmed on Check before track details existed is carried, as the strip says it is confirmed', () => {
    expect(confirmedTrack(storeWith({}, { '/f': { genre: 'Ambient', mood: 'Calm' } }), '/f')).toEqual({ genre: 'Ambient', mood: 'Calm' });
  });
});

describe('the demo', () => {
  test('a plan of the demo can be written, reporting every file and then the re-check', async () => {
    const demo = demoFixOperations();
    const options = initialFixState({}).options;
    const made = await demo.fixPlan(REPORT, null, options);
    expect(made.outDir).toBe('/music/Night Drive (fixed)');
    const events: FixEvent[] = [];
    const answer = await demo.fixRun(REPORT, null, options, made, 0, new Channel<FixEvent>((event) => events.push(event)));
    expect(events.map((event) => event.type).slice(-2)).toEqual(['checking', 'receipt']);
    expect(events.filter((event) => event.type === 'file').length).toBeGreaterThan(0);
    expect(answer.outDir).toBe(made.outDir);
  });
});
