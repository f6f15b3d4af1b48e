import { describe, expect, test } from 'vitest';
import { savedAsText } from '../src/common/format';
import type { DeliveryReport, DeliverySpec, LoudnessPreset, RuleResult } from '../src/records/delivery_records';
import { NULL_TEST_START, nullTestReduce, type NullTestAction, type NullTestState } from '../src/features/delivery/null_test';
import { deliveryReducer, initialDeliveryState, openingFrom, progressLine, type DeliveryState, type ReportWork } from '../src/features/delivery/delivery_state';
import {
  bextNote,
  canWriteBext,
  documentNote,
  namingCaution,
  originText,
  packageTable,
  qcNote,
  receiptNote,
  reportHeadline,
  resultGroups,
  resultPillText,
  severityBadge,
  specFileName,
  specSummaryLines,
  stripLabel,
  stripMarks,
  stripTime,
  verdictLook,
} from '../src/features/delivery/delivery_words';
import {
  blankSpec,
  boxNumber,
  choosePreset,
  initialShare,
  shareReduce,
  type ShareAction,
  loudnessChoice,
  rulesInUse,
  savedNote,
  setQualityLimit,
  setSeverity,
  setTarget,
  setTolerance,
  specChoices,
  specToSave,
  toggled,
} from '../src/features/delivery/spec_edit';

const counts = (over: Partial<DeliveryReport['counts']> = {}) => ({ pass: 0, fail: 0, warn: 0, notChecked: 0, failWarningOnly: 0, ...over });

function result(over: Partial<RuleResult>): RuleResult {
  return { rule: 'loudness', outcome: 'pass', subject: 'Mix.wav', track: null, expected: '', found: '', evidence: '', measured: true, severity: 'mustPass', fix: '', spans: [], ...over };
}

function report(over: Partial<DeliveryReport> = {}): DeliveryReport {
  return { root: '/x/Delivery', spec: blankSpec(), files: [], tracks: [], looseStems: [], results: [], nullTests: [], counts: counts(), passed: true, notes: [], plain: { headline: '', files: [] }, ...over };
}

const STREAMING: LoudnessPreset = { id: 'streaming', name: 'Streaming', kind: 'streaming', targetLufs: -14, toleranceLu: 1, truePeakMaxDbtp: -1, note: '' };
const R128: LoudnessPreset = { id: 'ebu-r128', name: 'EBU R128', kind: 'broadcast', targetLufs: -23, toleranceLu: 0.5, truePeakMaxDbtp: -1, note: '' };

describe('the rules in words', () => {
  test.each<[string, Partial<DeliverySpec>, string[]]>([
    ['no rules', {}, []],
    ['audio lists with "or" before the last', { audio: { sampleRates: [44100, 48000], bitDepths: [24], formats: ['wav', 'm4a'], channels: [1, 2] } }, ['44.1 kHz or 48 kHz · 24-bit · WAV or M4A/AAC · mono or stereo']],
    ['versions in canonical order', { versions: ['cut30', 'fullMix', 'instrumental'] }, ['Every track: Full mix, Instrumental, 30 s cutdown']],
    [
      'loudness with its limits',
      { loudness: { preset: null, targetLufs: -23, toleranceLu: 1, appliesTo: 'mixes', dialogueGated: true, maxRangeLu: 18 }, truePeak: { maxDbtp: -1, toleranceDb: 0.5, appliesTo: 'mixes' } },
      ['-23 LUFS ±1 LU (dialogue-gated)', 'Loudness range 0 to 18 LU', 'True peak at most -1 dBTP (+0.5 dB allowed)'],
    ],
    ['null test and warning-only rules', { nullTest: { maxResidualDb: -50 }, severity: { nullTest: 'warningOnly' } }, ['Stems null against the mix to -50 dB', 'Warning only: Null test']],
  ])('%s', (_what, over, lines) => {
    expect(specSummaryLines({ ...blankSpec(), ...over })).toEqual(lines);
  });
});

