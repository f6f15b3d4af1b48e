import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { deliverOperations, type BuildJob } from '../src/bridge/deliver_api';
import { demoBridge } from '../src/bridge/demo';
import { statusLeftText } from '../src/app/status_text';
import type { Lane } from '../src/features/session/arrange';
import { PageModel } from '../src/app/model';
import {
  answerIsCurrent,
  bounceInTurn,
  bounceShare,
  bouncingText,
  buildRequest,
  chosenVideo,
  dawRuns,
  defaultBuildProfile,
  factsLine,
  matchingProfile,
  nextAsk,
  nextStepText,
  openedRoutes,
  previewLine,
  readBuildProfile,
  resultHeadline,
  shortPath,
  stoppedLateText,
  templateOffer,
  undoOrder,
  type AskCounter,
  type BuildPlan,
  type DawId,
  type RequestInputs,
} from '../src/features/session/deliver';
import { asset } from './fixtures';

function lane(name: string, partner: string | null = null): Lane {
  const file = asset({ fileName: `${name}.wav` });
  return { id: file.id, asset: file, partner: partner ? asset({ id: partner }) : null, group: 'drums', name, instrument: null, edited: false };
}

function inputs(changes: Partial<RequestInputs> = {}): RequestInputs {
  return {
    sessionName: '  Song  ',
    folderName: 'Song Stems',
    destination: '/music',
    settings: defaultBuildProfile(),
    lanes: [lane('Kick'), lane('Gtr', 'right1')],
    setAside: ['gone1'],
    video: null,
    confirmed: { tempo: null, key: null, genre: null, mood: null },
    style: { names: {}, colours: {} },
    branding: null,
    ...changes,
  };
}

describe('the bounce request', () => {
  test('tracks in lane order, a pair with its partner, the name trimmed', () => {
    const request = buildRequest(inputs());
    expect(request?.projectName).toBe('Song');
    expect(request?.tracks.map((track) => [track.name, track.pairWith])).toEqual([
      ['Kick', undefined],
      ['Gtr', 'right1'],
    ]);
    expect(request && 'pairWith' in request.tracks[0]!).toBe(false);
    expect(request?.setAside).toEqual(['gone1']);
  });

  test.each([
    { what: 'no destination', changes: { destination: null } },
    { what: 'no tracks', changes: { lanes: [] } },
  ])('none with $what', ({ changes }) => {
    expect(buildRequest(inputs(changes))).toBeNull();
  });

  test('an empty session name takes the folder name', () => {
    expect(buildRequest(inputs({ sessionName: '   ' }))?.projectName).toBe('Song Stems');
  });

  test.each([
    { what: 'no style and empty branding are left out', style: { names: {}, colours: {} }, branding: { name: '', footer: '  ' }, keys: [] },
    { what: 'a style and a branded report go along', style: { names: { drums: 'Kit' }, colours: {} }, branding: { name: 'Studio A' }, keys: ['style', 'branding'] },
  ])('$what', ({ style, branding, keys }) => {
    const request = buildRequest(inputs({ style, branding }))!;
    expect(['style', 'branding'].filter((key) => key in request)).toEqual(keys);
  });
});

