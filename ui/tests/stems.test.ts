import { describe, expect, test } from 'vitest';
import type { Estimate } from '../src/features/session/check';
import {
  applyPreset,
  canSend,
  checkLines,
  initialChoices,
  keyFirstOption,
  previewHeader,
  readPictureLength,
  readPresets,
  readTempo,
  resultLine,
  runProgress,
  runStatusText,
  stemFileText,
  stemsProjectName,
  stemsRequest,
  tempoHint,
  tempoPlaceholder,
  toggleAlternate,
  undoQuestion,
  type StemPreset,
  type StemsChoices,
  type StemsHost,
  type StemsPlan,
  type StemsResult,
} from '../src/features/session/stems';

function host(changes: Partial<StemsHost> = {}): StemsHost {
  return {
    projectName: 'Song',
    destination: '/out',
    tracks: [{ assetId: 'k', name: 'Kick', group: 'drums' }],
    setAside: ['gone'],
    confirmed: { tempo: null, key: null, genre: null, mood: null },
    presets: [],
    trackTags: null,
    ...changes,
  };
}

function choices(changes: Partial<StemsChoices> = {}): StemsChoices {
  return { ...initialChoices(), ...changes };
}

function estimate<T>(value: T, confidence: Estimate<T>['confidence'] = 'medium'): Estimate<T> {
  return { value, confidence, source: 'from the sound', voters: 0, agree: 0 };
}

function plan(changes: Partial<StemsPlan> = {}): StemsPlan {
  return {
    folderName: 'Song Stems',
    outDir: '/out/Song Stems',
    mode: 'allChannels',
    stems: [{ assetId: 'k', name: 'Kick', sourceRel: 'Kick.wav', file: 'Song Kick.wav', leadSecs: 0, changes: null }],
    grouped: [],
    alternates: [],
    lengthSecs: 125.04,
    sampleRate: 48000,
    format: 'i24',
    tempo: null,
    tempoSource: null,
    key: null,
    keySource: null,
    genre: null,
    mood: null,
    totalBytes: 3 * 1024 * 1024,
    spaceShort: false,
    zip: false,
    notes: [],
    nullAgainst: null,
    picture: null,
    specFile: null,
    preset: null,
    tags: null,
    ...changes,
  };
}

function result(changes: Partial<StemsResult> = {}): StemsResult {
  return { outDir: '/out/Song Stems', files: 1, bytes: 2048, sheetPath: '/out/Song Stems/Info.pdf', zipPath: null, specPath: null, sums: [], nullTests: [], notes: [], ...changes };
}

const preset: StemPreset = {
  id: 'mix',
  name: 'Mix engineer',
  about: 'Every track, for a mixer.',
  mode: 'grouped',
  layout: [{ name: 'Drums', groups: ['drums', 'percussion'] }],
  writeStems: false,
  alternates: [{ name: 'Instrumental', groups: ['drums'], withoutLead: false, compareWith: null }],
  altNaming: '{project} {mix}',
  sampleRate: 96000,
  format: 'f32',
  keepReference: true,
  zip: false,
  spec: { name: 'Label delivery' },
  asksPicture: true,
};

describe('the tempo box', () => {
  test.each([
    ['120', { kind: 'ok', bpm: 120 }],
    ['120,5', { kind: 'ok', bpm: 120.5 }],
    [' 30 ', { kind: 'ok', bpm: 30 }],
    ['300', { kind: 'ok', bpm: 300 }],
    ['29.9', { kind: 'bad' }],
    ['300.1', { kind: 'bad' }],
    ['fast', { kind: 'bad' }],
    ['1e2', { kind: 'bad' }],
    ['', { kind: 'empty' }],
    ['   ', { kind: 'empty' }],
  ])('%j reads as %j', (text, expected) => {
    expect(readTempo(text)).toEqual(expected);
  });

  test.each([
    ['abc', 128, null, 'Between 30 and 300, please.'],
    ['', 128, estimate(121.26), 'You confirmed it on Check: used in every name.'],
    ['124', null, null, 'Yours: used in every name.'],
    ['', null, estimate(121.26, 'low'), "121.3 BPM (Vorn's estimate, a guess). Type to set your own."],
    ['', null, null, "Vorn couldn't tell. Type it to put it in the names."],
  ] as const)('hint for %j (confirmed %j)', (text, confirmed, guess, hint) => {
    expect(tempoHint(text, confirmed, guess)).toBe(hint);
  });

  test.each([
    [128, estimate(121.26), '128'],
    [null, estimate(121.26), '121.3'],
    [null, null, 'e.g. 124'],
  ] as const)('placeholder with confirmed %j', (confirmed, guess, text) => {
    expect(tempoPlaceholder(confirmed, guess)).toBe(text);
  });
});