describe('a naming pattern no file name can fit', () => {
  const windows = (character: string) => `This naming pattern puts a “${character}” in file names, which Windows doesn’t allow: Make it pass won’t rename files to it, and a file that fits it can’t be copied to Windows.`;
  test.each<[string, string | null]>([
    ['{title}/{version}', 'This naming pattern puts a “/” in file names, which no file name can hold: no file will fit it, and Make it pass can’t rename files to it.'],
    ['{title}: {version}/{n}', 'This naming pattern puts a “/” in file names, which no file name can hold: no file will fit it, and Make it pass can’t rename files to it.'],
    ['{title}:{version}', windows(':')],
    ['{title}\\{version}', windows('\\')],
    ['{title} <{version}>', windows('<')],
    ['{title}_{version}_{bpm}BPM', null],
    ["{n}. {title} (Mix) [v2] #1 & 'x'.wav", null],
    ['', null],
  ])('%s', (pattern, caution) => {
    expect(namingCaution(pattern)).toBe(caution);
  });
});

describe('names and notes', () => {
  test.each([
    ['Library: "Main" spec?', 'Library Main spec.vornspec'],
    ['  a//b  ', 'a b.vornspec'],
    ['***', 'Delivery spec.vornspec'],
  ])('the spec %s saves as %s', (name, file) => {
    expect(specFileName(name)).toBe(file);
  });

  test.each([
    [{ kind: 'official' as const, source: ' https://x ', checked: '2026-01-02' }, 'Official · https://x · checked 2026-01-02'],
    [{ kind: 'vornExample' as const, source: '', checked: '', changedByYou: true, changedOn: '2026-02-01', basedOnRevision: 3 }, 'Vorn example (unofficial: check the source) · changed by you (2026-02-01, from revision 3)'],
  ])('origin %#', (origin, text) => {
    expect(originText(origin)).toBe(text);
  });

  test('the notes of the report actions', () => {
    expect(receiptNote(['/d/Delivery/Delivery.vorncheck', '/d/Delivery/Delivery check.txt'])).toBe('Saved the check receipt into the delivery (Delivery.vorncheck and Delivery check.txt). Send it with the files.');
    expect(documentNote('pdf', false, '/out/Delivery report.pdf')).toBe('Saved the PDF report as Delivery report.pdf.');
    expect(documentNote('html', true, '/out/Delivery report.html')).toBe('Saved the branded report page as Delivery report.html.');
    expect(savedAsText('the report CSV', '/out/Delivery check.csv')).toBe('Saved the report CSV as Delivery check.csv.');
    expect(qcNote(['/out/QC 1/sheet.pdf', '/out/QC 1/markers.csv'])).toBe('Saved the QC sheet and DAW markers (2 files) in a new folder, “QC 1”.');
    expect(bextNote({ written: ['a'], skipped: [], folder: '/out/Copies' })).toBe("Wrote the measured loudness into bext on 1 copy in Copies. The originals weren't touched.");
    expect(bextNote({ written: ['a', 'b'], skipped: [['Mixes/c.mp3', 'not a WAV']], folder: '/out/Copies' })).toBe(
      "Wrote the measured loudness into bext on 2 copies in Copies (1 left out: c.mp3: not a WAV). The originals weren't touched.",
    );
    // With nothing written there is no folder to name, and why each file was left out is what the user needs.
    const failed: [string, string][] = [
      ['a.wav', 'the copy’s audio didn’t match the original'],
      ['b.wav', 'disk error'],
      ['c.wav', 'disk error'],
      ['d.wav', 'disk error'],
    ];
    expect(bextNote({ written: [], skipped: failed, folder: '/out/Copies' })).toBe(
      "No copies were made. a.wav: the copy’s audio didn’t match the original; b.wav: disk error; c.wav: disk error; and 1 more. The originals weren't touched.",
    );
  });

  test.each([
    [0, '0:00.0'],
    [7, '0:07.0'],
    [65.34, '1:05.3'],
    [59.96, '1:00.0'],
  ])('%s s is written %s', (secs, text) => {
    expect(stripTime(secs)).toBe(text);
  });
});

