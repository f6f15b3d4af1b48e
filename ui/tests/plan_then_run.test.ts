import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Channel } from '../src/bridge/bridge';
import { planThenRun, type PlanThenRunOptions } from '../src/common/plan_then_run';

type Run = { kind: 'idle'; note: string | null } | { kind: 'running'; done: number; total: number } | { kind: 'done'; files: number };
type Event = { type: 'file'; done: number; total: number } | { type: 'other' };

const IDLE: Run = { kind: 'idle', note: null };
const DELAY = 100;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// Lets the answers already given reach the flow.
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function makeFlow(options: Partial<PlanThenRunOptions> = {}) {
  const remembered: string[] = [];
  const flow = planThenRun<string, Run>(IDLE, { delayMs: DELAY, remember: (message) => remembered.push(message), ...options });
  let changes = 0;
  flow.onChange = () => changes++;
  return { flow, remembered, changes: () => changes };
}

const progress = (present: Run, event: Event): Run => (present.kind === 'running' && event.type === 'file' ? { ...present, done: event.done, total: event.total } : present);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('planning', () => {
  test('the plan is asked for only after the pause, and its answer clears the error', async () => {
    const { flow } = makeFlow();
    flow.show('An earlier failure.');
    const ask = vi.fn(() => Promise.resolve('plan A'));
    flow.ask(ask, false);
    expect(flow.state.planning).toBe(true);
    vi.advanceTimersByTime(DELAY - 1);
    expect(ask).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    await vi.runAllTimersAsync();
    expect(ask).toHaveBeenCalledTimes(1);
    expect(flow.state).toMatchObject({ plan: 'plan A', planning: false, error: null });
  });

  test('a change within the pause cancels the question before it is sent', async () => {
    const { flow } = makeFlow();
    const first = vi.fn(() => Promise.resolve('old'));
    const cancel = flow.ask(first, false);
    vi.advanceTimersByTime(DELAY / 2);
    cancel();
    flow.ask(() => Promise.resolve('new'), false);
    await vi.runAllTimersAsync();
    expect(first).not.toHaveBeenCalled();
    expect(flow.state.plan).toBe('new');
  });

  test.each([
    { order: 'old answer last', oldFails: false },
    { order: 'old failure last', oldFails: true },
  ])('an answer to an older question is dropped ($order)', async ({ oldFails }) => {
    const { flow, remembered } = makeFlow();
    const older = deferred<string>();
    const newer = deferred<string>();
    flow.ask(() => older.promise, false);
    vi.advanceTimersByTime(DELAY);
    flow.ask(() => newer.promise, false);
    vi.advanceTimersByTime(DELAY);
    newer.resolve('newer plan');
    await vi.runAllTimersAsync();
    if (oldFails) older.reject(new Error('The old folder is gone.'));
    else older.resolve('older plan');
    await vi.runAllTimersAsync();
    expect(flow.state).toMatchObject({ plan: 'newer plan', error: null, planning: false });
    expect(remembered).toEqual([]);
  });

  test('holding keeps the plan and drops the open question; nothing to ask means no plan', async () => {
    const { flow } = makeFlow();
    flow.ask(() => Promise.resolve('kept'), false);
    await vi.runAllTimersAsync();
    const late = deferred<string>();
    flow.ask(() => late.promise, false);
    vi.advanceTimersByTime(DELAY);
    flow.ask(() => Promise.resolve('never asked'), true);
    late.resolve('too late');
    await vi.runAllTimersAsync();
    expect(flow.state.plan).toBe('kept');
    flow.ask(null, false);
    expect(flow.state).toMatchObject({ plan: null, planning: false });
  });

  test.each([
    { apart: false, expected: { plan: null, error: 'No room there.', planError: null } },
    { apart: true, expected: { plan: null, error: 'A run failed.', planError: 'No room there.' } },
  ])('a failed plan, its error apart: $apart', async ({ apart, expected }) => {
    const { flow, remembered } = makeFlow({ planErrorApart: apart });
    flow.ask(() => Promise.resolve('first'), false);
    await vi.runAllTimersAsync();
    flow.show('A run failed.');
    flow.ask(() => Promise.reject(new Error('No room there.')), false);
    await vi.runAllTimersAsync();
    expect(flow.state).toMatchObject({ ...expected, planning: false });
    expect(remembered).toEqual(['No room there.']);
    // The next plan that comes clears the plan's own error line only.
    flow.ask(() => Promise.resolve('second'), false);
    await vi.runAllTimersAsync();
    expect(flow.state).toMatchObject({ plan: 'second', planError: null, error: apart ? 'A run failed.' : null });
  });
});

