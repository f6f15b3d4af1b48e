import { describe, expect, test } from 'vitest';
import type { BatchItem, BatchResult } from '../src/records/receipt_records';
import {
  batchHeadline,
  batchLook,
  batchWhereText,
  checkButtonText,
  initialBatchCheck,
  intakePill,
  itemDetail,
  itemReport,
  listedItems,
  receiptLine,
  reduceBatchCheck,
  runningText,
  savedReply,
  type BatchCheckAction,
} from '../src/features/delivery/batch_check';

function item(changes: Partial<BatchItem> = {}): BatchItem {
  return {
    folder: '/d/Cue 1',
    name: 'Cue 1',
    outcome: 'passed',
    verdict: 'Meets the spec',
    counts: { pass: 3, fail: 0, warn: 0, notChecked: 0, failWarningOnly: 0 },
    files: 1,
    error: null,
    reports: [],
    checkedUnix: 0,
    ...changes,
  };
}

describe('the batch headline', () => {
  test.each([
    [1, 0, 0, "1 delivery: 1 meets the spec, 0 don't", 'pass'],
    [2, 1, 0, "3 deliveries: 2 meet the spec, 1 doesn't", 'fail'],
    [0, 2, 1, "3 deliveries: 0 meet the spec, 2 don't, 1 couldn't be checked", 'fail'],
    [1, 0, 1, "2 deliveries: 1 meets the spec, 0 don't, 1 couldn't be checked", 'fail'],
  ])('%i passed, %i failed, %i errors', (passed, failed, errors, text, look) => {
    expect(batchHeadline({ passed, failed, errors })).toBe(text);
    expect(batchLook({ failed, errors })).toBe(look);
  });

  test.each([
    [false, 'Reports and a batch summary are in Batch 12.'],
    [true, 'Reports and a batch summary are in Batch 12. Stopped before the end.'],
  ])('stopped %s', (stopped, text) => {
    expect(batchWhereText({ outDir: '/reports/Batch 12', stopped })).toBe(text);
  });
});

test.each([
  [0, 'Check the deliveries'],
  [1, 'Check 1 delivery'],
  [4, 'Check 4 deliveries'],
])('the button with %i folders', (n, text) => {
  expect(checkButtonText(n)).toBe(text);
});

describe('the batch state', () => {
  const run = (...actions: BatchCheckAction[]) => actions.reduce(reduceBatchCheck, initialBatchCheck());

  test('folders are added once each, in the order added', () => {
    expect(run({ type: 'add', folders: ['/a', '/b'] }, { type: 'add', folders: ['/b', '/c', '/a'] }).folders).toEqual(['/a', '/b', '/c']);
  });

  test('reports start as web page and PDF', () => {
    expect(initialBatchCheck().formats).toEqual({ html: true, pdf: true, csv: false });
  });

  test('delivery messages name the one being checked and finished items are listed as they come', () => {
    const state = run({ type: 'started', total: 3 }, { type: 'delivery', index: 1, total: 3, name: 'Cue 2' }, { type: 'done', item: item() });
    expect(state.run.kind === 'running' && runningText(state.run)).toBe('Checking Cue 2 (2 of 3)');
    expect(listedItems(state.run)).toHaveLength(1);
  });

  test.each([
    ['/deliveries/Cue 1', 'Checking Cue 1 (1 of 3)'],
    ['/deliveries/Cue 1/', 'Checking Cue 1 (1 of 3)'],
  ])('before any message the run names the first folder %j', (first, text) => {
    const state = run({ type: 'add', folders: [first, '/deliveries/Cue 2', '/deliveries/Cue 3'] }, { type: 'started', total: 3 });
    expect(state.run.kind === 'running' && runningText(state.run)).toBe(text);
  });

  test('a failure goes back to idle with its words', () => {
    const state = run({ type: 'started', total: 1 }, { type: 'failed', error: 'Choose a reports folder.' });
    expect(state).toMatchObject({ run: { kind: 'idle' }, error: 'Choose a reports folder.' });
    expect(listedItems(state.run)).toEqual([]);
  });

  test.each<BatchCheckAction>([
    { type: 'clear' },
    { type: 'remove', folder: '/d/Cue 1' },
    { type: 'add', folders: ['/d/Cue 2'] },
    { type: 'output', folder: '/reports' },
    { type: 'format', format: 'csv', on: true },
  ])('a failure is taken away once the batch is changed by %j', (change) => {
    const failed = run({ type: 'add', folders: ['/d/Cue 1'] }, { type: 'started', total: 1 }, { type: 'failed', error: "The reports folder can't be found. Choose it again." });
    expect(failed.error).not.toBeNull();
    expect(reduceBatchCheck(failed, change).error).toBeNull();
  });

  test('the result lists its own items', () => {
    const result = { items: [item(), item({ folder: '/d/Cue 2' })] } as BatchResult;
    expect(listedItems(run({ type: 'started', total: 2 }, { type: 'finished', result }).run)).toHaveLength(2);
  });
});

describe('a checked delivery', () => {
  test.each([
    [item(), 'Meets the spec · 1 file'],
    [item({ files: 3, verdict: 'Fails' }), 'Fails · 3 files'],
    [item({ outcome: 'error', error: "The folder can't be read." }), "The folder can't be read."],
  ])('%#', (given, text) => {
    expect(itemDetail(given)).toBe(text);
  });

  test.each([
    [['/r/a.pdf', '/r/a.html', '/r/b.html'], '/r/a.html'],
    [['/r/a.pdf', '/r/a.csv'], '/r/a.pdf'],
    [[], null],
  ])('the report opened of %o', (reports, opened) => {
    expect(itemReport(item({ reports }))).toBe(opened);
  });

  test('the saved reply is the report named for it', () => {
    expect(savedReply(item({ reports: ['/r/a.html', '/r/Cue 1 reply to sender.txt'] }))).toBe('/r/Cue 1 reply to sender.txt');
    expect(savedReply(item({ reports: ['/r/a.html'] }))).toBeNull();
  });

  test.each([
    [undefined, null],
    ['noReceipt', null],
    ['accepted', 'Accepted on the receipt'],
    ['checkByHand', 'Check by hand'],
    ['replyDrafted', 'Reply drafted'],
  ] as const)('intake %s', (outcome, pill) => {
    const intake = outcome ? { outcome, headline: '', asChecked: 0, files: [], differences: [], sideBySide: [] } : undefined;
    expect(intakePill(item(intake ? { intake } : {}))).toBe(pill);
  });

  test.each([
    [false, 'Receipt: Library, revision 3 · checked 2026-03-02 17:40 with Vorn 0.1.0 · 12 passed'],
    [true, 'Receipt: Library, revision 3 · checked 2026-03-02 17:40 with Vorn 0.1.0 · 12 passed · fixed copy made by Make it pass'],
  ])('the receipt line, fixed %s', (fixedByVorn, text) => {
    const receipt = {
      path: '/d/r.vorncheck',
      checked: '2026-03-02 17:40',
      vornVersion: '0.1.0',
      specName: 'Library',
      specId: '',
      specRevision: 3,
      passed: true,
      verdict: 'Meets the spec',
      counts: { pass: 12, fail: 0, warn: 0, notChecked: 0, failWarningOnly: 0 },
      files: 4,
      fixedByVorn,
    };
    expect(receiptLine(receipt)).toBe(text);
  });
});