describe('the verdict', () => {
  test.each<[string, Partial<DeliveryReport>, string, string]>([
    ['no rules', {}, 'pass', 'Nothing to check: this spec has no rules yet.'],
    ['the report’s own headline wins', { plain: { headline: 'All good.', files: [] } }, 'pass', 'All good.'],
    ['passed with something not measured', { results: [result({})], counts: counts({ pass: 1, notChecked: 1 }) }, 'warn', 'Meets the spec.'],
    ['passed with one to check', { results: [result({})], counts: counts({ pass: 3, warn: 1 }) }, 'pass', 'Meets the spec, with 1 thing to check by ear.'],
    ['failed', { results: [result({})], passed: false, counts: counts({ pass: 2, fail: 2, warn: 1 }) }, 'fail', '2 problems against the spec (2 passed, 1 to check).'],
    ['failed without warnings', { results: [result({})], passed: false, counts: counts({ pass: 1, fail: 1 }) }, 'fail', '1 problem against the spec (1 passed).'],
  ])('%s', (_what, over, look, headline) => {
    const made = report(over);
    expect(verdictLook(made)).toBe(look);
    expect(reportHeadline(made)).toBe(headline);
  });

  test('every rule: worst first, a warning-only failure reads and sorts as a warning', () => {
    const groups = resultGroups([
      result({ subject: 'b.wav', outcome: 'pass' }),
      result({ subject: 'a.wav', outcome: 'pass' }),
      result({ subject: 'a.wav', rule: 'truePeak', outcome: 'fail', severity: 'warningOnly' }),
      result({ subject: 'c.wav', outcome: 'notChecked' }),
      result({ subject: 'd.wav', outcome: 'fail' }),
    ]);
    expect(groups.map((group) => [group.subject, group.worst, group.pill, group.open])).toEqual([
      ['d.wav', 'fail', 'Fail', true],
      ['a.wav', 'warn', 'Warning', true],
      ['c.wav', 'notChecked', 'Couldn’t measure', false],
      ['b.wav', 'pass', 'Pass', false],
    ]);
    expect(groups[1]?.items.map((item) => item.rule)).toEqual(['truePeak', 'loudness']);
    expect(resultPillText({ outcome: 'fail', severity: 'warningOnly' })).toBe('Fail (warning only)');
  });

  test.each<[Pick<RuleResult, 'outcome' | 'severity'>, string, string | null]>([
    [{ outcome: 'fail', severity: 'warningOnly' }, 'Fail (warning only)', null],
    [{ outcome: 'pass', severity: 'warningOnly' }, 'Pass', 'Warning only'],
    [{ outcome: 'notChecked', severity: 'warningOnly' }, 'Couldn’t measure', 'Warning only'],
    [{ outcome: 'fail', severity: 'mustPass' }, 'Fail', null],
  ])('a rule row says "warning only" once: %j', (row, pill, badge) => {
    expect([resultPillText(row), severityBadge(row)]).toEqual([pill, badge]);
  });

  test('the package shows only found kinds when the spec names none, and nothing without tracks', () => {
    const tracks = [{ track: 'Song', trackKey: 'song', found: [{ kind: 'instrumental' as const, files: ['Song inst.wav'], confidence: 'low' as const }], missing: [], stems: [] }];
    const table = packageTable(report({ tracks }));
    expect(table?.columns).toEqual(['instrumental']);
    expect(table?.rows[0]?.cells[0]).toEqual({ text: 'Probably', tip: 'Song inst.wav', missing: false });
    const asked = packageTable(report({ tracks, spec: { ...blankSpec(), versions: ['fullMix'], requireStems: true } }));
    expect(asked?.rows[0]?.cells.map((cell) => cell.text)).toEqual(['Missing']);
    expect(asked?.rows[0]?.stems.text).toBe('Missing');
    expect(packageTable(report())).toBeNull();
  });

  test('bext copies are offered only for a measured WAV', () => {
    const file = { format: 'wav' as const, lufs: null } as DeliveryReport['files'][number];
    expect(canWriteBext({ files: [file] })).toBe(false);
    expect(canWriteBext({ files: [{ ...file, lufs: -14 }] })).toBe(true);
    expect(canWriteBext({ files: [{ ...file, format: 'mp3', lufs: -14 }] })).toBe(false);
  });

  test('strip marks are at least 2 wide and the spoken label stops after six', () => {
    const spans = Array.from({ length: 8 }, (_, i) => ({ kind: 'clipping' as const, startSecs: i, endSecs: i, worst: 'full scale' }));
    expect(stripMarks(spans.slice(0, 1), 0)[0]).toMatchObject({ x: 0, width: 2 });
    expect(stripMarks([{ ...spans[0]!, startSecs: 30, endSecs: 60 }], 60)[0]).toMatchObject({ x: 300, width: 300 });
    expect(stripLabel('a.wav', spans)).toMatch(/^a\.wav: clipping at 0:00\.0, .* and 2 more$/);
  });

  test.each([
    ['truePeakOver', '-0.4 dBTP', 'True peak over: 1:01.2–1:04.8 (-0.4 dBTP)'],
    ['clipping', 'full scale', 'Clipping: 1:01.2–1:04.8 (full scale)'],
    ['outOfPhase', 'correlation -0.42', 'Out of phase: 1:01.2–1:04.8 (correlation -0.42)'],
    ['longPause', '', 'Long pause: 1:01.2–1:04.8'],
    ['digitalSilence', null, 'Digital silence: 1:01.2–1:04.8'],
  ] as const)('a %s span worst %j has the tip %j', (kind, worst, tip) => {
    const span = { kind, startSecs: 61.2, endSecs: 64.8, worst: worst as string };
    expect(stripMarks([span], 120)[0]?.tip).toBe(tip);
  });
});