describe('the picture length', () => {
  test.each([
    ['1:30', 90],
    ['2:05.5', 125.5],
    ['2:05,5', 125.5],
    ['95', 95],
    [' 12,25 ', 12.25],
    ['0', null],
    ['0:00', null],
    ['two minutes', null],
    ['1:', null],
    ['', null],
  ])('%j is %j seconds', (text, secs) => {
    expect(readPictureLength(text)).toBe(secs);
  });
});

describe('the request', () => {
  test('is only made once a destination is known', () => {
    expect(stemsRequest(choices(), host({ destination: null }))).toBeNull();
  });

  test('an empty tempo box falls back to the confirmed tempo, a bad one sends none, a typed one wins', () => {
    const confirmed = { tempo: 128, key: null, genre: null, mood: null };
    expect(stemsRequest(choices(), host({ confirmed }))?.tempo).toBe(128);
    expect(stemsRequest(choices({ tempoText: '400' }), host({ confirmed }))?.tempo).toBeNull();
    expect(stemsRequest(choices({ tempoText: '97,5' }), host({ confirmed }))?.tempo).toBe(97.5);
    // The estimate is never sent in place of a confirmed tempo.
    expect(stemsRequest(choices(), host())?.tempo).toBeNull();
  });

  test('the chosen key wins over the confirmed one', () => {
    const confirmed = { tempo: null, key: { tonic: 'A', mode: 'minor' as const }, genre: 'pop', mood: null };
    expect(stemsRequest(choices(), host({ confirmed }))).toMatchObject({ key: { tonic: 'A', mode: 'minor' }, genre: 'pop', mood: null });
    expect(stemsRequest(choices({ key: { tonic: 'C', mode: 'major' } }), host({ confirmed }))?.key).toEqual({ tonic: 'C', mode: 'major' });
  });

  test('every channel sends no alternates even when some were ticked', () => {
    const alternates = toggleAlternate([], 'Full Mix', true);
    expect(stemsRequest(choices({ mode: 'allChannels', alternates }), host())?.alternates).toEqual([]);
    expect(stemsRequest(choices({ mode: 'grouped', alternates }), host())?.alternates).toHaveLength(1);
  });

  test('the picture, the null target and the preset go by their wire names', () => {
    const request = stemsRequest(choices({ picture: { len: '1:30', tc: '01:00:00:00', fps: '25' }, nullAgainst: '', preset: 'mix' }), host({ presets: [preset] }));
    expect(request).toMatchObject({ picture: { lengthSecs: 90, startTimecode: '01:00:00:00', frameRate: '25' }, nullAgainst: null, preset: 'Mix engineer' });
    expect(stemsRequest(choices({ nullAgainst: 'k' }), host())).toMatchObject({ nullAgainst: 'k', picture: null, preset: null, spec: null });
  });

  test.each([
    ['Song.zip', 'Song'],
    ['Song.ZIP', 'Song'],
    ['Song', 'Song'],
    ['zip.Song', 'zip.Song'],
  ])('the project named from %j is %j', (folder, name) => {
    expect(stemsProjectName(folder)).toBe(name);
  });
});

describe('alternates and presets', () => {
  test('ticking replaces the entry of that name, unticking removes it', () => {
    let chosen = toggleAlternate([], 'No Lead Vocal', true);
    expect(chosen).toEqual([{ name: 'No Lead Vocal', groups: expect.arrayContaining(['vocals', 'other']), withoutLead: true, compareWith: null }]);
    chosen = [{ ...chosen[0]!, compareWith: 'k' }];
    chosen = toggleAlternate(chosen, 'No Lead Vocal', true);
    expect(chosen).toHaveLength(1);
    expect(chosen[0]?.compareWith).toBeNull();
    expect(toggleAlternate(chosen, 'No Lead Vocal', false)).toEqual([]);
    expect(toggleAlternate([], 'Underscore', true)[0]?.groups).toEqual(['bass', 'keys', 'guitars', 'synths', 'stringsBrass', 'fx', 'other']);
  });

  test('a preset copies its settings in and turns the picture on, keeping typed texts', () => {
    const typed = choices({ picture: { len: '2:00', tc: '', fps: '' }, notes: 'from me' });
    const applied = applyPreset(typed, preset);
    expect(applied).toMatchObject({ preset: 'mix', mode: 'grouped', writeStems: false, sampleRate: 96000, format: 'f32', keepReference: true, zip: false, notes: 'from me' });
    expect(applied.picture).toEqual({ len: '2:00', tc: '', fps: '' });
    expect(applyPreset(choices(), preset).picture).toEqual({ len: '', tc: '', fps: '' });
    // "Your own choices" keeps every setting and only drops the spec.
    expect(applyPreset(applied, null)).toEqual({ ...applied, preset: null, spec: null });
  });

  test('presets are read leniently and a failed or odd answer gives none', () => {
    expect(readPresets(null)).toEqual([]);
    expect(readPresets([{ name: 'no id' }])).toEqual([]);
    const [read] = readPresets([{ id: 'p', name: 'P', mode: 'grouped', layout: [{ name: 'Beat', groups: ['drums', 'bogus'] }], format: 'i99', sampleRate: null }]);
    expect(read).toMatchObject({ mode: 'grouped', layout: [{ name: 'Beat', groups: ['drums'] }], format: 'i24', sampleRate: null, spec: null, zip: true });
  });

  test.each([
    [{ tonic: 'D', mode: 'minor' as const }, null, 'Confirmed on Check: D minor'],
    [null, estimate({ tonic: 'Eb', mode: 'major' as const }, 'high'), "Eb major (Vorn's estimate, sure)"],
    [null, null, 'Not set'],
  ])('the key list opens with %j', (confirmed, guess, text) => {
    expect(keyFirstOption(confirmed, guess)).toBe(text);
  });
});

