import { describe, expect, test, vi } from 'vitest';
import type { Bridge } from '../src/bridge/api';
import type { BatchEvent } from '../src/bridge/batch_api';
import type { Channel } from '../src/bridge/bridge';
import { demoBridge } from '../src/bridge/demo';
import type { BatchItem, WatchOptions, WatchTickResult } from '../src/records/receipt_records';
import { LOG_LIMIT, LOOK_EVERY_MS, WatchController, initialWatch, newsOf, receiptsLine, watchStatus, withLook, type WatchTimers } from '../src/features/delivery/watch';

function item(name: string, outcome?: NonNullable<BatchItem['intake']>['outcome']): BatchItem {
  return {
    folder: `/watch/${name}`,
    name,
    outcome: 'passed',
    verdict: 'Meets the spec',
    counts: { pass: 1, fail: 0, warn: 0, notChecked: 0, failWarningOnly: 0 },
    files: 2,
    error: null,
    reports: [],
    checkedUnix: 0,
    ...(outcome ? { intake: { outcome, headline: '', asChecked: 0, files: [], differences: [], sideBySide: [] } } : {}),
  };
}

function tick(checked: BatchItem[], waiting: string[] = []): WatchTickResult {
  return { checked, waiting, deliveries: checked.length + waiting.length, stopped: false, error: null };
}

const OPTIONS = { root: '/watch', output: '/reports' } as unknown as WatchOptions;

describe('what a look says', () => {
  // An unreadable delivery is looked at again every 30 s: saying its failure each time would talk over whatever the
  // user is doing for as long as it stays.
  test('the same failure of one delivery again is not news; a new delivery, a new outcome or another failure is', () => {
    const failed = (name: string, error: string): BatchItem => ({ ...item(name), outcome: 'error', error });
    const log = [failed('A', 'Permission denied'), item('B')];
    const cases: { what: string; checked: BatchItem; news: boolean }[] = [
      { what: 'the same failure again', checked: failed('A', 'Permission denied'), news: false },
      { what: 'another failure', checked: failed('A', 'The drive is gone'), news: true },
      { what: 'now checked', checked: item('A'), news: true },
      { what: 'a passed delivery changed and checked again', checked: item('B'), news: true },
      { what: 'a new delivery that fails', checked: failed('C', 'Permission denied'), news: true },
    ];
    for (const c of cases) expect(newsOf([c.checked], log).length === 1, c.what).toBe(c.news);
  });
});

describe('the log after a look', () => {
  test('the newest look comes first, in reverse of the answer', () => {
    const once = withLook(initialWatch(), tick([item('a'), item('b')]), 1);
    const twice = withLook(once, tick([item('c'), item('d')]), 2);
    expect(twice.log.map((entry) => entry.name)).toEqual(['d', 'c', 'b', 'a']);
  });

  // A look that stopped part-way (a report folder that can't be made, a log that can't be written) still answers
  // with what it checked; the reason is the watch's error until a look goes through.
  test('a failure the look reports is shown beside what it checked, and the next clean look clears it', () => {
    const failed = withLook(initialWatch(), { ...tick([item('a')]), error: 'The reports folder could not be made.' }, 1);
    expect(failed.error).toBe('The reports folder could not be made.');
    expect(failed.log.map((entry) => entry.name)).toEqual(['a']);
    expect(withLook(failed, tick([]), 2).error).toBeNull();
  });

  test('never more than fifty', () => {
    const full = withLook(initialWatch(), tick(Array.from({ length: 45 }, (_, n) => item(`old${n}`))), 1);
    const next = withLook(full, tick(Array.from({ length: 10 }, (_, n) => item(`new${n}`))), 2);
    expect(next.log).toHaveLength(LOG_LIMIT);
    expect(next.log[0]?.name).toBe('new9');
    expect(next.log.at(-1)?.name).toBe('old5');
  });
});

describe('the texts of the watch', () => {
  const at = new Date(2026, 0, 1, 9, 5).getTime();
  test.each([
    [{ busy: '' }, 'Checking the folder…'],
    [{ busy: 'Cue 7' }, 'Checking Cue 7…'],
    [{ lastLook: null }, 'Watching watch'],
    [{ lastLook: at }, 'Watching watch · looked 09:05, again every 30 s'],
    [{ lastLook: at, waiting: ['x'] }, 'Watching watch · looked 09:05, again every 30 s · 1 delivery still arriving'],
    [{ waiting: ['x', 'y'] }, 'Watching watch · 2 deliveries still arriving'],
  ])('%o', (change, text) => {
    expect(watchStatus({ ...initialWatch(), on: true, options: OPTIONS, ...change })).toBe(text);
  });

  test.each([
    [[item('a'), item('b', 'noReceipt')], null],
    [[item('a', 'accepted')], 'Receipts: 1 delivery accepted, 0 replies drafted, 0 to check by hand.'],
    [[item('a', 'accepted'), item('b', 'accepted'), item('c', 'replyDrafted'), item('d', 'checkByHand')], 'Receipts: 2 deliveries accepted, 1 reply drafted, 1 to check by hand.'],
  ])('receipts %#', (log, text) => {
    expect(receiptsLine(log)).toBe(text);
  });
});