describe('what a number box holds', () => {
  test.each<[string, boolean, number | null]>([
    ['-1.5', false, -1.5],
    ['-1,5', false, -1.5],
    ['0,5', false, 0.5],
    [',5', false, 0.5],
    [' -23 ', false, -23],
    ['1e3', false, 1000],
    ['', false, null],
    ['-', false, null],
    ['1,000.5', false, null],
    ['1,2,3', false, null],
    ['0x10', false, null],
    ['12 dB', false, null],
    ['48000', true, 48000],
    ['48,000', true, null],
    ['-50.5', true, null],
    ['-50', true, -50],
  ])('%j (whole numbers only: %s) holds %s', (text, whole, value) => {
    expect(boxNumber(text, whole)).toBe(value);
  });
});

describe('editing a spec', () => {
  test('a preset chosen then retuned reads as own numbers', () => {
    const chosen = choosePreset(blankSpec(), STREAMING);
    expect(loudnessChoice(chosen, [R128, STREAMING])).toEqual({ kind: 'preset', preset: STREAMING });
    expect(chosen.loudness?.preset).toBe('streaming');
    expect(loudnessChoice(setTarget(chosen, -15), [R128, STREAMING])).toEqual({ kind: 'own' });
    expect(loudnessChoice(setTolerance(chosen, 2), [R128, STREAMING])).toEqual({ kind: 'own' });
    expect(loudnessChoice(blankSpec(), [STREAMING])).toEqual({ kind: 'none' });
  });

  test('numbers in the given numbers but without a preset still match it', () => {
    const typed = { ...blankSpec(), loudness: { preset: null, targetLufs: -23, toleranceLu: 0.5, appliesTo: 'mixes' as const }, truePeak: { maxDbtp: -1, appliesTo: 'mixes' as const } };
    expect(loudnessChoice(typed, [STREAMING, R128])).toEqual({ kind: 'preset', preset: R128 });
    expect(loudnessChoice({ ...typed, truePeak: null }, [R128])).toEqual({ kind: 'own' });
  });

  test.each<[string, number, number | undefined]>([
    ['minCorrelation', 3, 1],
    ['minCorrelation', -4, -1],
    ['minHeadroomDb', -2, 0],
  ])('%s of %s is kept as %s', (key, value, kept) => {
    const edited = setQualityLimit(blankSpec(), key as 'minCorrelation', value);
    expect(edited.quality?.[key as 'minCorrelation']).toBe(kept);
    expect(edited.quality?.appliesTo).toBe('all');
  });

  test('lists stay in vocabulary order whatever the order of ticks', () => {
    expect(toggled([96000], 44100, true, [44100, 48000, 96000])).toEqual([44100, 96000]);
    expect(toggled([44100, 96000], 44100, false, [44100, 48000, 96000])).toEqual([96000]);
  });

  test('a rule set back to must pass leaves no severity map behind', () => {
    const warned = setSeverity(blankSpec(), 'loudness', 'warningOnly');
    expect(warned.severity).toEqual({ loudness: 'warningOnly' });
    expect('severity' in setSeverity(warned, 'loudness', 'mustPass')).toBe(false);
  });

  test('the rules in use, in the order of the severity selects', () => {
    const spec = { ...choosePreset(blankSpec(), STREAMING), audio: { sampleRates: [48000], bitDepths: [], formats: ['wav' as const], channels: [] }, versions: ['fullMix' as const] };
    expect(rulesInUse(spec)).toEqual(['format', 'sampleRate', 'loudness', 'truePeak', 'versions']);
    expect(rulesInUse(blankSpec())).toEqual([]);
  });

  test('saving raises the revision only when changed, and says when it marks the spec', () => {
    const spec = { ...blankSpec(), revision: 4 };
    expect(specToSave(spec, false).revision).toBe(4);
    expect(specToSave(spec, true).revision).toBe(5);
    const original = { ...spec, origin: { kind: 'official' as const, source: '', checked: '' } };
    const saved = { ...spec, name: 'Mine', revision: 5, origin: { ...original.origin, changedByYou: true } };
    expect(savedNote(saved, original, '/specs/Mine.vornspec')).toBe(`Saved as Mine.vornspec (revision 5). It's marked "changed by you", so it isn't passed off as the original.`);
    expect(savedNote(saved, saved, '/specs/Mine.vornspec')).toBe('Saved as Mine.vornspec (revision 5).');
  });

  test.each([
    ['/specs/Harbour spec.vornspec', 'Saved as Harbour spec.vornspec (revision 5).'],
    ['/specs/Harbour spec', 'Saved as Harbour spec.vornspec (revision 5).'],
    ['/specs/Harbour.json', 'Saved as Harbour.vornspec (revision 5).'],
    ['/specs/Harbour.VORNSPEC', 'Saved as Harbour.vornspec (revision 5).'],
    ['/specs/.vornspec-old', 'Saved as .vornspec-old.vornspec (revision 5).'],
  ])('the saved note names the file written for %s, not the spec’s name', (path, text) => {
    const saved = { ...blankSpec(), name: 'Mine', revision: 5 };
    expect(savedNote(saved, saved, path)).toBe(text);
  });

  test('profile specs come first and hide examples of the same name', () => {
    const mine = { ...blankSpec(), name: 'Library' };
    const choices = specChoices([mine], [{ ...blankSpec(), name: 'Library' }, { ...blankSpec(), name: 'Other' }]);
    expect(choices.map((choice) => [choice.spec.name, choice.fromProfile])).toEqual([
      ['Library', true],
      ['Other', false],
    ]);
  });
});