describe('several DAWs', () => {
  test('the chosen DAW first, then the ticked ones in ticking order, only the first with the template', () => {
    const request = buildRequest(inputs({ settings: { ...defaultBuildProfile(), daw: 'logic', template: '/t/mine.rpp' } }))!;
    const runs = dawRuns(request, ['proTools', 'reaper']);
    expect(runs.map((run) => [run.daw, run.request.projectName, run.request.profile.template])).toEqual([
      ['logic', 'Song - Logic Pro', '/t/mine.rpp'],
      ['proTools', 'Song - Pro Tools', null],
      ['reaper', 'Song - REAPER', null],
    ]);
  });

  test('one DAW keeps its name and template', () => {
    const request = buildRequest(inputs())!;
    expect(dawRuns(request, [])).toEqual([{ daw: 'logic', request }]);
  });

  // A Stop pressed while the first DAW's run wrote its session (its last check passed) or before a run began.
  test.each<[string, number | null, string[], string[] | null, string | null]>([
    ['no Stop builds every DAW', null, ['logic', 'proTools', 'reaper'], null, null],
    ['a Stop too late for the first run starts no other', 0, ['logic'], ['proTools', 'reaper'], 'Stopped too late: 1 session made (Logic Pro) and Pro Tools, REAPER weren’t started. Undo bounce removes what was made.'],
    ['a Stop too late for the second keeps both', 1, ['logic', 'proTools'], ['reaper'], 'Stopped too late: 2 sessions made (Logic Pro, Pro Tools) and REAPER wasn’t started. Undo bounce removes what was made.'],
    ['a Stop too late for the last one has nothing left to start', 2, ['logic', 'proTools', 'reaper'], [], 'Stopped too late: 3 sessions made (Logic Pro, Pro Tools, REAPER). Undo bounce removes what was made.'],
  ])('%s', async (_name, stopDuring, built, left, note) => {
    const request = buildRequest(inputs())!;
    const runs = dawRuns(request, ['proTools', 'reaper']);
    let stopped = false;
    const started: string[] = [];
    const bounced = await bounceInTurn(
      runs,
      async (run) => {
        started.push(run.daw);
        if (started.length - 1 === stopDuring) stopped = true;
        return `/out/${run.daw}`;
      },
      () => stopped,
    );
    expect(started).toEqual(built);
    expect(bounced.results.map((result) => result.outcome)).toEqual(built.map((daw) => `/out/${daw}`));
    expect(bounced.failed).toBe(false);
    expect(bounced.stoppedLate).toEqual(left);
    expect(left && stoppedLateText(built as DawId[], left as DawId[])).toBe(note);
  });

  test('a run that fails or is stopped in time ends the bounce with the sessions before it', async () => {
    const request = buildRequest(inputs())!;
    const runs = dawRuns(request, ['proTools', 'reaper']);
    const bounced = await bounceInTurn(runs, async (run, made) => (run.daw === 'proTools' ? (expect(made).toHaveLength(1), undefined) : 'made'), () => false);
    expect(bounced).toEqual({ results: [{ daw: 'logic', outcome: 'made' }], failed: true, stoppedLate: null });
  });

  test('a single DAW stopped too late says its session was made', () => {
    expect(stoppedLateText(['logic'], [])).toBe('Stopped too late: the session was made. Undo bounce removes what was made.');
  });

  test('undo removes the others first, then the first folder', () => {
    expect(undoOrder(['/a', '/b', '/c'])).toEqual(['/b', '/c', '/a']);
    expect(undoOrder(['/a'])).toEqual(['/a']);
  });
});

describe('planning answers', () => {
  test('an old answer never replaces a newer one, in whatever order they arrive', () => {
    let counter: AskCounter = { sent: 0 };
    const first = nextAsk(counter);
    counter = first.counter;
    const second = nextAsk(counter);
    counter = second.counter;
    expect(answerIsCurrent(counter, second.ticket)).toBe(true);
    expect(answerIsCurrent(counter, first.ticket)).toBe(false);
  });
});

describe('settings and profiles', () => {
  test.each([
    { stored: null, expected: defaultBuildProfile() },
    { stored: { daw: 'cakewalk', format: 'i32', sampleRate: -1, numberFiles: 'yes' }, expected: defaultBuildProfile() },
    { stored: { daw: 'reaper', format: 'f32', sampleRate: 96000, numberFiles: false, template: '/t.rpp' }, expected: { daw: 'reaper', format: 'f32', sampleRate: 96000, numberFiles: false, template: '/t.rpp' } },
  ])('stored $stored reads as $expected.daw', ({ stored, expected }) => {
    expect(readBuildProfile(stored)).toEqual(expected);
  });

  test('a saved profile matches when only a missing template and a missing AAF differ from null and false', () => {
    const saved = { id: 'p1', name: 'Logic 24', profile: { daw: 'logic', sampleRate: null, format: 'i24', numberFiles: true } };
    expect(matchingProfile([saved], { ...defaultBuildProfile(), template: null, aaf: false })).toBe(saved);
    expect(matchingProfile([saved], { ...defaultBuildProfile(), format: 'i16' })).toBeNull();
  });
});

describe('the picture', () => {
  const older = asset({ kind: 'video', modifiedUnix: 100 });
  const newer = asset({ kind: 'video', modifiedUnix: 200 });
  test.each([
    { choice: { kind: 'auto' as const }, expected: newer.id },
    { choice: { kind: 'none' as const }, expected: null },
    { choice: { kind: 'file' as const, id: older.id }, expected: older.id },
  ])('$choice.kind', ({ choice, expected }) => {
    expect(chosenVideo([older, newer], choice)).toBe(expected);
  });
});

