import { describe, expect, test } from 'vitest';
import type { Counts, DeliveryReport } from '../src/records/delivery_records';
import type { GivenSpec, OpenedReceipt } from '../src/records/receipt_records';
import {
  COMPARING_TEXT,
  countLine,
  initialGiven,
  isReceiptPath,
  newsText,
  plainItemText,
  progressText,
  reduceGiven,
  reportHeadline,
  reportLook,
  savedNote,
  type GivenAction,
  type GivenState,
} from '../src/features/delivery/given';

const NO_COUNTS: Counts = { pass: 0, fail: 0, warn: 0, notChecked: 0, failWarningOnly: 0 };

function givenSpec(news: GivenSpec['news'] = {}): GivenSpec {
  return {
    spec: { vornspec: 4, name: 'Library', revision: 2, author: '', notes: '', audio: { sampleRates: [], bitDepths: [], formats: [], channels: [] }, naming: null, versions: [], requireStems: false, loudness: null, truePeak: null, maxLengthVarianceSecs: null, nullTest: null },
    origin: 'Not stated',
    rules: ['Sample rate 48 kHz'],
    cautions: [],
    news,
  };
}

function report(passed: boolean, counts: Partial<Counts> = {}, headline = ''): DeliveryReport {
  const spec = givenSpec().spec;
  return { root: '/d/Delivery', spec, files: [], tracks: [], looseStems: [], results: [], nullTests: [], counts: { ...NO_COUNTS, ...counts }, passed, notes: [], plain: { headline, files: [] } };
}

const RECEIPT = { path: '/d/Delivery/check.vorncheck', folder: '/d/Delivery', receipt: {} } as unknown as OpenedReceipt;

function run(...actions: GivenAction[]): GivenState {
  return actions.reduce(reduceGiven, initialGiven());
}

describe('the count line', () => {
  test.each([
    [{ pass: 5 }, '5 passed'],
    [{ pass: 3, fail: 1, failWarningOnly: 2, warn: 4, notChecked: 1 }, "3 passed · 1 failed · 2 failed (warning only) · 4 to check · 1 couldn't measure"],
    [{ fail: 2, notChecked: 3 }, "2 failed · 3 couldn't measure"],
    [{}, ''],
  ])('%o reads "%s"', (counts, text) => {
    expect(countLine({ ...NO_COUNTS, ...counts })).toBe(text);
  });
});

describe('receipts are told by their extension', () => {
  test.each([
    ['/a/check.vorncheck', true],
    ['/a/CHECK.VORNCHECK', true],
    ['/a/Check.VornCheck', true],
    ['/a/spec.vornspec', false],
    ['/a/vorncheck', false],
    ['/a/check.vorncheck.txt', false],
  ])('%s', (path, receipt) => {
    expect(isReceiptPath(path)).toBe(receipt);
  });
});

describe('the verdict of a report', () => {
  test.each([
    [report(true), 'pass', 'Meets the spec'],
    [report(true, { notChecked: 1 }), 'warning', 'Meets the spec'],
    [report(false, { fail: 1 }), 'fail', "Doesn't meet the spec"],
    [report(false, { fail: 1 }, 'Fails: 1 thing to fix'), 'fail', 'Fails: 1 thing to fix'],
  ] as const)('%#', (given, look, headline) => {
    expect(reportLook(given)).toBe(look);
    expect(reportHeadline(given)).toBe(headline);
  });
});

describe('the news about a spec revision', () => {
  const newer = { name: 'Library', id: 'x', from: 1, to: 2, changes: ['Loudness now −14 LUFS'], log: [] };
  test('a newer revision asks for a re-check and lists its changes', () => {
    expect(newsText(givenSpec({ newer }), false)).toEqual({
      kind: 'newer',
      text: 'This is revision 2 of “Library”. You checked against revision 1 before: re-check your delivery against this one.',
      changes: ['Loudness now −14 LUFS'],
    });
  });
  test('an older revision asks for the newest', () => {
    expect(newsText(givenSpec({ olderThan: 5 }), false)?.text).toBe(
      'You’ve opened revision 5 of this spec before; this is revision 2, an older one. Ask the sender for the newest.',
    );
  });
  test('nothing is said while a receipt is open, even of a newer revision', () => {
    expect(newsText(givenSpec({ newer }), true)).toBeNull();
  });
});