describe('the screen state', () => {
  const done = (state: DeliveryState): DeliveryState => deliveryReducer(state, { type: 'checked', report: report() });

  test('the first spec is kept once one is set', () => {
    const first = { ...blankSpec(), name: 'First' };
    const opened = deliveryReducer(initialDeliveryState(), { type: 'opened', first, blank: blankSpec() });
    expect([opened.spec?.name, opened.original?.name]).toEqual(['First', 'First']);
    const blank = deliveryReducer(initialDeliveryState(), { type: 'opened', first: null, blank: blankSpec() });
    expect([blank.spec?.name, blank.original]).toEqual(['New delivery spec', null]);
    expect(deliveryReducer(opened, { type: 'opened', first: blankSpec(), blank: blankSpec() }).spec?.name).toBe('First');
  });

  const example = { ...blankSpec(), name: 'Example' };
  const ok = <T,>(value: T): PromiseSettledResult<T> => ({ status: 'fulfilled', value });
  const no = (reason: string): PromiseSettledResult<never> => ({ status: 'rejected', reason });
  test.each<[string, PromiseSettledResult<LoudnessPreset[]>, PromiseSettledResult<DeliverySpec[]>, number, string, string | null]>([
    ['both lists read', ok([R128]), ok([example]), 1, 'Example', null],
    ['the presets failing', no('No presets.'), ok([example]), 0, 'Example', 'No presets.'],
    ['the examples failing', ok([R128, STREAMING]), no('No examples.'), 2, 'New delivery spec', 'No examples.'],
    ['both failing', no('No presets.'), no('No examples.'), 0, 'New delivery spec', 'No presets.'],
  ])('opening with %s still sets a spec and says what failed', (_what, presets, examples, presetCount, specName, error) => {
    const opening = openingFrom(presets, examples, (failure) => String(failure));
    expect(opening.presets).toHaveLength(presetCount);
    expect(opening.error).toBe(error);
    const first = specChoices([], opening.examples)[0]?.spec ?? null;
    const state = deliveryReducer(initialDeliveryState(), { type: 'opened', first, blank: blankSpec() });
    expect(state.spec?.name).toBe(specName);
  });

  test.each<[string, Parameters<typeof deliveryReducer>[1], string, boolean]>([
    ['an edit clears a finished check and marks the spec changed', { type: 'edit', spec: blankSpec() }, 'idle', true],
    ['another spec clears a finished check', { type: 'choose', spec: blankSpec(), original: null }, 'idle', false],
    ['another folder clears a finished check', { type: 'folder', folder: '/y' }, 'idle', false],
    ['a save keeps the results', { type: 'saved', spec: blankSpec(), note: 'Saved' }, 'done', false],
  ])('%s', (_what, action, run, changed) => {
    const next = deliveryReducer(done(initialDeliveryState()), action);
    expect(next.run.kind).toBe(run);
    expect(next.changed).toBe(changed);
  });

  test('each action on a report replaces what the last one said, note or error', () => {
    let state = done(initialDeliveryState());
    state = deliveryReducer(state, { type: 'note', note: 'Saved the PDF report as A.pdf.' });
    state = deliveryReducer(state, { type: 'note', note: null });
    expect([state.actionNote, state.error]).toEqual([null, null]);
    state = deliveryReducer(state, { type: 'error', error: 'The folder is gone.' });
    state = deliveryReducer(state, { type: 'note', note: null });
    state = deliveryReducer(state, { type: 'note', note: 'Saved the report CSV as A.csv.' });
    expect([state.actionNote, state.error]).toEqual(['Saved the report CSV as A.csv.', null]);
  });

  // The receipt is saved into the checked folder and fingerprints it; the bext copies are read from it.
  const working = (work: ReportWork): DeliveryState => deliveryReducer(done({ ...initialDeliveryState(), folder: '/x' }), { type: 'acting', work });
  test.each<[string, ReportWork, Parameters<typeof deliveryReducer>[1], string, string]>([
    ['a new check waits for the receipt', 'receipt', { type: 'checkStarted' }, 'done', '/x'],
    ['a new check waits for the bext copies', 'bext', { type: 'checkStarted' }, 'done', '/x'],
    ['another folder waits for the receipt', 'receipt', { type: 'folder', folder: '/y' }, 'done', '/x'],
  ])('%s', (_what, work, action, run, folder) => {
    const next = deliveryReducer(working(work), action);
    expect([next.run.kind, next.folder, next.acting]).toEqual([run, folder, work]);
  });

  test('a receipt that ends after its report went still says how it ended', () => {
    let state = deliveryReducer(working('receipt'), { type: 'edit', spec: blankSpec() });
    expect([state.run.kind, state.acting]).toEqual(['idle', 'receipt']);
    state = deliveryReducer(state, { type: 'note', note: 'Saved the check receipt into the delivery (Vorn check receipt.vorncheck). Send it with the files.' });
    state = deliveryReducer(state, { type: 'acting', work: null });
    expect(state.actionNote).toMatch(/^Saved the check receipt/);
    // With nothing at work, the next edit takes the note away with its report, and a check may start.
    state = deliveryReducer(state, { type: 'choose', spec: blankSpec(), original: null });
    expect(state.actionNote).toBeNull();
    expect(deliveryReducer(state, { type: 'checkStarted' }).run.kind).toBe('running');
  });

  test('an edit while checking leaves the check running', () => {
    const running = deliveryReducer(initialDeliveryState(), { type: 'checkStarted' });
    expect(deliveryReducer(running, { type: 'edit', spec: blankSpec() }).run.kind).toBe('running');
  });

  test('progress names what is being done; a failure goes back to idle with the error', () => {
    let state = deliveryReducer(initialDeliveryState(), { type: 'checkStarted' });
    state = deliveryReducer(state, { type: 'progress', event: { type: 'nullTest', track: 'Song', done: 1, total: 2 } });
    expect(state.run).toEqual({ kind: 'running', done: 1, total: 2, what: 'Null test: Song' });
    state = deliveryReducer(state, { type: 'progress', event: { type: 'nullTest', track: '', done: 2, total: 2 } });
    expect(state.run.kind === 'running' && state.run.what).toBe('Null tests');
    state = deliveryReducer(state, { type: 'checkFailed', error: 'Stopped.' });
    expect([state.run.kind, state.error]).toEqual(['idle', 'Stopped.']);
  });

  test.each([
    [{ done: 0, total: 0, what: 'Reading the files' }, 'Reading the files…', 0],
    [{ done: 3, total: 12, what: 'Reading the files' }, 'Reading the files (3 of 12)', 25],
    [{ done: 5, total: 4, what: 'Null tests' }, 'Null tests (4 of 4)', 100],
  ])('progress %#', (run, text, percent) => {
    expect(progressLine(run)).toEqual({ text, percent });
  });
});