// What a planned track carries beside its name and action.
const written = { channels: 2, sourceRate: 48000, frames: 480000, positionSecs: 0, bytes: 1024, hash: null, joined: false, verified: false };

function plan(changes: Partial<BuildPlan> = {}): BuildPlan {
  return {
    folderName: 'Song - Logic Pro',
    outDir: '/out/Song - Logic Pro',
    daw: 'logic',
    session: 'fcpxml',
    sampleRate: 48000,
    format: 'i24',
    items: [
      { assetId: 'a', name: 'Kick', group: 'drums', file: 'Audio/01 Kick.wav', sourceRel: 'Kick.wav', lengthSecs: 10, action: { type: 'copy' }, ...written },
      { assetId: 'b', name: 'Bass', group: 'bass', file: 'Audio/02 Bass.wav', sourceRel: 'Bass.wav', lengthSecs: 10, action: { type: 'convert', changes: '44.1 kHz → 48 kHz' }, ...written },
    ],
    midi: [],
    copies: 1,
    conversions: 1,
    totalBytes: 2048,
    video: null,
    sessionFile: null,
    aafFile: null,
    notes: [],
    spaceShort: false,
    template: null,
    tempo: null,
    tempoConfirmed: false,
    key: null,
    keyConfirmed: false,
    genre: null,
    mood: null,
    mixSource: null,
    style: { names: {}, colours: {} },
    ...changes,
  };
}

describe('plan texts', () => {
  test.each([
    { changes: {}, expected: '2 tracks · 1 copied exactly · 1 converted · 2.0 KB' },
    {
      changes: {
        midi: [{ assetId: 'm', name: 'Keys', group: 'keys' as const, file: 'MIDI/Keys.mid', sourceRel: 'Keys.mid', noteCount: 3, bytes: 120, lengthBeats: 16, tempoBpm: null }],
        video: { assetId: 'v', sourceRel: 'Picture.mov', file: 'Video/Picture.mov', bytes: 4096, durationSecs: 10, hasAudio: false },
        sessionFile: 'Song.fcpxml',
        aafFile: 'Song.aaf',
      },
      expected: '2 tracks · 1 MIDI file · 1 copied exactly · 1 converted · 2.0 KB · picture · Song.fcpxml + Song.aaf',
    },
  ])('preview $expected', ({ changes, expected }) => {
    expect(previewLine(plan(changes))).toBe(expected);
  });

  test.each([
    { facts: {}, expected: 'Tempo not found · key not found. Confirm them on Check to be sure.' },
    { facts: { tempo: 120, tempoConfirmed: true, key: { tonic: 'A', mode: 'minor' as const }, keyConfirmed: false }, expected: "120 BPM (you confirmed it) · A minor (Vorn's estimate, a guess). Confirm them on Check to be sure." },
    { facts: { tempo: 92.5, tempoConfirmed: true, key: { tonic: 'C', mode: 'major' as const }, keyConfirmed: true }, expected: '92.5 BPM (you confirmed it) · C major (you confirmed it).' },
  ])('facts $expected', ({ facts, expected }) => {
    expect(factsLine(plan(facts))).toBe(expected);
  });

  test.each([
    { path: null, expected: '…' },
    { path: '/short/path', expected: '/short/path' },
    { path: `/${'x'.repeat(60)}`, expected: `…${'x'.repeat(50)}` },
  ])('short path of $path', ({ path, expected }) => {
    expect(shortPath(path)).toBe(expected);
  });

  test.each([
    { daw: 'flStudio' as const, session: false, expected: 'The report explains how to bring the numbered stems into FL Studio in two steps.' },
    { daw: 'other' as const, session: false, expected: 'The report explains how to bring the numbered stems into your DAW in two steps.' },
    { daw: 'reaper' as const, session: true, expected: 'Open the session file in REAPER. The report lists every track and check.' },
    { daw: 'bitwig' as const, session: false, expected: 'Open the folder in Bitwig Studio. The report lists every track and check.' },
  ])('next step for $daw', ({ daw, session, expected }) => {
    expect(nextStepText(daw, session)).toBe(expected);
  });

  test('Logic explains why it takes no template', () => {
    expect(templateOffer('logic')).toBe("Templates work for Pro Tools, REAPER, Ableton Live, Bitwig, Studio One and Cubase. Logic's session format is closed, so Vorn can't add to a Logic template.");
    expect(templateOffer('other')).toBe('Templates work for Pro Tools, REAPER, Ableton Live, Bitwig, Studio One and Cubase.');
  });

  test.each([
    { daw: 'reaper' as const, aaf: false, expected: ['REAPER .rpp', 'Dragged out of Vorn'] },
    { daw: 'other' as const, aaf: true, expected: ['Stems folder', 'AAF', 'Dragged out of Vorn'] },
    { daw: 'proTools' as const, aaf: true, expected: ['AAF (File › Open Session)', 'Built in Pro Tools by Vorn', 'AAF (Import Session Data)', 'Dragged out of Vorn'] },
  ])('routes for $daw', ({ daw, aaf, expected }) => {
    expect(openedRoutes(daw, aaf)).toEqual(expected);
  });
});