// Timers a test fires by hand.
function handTimers() {
  const runs: (() => void)[] = [];
  const timers: WatchTimers = {
    every: (run) => runs.push(run) - 1,
    cancel: (handle) => {
      runs[handle as number] = () => undefined;
    },
    now: () => 1000,
  };
  return { timers, fire: () => runs.forEach((run) => run()) };
}

// A bridge whose looks wait until the test answers them.
function waitingBridge() {
  const pending: { resolve: (answer: WatchTickResult) => void; reject: (error: string) => void; channel: Channel<BatchEvent> }[] = [];
  let cancels = 0;
  const bridge: Bridge = {
    ...demoBridge(),
    watchTick: (_options, channel) => new Promise((resolve, reject) => pending.push({ resolve, reject, channel })),
    watchCancel: () => {
      cancels += 1;
      return Promise.resolve(null);
    },
  };
  return { bridge, pending, cancels: () => cancels };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the watch controller', () => {
  test('looks at once, never twice at the same time, and again on the timer', async () => {
    const { bridge, pending } = waitingBridge();
    const { timers, fire } = handTimers();
    const watch = new WatchController(() => bridge, timers);
    void watch.start(OPTIONS);
    expect(pending).toHaveLength(1);
    pending[0]?.channel.deliver({ type: 'delivery', index: 0, total: 1, name: 'Cue 1' });
    expect(watch.state.busy).toBe('Cue 1');
    fire();
    void watch.look();
    expect(pending).toHaveLength(1);
    pending[0]?.resolve(tick([item('Cue 1')], ['Cue 2']));
    await settle();
    expect(watch.state).toMatchObject({ busy: null, lastLook: 1000, waiting: ['Cue 2'], deliveries: 2 });
    fire();
    expect(pending).toHaveLength(2);
    expect(LOOK_EVERY_MS).toBe(30_000);
  });

  test.each([
    ['answered', (pending: { resolve: (answer: WatchTickResult) => void }) => pending.resolve(tick([item('Cue 1')]))],
    ['failed', (pending: { reject: (error: string) => void }) => pending.reject('The reports folder is gone.')],
  ])('a message after the look %s leaves the watch free to look again', async (_how, end) => {
    const { bridge, pending } = waitingBridge();
    const { timers, fire } = handTimers();
    const watch = new WatchController(() => bridge, timers);
    void watch.start(OPTIONS);
    end(pending[0]!);
    await settle();
    pending[0]?.channel.deliver({ type: 'delivery', index: 0, total: 1, name: 'Cue 1' });
    expect(watch.state.busy).toBeNull();
    expect(watchStatus(watch.state)).toMatch(/^Watching /);
    fire();
    expect(pending).toHaveLength(2);
    pending[0]?.channel.deliver({ type: 'delivery', index: 0, total: 1, name: 'Cue 1' });
    expect(watch.state.busy).toBe('');
  });

  test('each look dates its reports with the offset of its own moment, across a change of the clocks', async () => {
    const zone = process.env.TZ;
    process.env.TZ = 'Europe/Berlin';
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      // Berlin's clocks go forward at 01:00 UTC on 30 March 2025, from an hour ahead of UTC to two.
      vi.setSystemTime(new Date('2025-03-30T00:30:00Z'));
      const sent: number[] = [];
      const bridge: Bridge = {
        ...demoBridge(),
        watchTick: (options) => {
          sent.push(options.offsetMins);
          return Promise.resolve(tick([]));
        },
      };
      const { timers } = handTimers();
      const watch = new WatchController(() => bridge, timers);
      await watch.start({ ...OPTIONS, offsetMins: 60 });
      vi.setSystemTime(new Date('2025-03-30T01:30:00Z'));
      await watch.look();
      expect(sent).toEqual([60, 120]);
    } finally {
      vi.useRealTimers();
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });

  test('a failed look shows its error and the watch goes on', async () => {
    const { bridge, pending } = waitingBridge();
    const { timers, fire } = handTimers();
    const watch = new WatchController(() => bridge, timers);
    void watch.start(OPTIONS);
    pending[0]?.reject('The reports folder is gone.');
    await settle();
    expect(watch.state).toMatchObject({ on: true, busy: null, error: 'The reports folder is gone.', lastLook: 1000 });
    fire();
    expect(pending).toHaveLength(2);
  });

  test('an answer after a stop or a new start is dropped, and a stop keeps the log', async () => {
    const { bridge, pending, cancels } = waitingBridge();
    const { timers } = handTimers();
    const watch = new WatchController(() => bridge, timers);
    void watch.start(OPTIONS);
    pending[0]?.resolve(tick([item('kept')]));
    await settle();
    void watch.look();
    await watch.stop();
    pending[1]?.resolve(tick([item('late')]));
    await settle();
    expect(watch.state).toMatchObject({ on: false, busy: null, options: null });
    expect(watch.state.log.map((entry) => entry.name)).toEqual(['kept']);
    expect(cancels()).toBe(1);

    void watch.start(OPTIONS);
    void watch.start({ ...OPTIONS, root: '/other' });
    pending[2]?.resolve(tick([item('from the first start')]));
    await settle();
    expect(watch.state.log).toEqual([]);
  });
});