describe('the screen state', () => {
  test('opening a spec forgets the receipt, the report and everything from it', () => {
    const state = run(
      { type: 'receiptOpened', receipt: RECEIPT },
      { type: 'compared', comparison: { unchanged: 1, changes: [], headline: 'All as checked' } },
      { type: 'checked', report: report(true) },
      { type: 'recheckLines', lines: ['a'] },
      { type: 'saved', paths: ['/x'], intoDelivery: true },
      { type: 'specOpened', path: '/s.vornspec', given: givenSpec() },
    );
    expect(state).toMatchObject({ receipt: null, comparison: null, report: null, recheck: [], saved: null, error: null, specPath: '/s.vornspec', folder: '/d/Delivery' });
  });

  test('a receipt gives the spec path and the delivery folder, and comparing shows as a run', () => {
    const state = run({ type: 'receiptOpened', receipt: RECEIPT }, { type: 'comparing' });
    expect(state.specPath).toBe(RECEIPT.path);
    expect(state.folder).toBe(RECEIPT.folder);
    expect(state.run).toEqual({ kind: 'running', what: COMPARING_TEXT, done: 0, total: 0 });
  });

  test("an export's note takes the place of the receipt's, and goes with the next spec", () => {
    const exported = run({ type: 'checked', report: report(true) }, { type: 'saved', paths: ['/d/r.vorncheck'], intoDelivery: true }, { type: 'noted', note: 'Saved the check as Delivery check.csv.' });
    expect(exported).toMatchObject({ saved: null, note: 'Saved the check as Delivery check.csv.' });
    expect(reduceGiven(exported, { type: 'saved', paths: ['/d/r.vorncheck'], intoDelivery: true }).note).toBeNull();
    expect(reduceGiven(exported, { type: 'specOpened', path: '/s.vornspec', given: givenSpec() }).note).toBeNull();
  });

  test('a failed open keeps the spec opened before and ends the run', () => {
    const before = run({ type: 'specOpened', path: '/s.vornspec', given: givenSpec() }, { type: 'comparing' });
    const state = reduceGiven(before, { type: 'failed', error: 'Not a spec' });
    expect(state.given).toBe(before.given);
    expect(state.run).toEqual({ kind: 'idle' });
    expect(state.error).toBe('Not a spec');
  });

  test('another folder with a receipt open drops the report; without one the report stays', () => {
    const checked = { type: 'checked', report: report(true) } as const;
    expect(run({ type: 'receiptOpened', receipt: RECEIPT }, checked, { type: 'folderChosen', folder: '/e' }).report).toBeNull();
    expect(run({ type: 'specOpened', path: '/s.vornspec', given: givenSpec() }, checked, { type: 'folderChosen', folder: '/e' }).report).not.toBeNull();
  });

  test('check messages name what runs', () => {
    const reading = run({ type: 'checkStarted' }, { type: 'checkEvent', event: { type: 'reading', done: 2, total: 5 } });
    const nulls = reduceGiven(reading, { type: 'checkEvent', event: { type: 'nullTest', track: 'Night Drive', done: 7, total: 4 } });
    expect(reading.run.kind === 'running' && progressText(reading.run)).toBe('Reading the files (2 of 5)');
    expect(nulls.run.kind === 'running' && progressText(nulls.run)).toBe('Null test: Night Drive (4 of 4)');
    const started = run({ type: 'checkStarted' }).run;
    expect(started.kind === 'running' && progressText(started)).toBe('Reading the files…');
  });

  test.each([
    ['the null tests of no one track', { type: 'nullTest', track: '', done: 1, total: 3 }, 'Null tests (1 of 3)'],
    ['a null test of one track', { type: 'nullTest', track: 'Cue 4', done: 2, total: 3 }, 'Null test: Cue 4 (2 of 3)'],
  ] as const)('%s names what runs', (_what, event, text) => {
    const state = run({ type: 'checkStarted' }, { type: 'checkEvent', event });
    expect(state.run.kind === 'running' && progressText(state.run)).toBe(text);
  });

  test.each([
    ['after the check answered', [{ type: 'checkStarted' }, { type: 'checked', report: report(true) }, { type: 'idle' }]],
    ['after a check failed', [{ type: 'checkStarted' }, { type: 'failed', error: 'Gone' }]],
    ['with no check ever started', []],
    ['while the files are compared with a receipt', [{ type: 'comparing' }]],
  ] as const)('a late check message %s changes nothing', (_when, actions) => {
    const before = run(...(actions as readonly GivenAction[]));
    const late = reduceGiven(before, { type: 'checkEvent', event: { type: 'reading', done: 3, total: 5 } });
    expect(late).toBe(before);
  });
});

describe('texts of the report', () => {
  test.each([
    [{ what: 'True peak: −0.2 dBTP', where: '0:21', fix: 'Lower it.', blocks: true }, 'True peak: −0.2 dBTP (0:21). Lower it.'],
    [{ what: 'Loudness: −16 LUFS', where: '', fix: '', blocks: false }, "Loudness: −16 LUFS (doesn't fail the delivery)"],
    [{ what: 'Format', where: 'the whole file', fix: '', blocks: true }, 'Format (the whole file)'],
  ])('%o', (item, text) => {
    expect(plainItemText(item)).toBe(text);
  });

  test.each([
    [['/d/x.vorncheck', '/d/x.txt'], true, 'Saved the receipt into the delivery (x.vorncheck and x.txt). Send it with the files.'],
    [['/e/x.vorncheck'], false, 'Saved the receipt (x.vorncheck).'],
  ])('saved %o', (paths, into, text) => {
    expect(savedNote(paths, into)).toBe(text);
  });
});