describe('bounce progress and result', () => {
  const bouncing = { kind: 'bouncing' as const, daw: null, done: 0, total: 8, file: null, finishing: false };
  test.each([
    { phase: bouncing, picture: false, text: 'Starting…', share: 4 },
    { phase: { ...bouncing, daw: 'reaper' as const, done: 4, file: 'Kick.wav' }, picture: false, text: 'REAPER: Written 4 of 8: Kick.wav', share: 50 },
    { phase: { ...bouncing, finishing: true }, picture: true, text: 'Copying the picture and writing the session…', share: 100 },
  ])('$text', ({ phase, picture, text, share }) => {
    expect(bouncingText(phase, picture)).toBe(text);
    expect(bounceShare(phase)).toBe(share);
  });

  test('the result says whether every file was checked', () => {
    const outcome = { outDir: '/o', files: 2, bytes: 2048, verified: 2, sessionPath: null, reportPath: '/o/r.html', reportPdfPath: '/o/r.pdf' };
    expect(resultHeadline([{ outcome }])).toEqual({
      title: 'Session ready',
      line: '2 tracks, 2.0 KB, in a new folder. Every file was checked after writing. Nothing in your original folder was changed.',
    });
    expect(resultHeadline([{ outcome: { ...outcome, verified: 1 } }, { outcome }]).title).toBe('2 sessions ready');
    expect(resultHeadline([{ outcome: { ...outcome, verified: 1 } }]).line).not.toContain('checked');
  });
});

describe('the status bar while bouncing', () => {
  test.each([
    { bouncing: true, expected: 'Song · 0 files · Bouncing…' },
    { bouncing: false, expected: 'Song · 0 files · Ready' },
  ])('bouncing $bouncing', ({ bouncing, expected }) => {
    const model = new PageModel({ bridge: demoBridge(), store: { getItem: () => null, setItem: () => undefined, removeItem: () => undefined } });
    model.dispatch({ type: 'scanStarted', source: { root: '/music/Song', fromZip: null, skipped: [] }, keepAssets: false, stay: false });
    model.dispatch({ type: 'scanFinished', summary: { root: '/music/Song', files: 0, audio: 0, video: 0, midi: 0, archives: 0, unknown: 0, skipped: 0, reused: 0, cancelled: false } });
    model.setBouncing(bouncing);
    expect(statusLeftText(model.snapshot)).toBe(expected);
  });
});

describe('a Stop sent to the program', () => {
  // The bridge keeps the window's handler it first met, so one handler hears every case.
  const posted: { cmd: string; args: Record<string, unknown> }[] = [];
  const handler = {
    postMessage: (message: { cmd: string; args: Record<string, unknown> }) => {
      posted.push(message);
      return Promise.resolve({ ok: true, value: null });
    },
  };
  beforeAll(() => vi.stubGlobal('window', { webkit: { messageHandlers: { vorn: handler } }, location: { href: 'vorn://page/' } }));
  afterAll(() => vi.unstubAllGlobals());

  // The program stops every job of the build family when no kind is named, so a Stop that names none also ends
  // the unrelated jobs running beside it.
  test.each(['build', 'zip', 'proTools', 'proToolsTest', 'stems', 'convert', 'organise'] as const)('names the %s job it stops', async (job: BuildJob) => {
    posted.length = 0;
    await deliverOperations().cancelBuild(job);
    expect(posted).toEqual([{ cmd: 'cancel_build', args: { job } }]);
  });
});