describe('the preview and the send', () => {
  test.each([
    [plan(), '1 stem, 2:05.0 each, 48 kHz · 3.0 MB into “Song Stems”'],
    [
      plan({ mode: 'grouped', grouped: [{ name: 'Drums', file: 'Drums.wav', tracks: [] }], alternates: [{ name: 'Full Mix', file: 'Full.wav', tracks: [] }], lengthSecs: 3700 }),
      '2 files, 1:01:40.0 each, 48 kHz · 3.0 MB into “Song Stems”',
    ],
  ])('the header of %#', (given, text) => {
    expect(previewHeader(given)).toBe(text);
  });

  test('a late start is shown to two decimals', () => {
    expect(stemFileText({ assetId: 'k', name: 'Kick', sourceRel: 'Kick.wav', file: 'Kick.wav', leadSecs: 1.5, changes: null })).toBe('Kick.wav starts 1.50 s in');
  });

  test.each([
    [plan(), choices(), true],
    [null, choices(), false],
    [plan({ stems: [] }), choices(), false],
    [plan({ spaceShort: true }), choices(), false],
    [plan(), choices({ tempoText: '20' }), false],
    [plan(), choices({ picture: { len: 'soon', tc: '', fps: '' } }), false],
    [plan(), choices({ picture: { len: '', tc: '', fps: '' } }), true],
  ])('Send stems enabled for case %#', (given, chosen, enabled) => {
    expect(canSend(given, chosen)).toBe(enabled);
  });

  test('progress: files count up, zipping shows a percentage, other messages change nothing', () => {
    let run = runProgress({ kind: 'running', done: 0, total: 4, zipping: null }, { type: 'file', done: 1, total: 4, name: 'Kick' });
    expect(runStatusText(run as Extract<typeof run, { kind: 'running' }>)).toBe('Writing 2 of 4…');
    run = runProgress(run, { type: 'file', done: 4, total: 4, name: 'Snare' });
    expect(runStatusText(run as Extract<typeof run, { kind: 'running' }>)).toBe('Writing 4 of 4…');
    expect(runProgress(run, { type: 'finishing' })).toBe(run);
    run = runProgress(run, { type: 'zipping', done: 1, total: 3 });
    expect(runStatusText(run as Extract<typeof run, { kind: 'running' }>)).toBe('Zipping… 33%');
    expect(runProgress(run, { type: 'zipping', done: 0, total: 0 })).toMatchObject({ zipping: 0 });
  });
});

describe('the result', () => {
  test('says where the zip and the check are', () => {
    expect(resultLine(result())).toBe('1 file, 2.0 KB, all from bar 1 and the same length, with an info sheet. Nothing in your original folder was changed.');
    expect(resultLine(result({ files: 3, zipPath: '/out/Song Stems.zip', specPath: '/out/Song Stems/x.vornspec' }))).toBe(
      '3 files, 2.0 KB, all from bar 1 and the same length, with an info sheet. The zip is beside the folder. Nothing in your original folder was changed. The check that goes with them is in the folder as a .vornspec: open it on Delivery to check the folder.',
    );
    expect(undoQuestion(result())).toBe('Remove the stems folder? Only what Vorn wrote is removed.');
    expect(undoQuestion(result({ zipPath: '/z.zip' }))).toBe('Remove the stems folder? Only what Vorn wrote is removed; the zip stays.');
  });

  test.each([
    [result(), []],
    [result({ sums: [{ file: 'Drums.wav', peakDbfs: -1, overSamples: 0, overSpans: [], said: 'fine' }] }), ['Clip check: no sum goes over full scale.']],
    [
      result({
        sums: [
          { file: 'Drums.wav', peakDbfs: 0.4, overSamples: 3, overSpans: [[1, 1.5]], said: 'over by 0.4 dB' },
          { file: 'Bass.wav', peakDbfs: -1, overSamples: 0, overSpans: [], said: 'fine' },
        ],
        nullTests: [{ what: 'mix', residualDb: -90, passed: true, said: 'Adds up.' }],
        notes: ['A note.'],
      }),
      ['Drums.wav: over by 0.4 dB', 'Adds up.', 'A note.'],
    ],
  ])('checks listed for case %#', (given, lines) => {
    expect(checkLines(given)).toEqual(lines);
  });
});