describe('the share box', () => {
  const first = { ...blankSpec(), name: 'First' };
  const second = { ...blankSpec(), name: 'Second' };
  const after = (...actions: ShareAction[]) => actions.reduce(shareReduce, initialShare());
  test.each<[string, ShareAction[], string | null, number]>([
    ['a share opens on the spec saved', [{ type: 'shared', saved: first, message: 'Hi', picks: 0 }], 'First', 1],
    ['another spec chosen closes it', [{ type: 'shared', saved: first, message: 'Hi', picks: 0 }, { type: 'picked' }], null, 1],
    ['a share asked for before another spec was chosen stays closed', [{ type: 'picked' }, { type: 'shared', saved: first, message: 'Hi', picks: 0 }], null, 0],
    ['each share is a new box, even of the same spec', [{ type: 'shared', saved: first, message: 'Hi', picks: 0 }, { type: 'shared', saved: first, message: 'Hi', picks: 0 }], 'First', 2],
    ['a share after a close and a pick is a new box', [{ type: 'shared', saved: first, message: 'Hi', picks: 0 }, { type: 'close' }, { type: 'picked' }, { type: 'shared', saved: second, message: 'Yo', picks: 1 }], 'Second', 2],
  ])('%s', (_what, actions, shown, shares) => {
    const state = after(...actions);
    expect(state.open?.saved.name ?? null).toBe(shown);
    expect(state.shares).toBe(shares);
  });

  test('the message is edited in place and a closed box takes no message', () => {
    const open = after({ type: 'shared', saved: first, message: 'Hi', picks: 0 }, { type: 'message', message: 'Hello' });
    expect(open.open?.message).toBe('Hello');
    expect(shareReduce(after({ type: 'close' }), { type: 'message', message: 'x' }).open).toBeNull();
  });
});