describe('running', () => {
  test('a run shows its progress, ends in the state its result gives and clears an earlier error', async () => {
    const { flow } = makeFlow();
    flow.show('An earlier failure.');
    let channel: Channel<Event> | null = null;
    const work = deferred<number>();
    const running = flow.run<Event, number>({
      start: { kind: 'running', done: 0, total: 3 },
      onEvent: progress,
      work: (given) => {
        channel = given;
        return work.promise;
      },
      done: (files) => ({ kind: 'done', files }),
      failed: IDLE,
    });
    expect(flow.state).toMatchObject({ run: { kind: 'running', done: 0, total: 3 }, error: null });
    channel!.deliver({ type: 'file', done: 2, total: 4 });
    channel!.deliver({ type: 'other' });
    expect(flow.state.run).toEqual({ kind: 'running', done: 2, total: 4 });
    work.resolve(4);
    await expect(running).resolves.toBe(4);
    expect(flow.state.run).toEqual({ kind: 'done', files: 4 });
  });

  test('a failed run leaves its failed state, says why and is remembered; running again clears the sentence', async () => {
    const { flow, remembered } = makeFlow();
    flow.ask(() => Promise.resolve('the plan'), false);
    await vi.runAllTimersAsync();
    const failed = await flow.run<Event, number>({
      start: { kind: 'running', done: 0, total: 1 },
      work: () => Promise.reject(new Error('The disk is full.')),
      done: (files) => ({ kind: 'done', files }),
      failed: { kind: 'idle', note: 'nothing written' },
    });
    expect(failed).toBeUndefined();
    expect(flow.state).toMatchObject({ run: { kind: 'idle', note: 'nothing written' }, error: 'The disk is full.', plan: 'the plan' });
    expect(remembered).toEqual(['The disk is full.']);

    const again = await flow.run<Event, number>({ start: { kind: 'running', done: 0, total: 1 }, work: () => Promise.resolve(1), done: (files) => ({ kind: 'done', files }), failed: IDLE });
    expect(again).toBe(1);
    expect(flow.state).toMatchObject({ run: { kind: 'done', files: 1 }, error: null });
  });

  test('a run that follows another keeps the error sentence when told to', async () => {
    const { flow } = makeFlow();
    flow.show('Stopping failed.');
    await flow.run<Event, number>({ start: { kind: 'running', done: 0, total: 1 }, work: () => Promise.resolve(1), failed: IDLE, keepError: true });
    // Without `done` the run's state stays as the work left it, for the caller to settle.
    expect(flow.state).toMatchObject({ run: { kind: 'running' }, error: 'Stopping failed.' });
  });

  test.each([
    { refusal: null, expected: null },
    { refusal: 'Nothing is running.', expected: 'Nothing is running.' },
  ])('a call on the side, such as Stop, is made; a refusal is shown ($refusal)', async ({ refusal, expected }) => {
    const { flow, remembered } = makeFlow();
    const cancel = vi.fn(() => (refusal ? Promise.reject(new Error(refusal)) : Promise.resolve(true)));
    await flow.call(cancel);
    await vi.runAllTimersAsync();
    expect(cancel).toHaveBeenCalledTimes(1);
    expect(flow.state.error).toBe(expected);
    expect(remembered).toEqual(refusal ? [refusal] : []);
  });

  test('reset sets the run and drops only what it is told to', async () => {
    const { flow, changes } = makeFlow({ planErrorApart: true });
    flow.ask(() => Promise.reject(new Error('No plan.')), false);
    await vi.runAllTimersAsync();
    flow.ask(() => Promise.resolve('a plan'), false);
    await vi.runAllTimersAsync();
    flow.show('A failure.');
    flow.reset({ kind: 'idle', note: 'undone' });
    expect(flow.state).toMatchObject({ plan: 'a plan', error: 'A failure.', run: { kind: 'idle', note: 'undone' } });
    flow.reset(IDLE, { plan: true, errors: true });
    expect(flow.state).toMatchObject({ plan: null, error: null, planError: null, run: IDLE });
    expect(changes()).toBeGreaterThan(0);
  });
});