describe('a null test of any files', () => {
  const STOPPED = 'Stopped before finishing. Nothing was changed.';
  const earlier = { mix: '/a/Mix.wav', stems: ['/a/Bass.wav'], sampleRate: 48000, lengthSecs: 200, residualDb: -60, residualRmsDbfs: -80, residualPeakDbfs: -70, passed: true, limitDb: -50, timeline: [], mixTimeline: [], differences: [], notes: [] };
  const again: NullTestAction[] = [{ type: 'tested', result: earlier }, { type: 'started' }];
  test.each<[string, NullTestAction[], Partial<NullTestState>]>([
    ['stopped here ends in a note, the earlier result kept', [...again, { type: 'stop' }, { type: 'failed', error: STOPPED }], { testing: false, error: null, note: 'Stopped: the null test wasn’t finished.', result: earlier }],
    ['stopped by the check’s Stop is the program’s words', [...again, { type: 'failed', error: STOPPED }], { testing: false, error: STOPPED, note: null }],
    ['stopped too late shows the answer', [{ type: 'started' }, { type: 'stop' }, { type: 'tested', result: earlier }], { testing: false, stopped: false, result: earlier, note: null }],
    ['stopped and then failing shows the failure', [{ type: 'started' }, { type: 'stop' }, { type: 'failed', error: 'Bass.wav can’t be read.' }], { error: 'Bass.wav can’t be read.', note: null }],
    ['a Stop with no test under way is nothing', [{ type: 'stop' }, { type: 'failed', error: STOPPED }], { stopped: false, error: STOPPED, note: null }],
    ['a new test clears the stop’s note', [{ type: 'started' }, { type: 'stop' }, { type: 'failed', error: STOPPED }, { type: 'started' }], { testing: true, stopped: false, note: null }],
  ])('%s', (_name, actions, expected) => {
    expect(actions.reduce(nullTestReduce, NULL_TEST_START)).toMatchObject(expected);
  });
});
