// The watch folder: while the program is open, the page looks at one folder every 30 seconds and the program checks
// each delivery in it that has stopped changing. The state and how each look changes it, the controller the frame
// holds so that watching goes on across screens, and the texts the card shows.

import { offsetMins, type Bridge } from '../../bridge/api';
import type { BatchEvent } from '../../bridge/batch_api';
import { Channel, errorText } from '../../bridge/bridge';
import type { BatchItem, WatchOptions, WatchTickResult } from '../../records/receipt_records';
import { countText, lastPart } from '../../common/format';
import { Store } from '../../common/store';
import { announce } from '../../common/announce';
import { OUTCOME_PILLS } from './batch_check';

export const LOOK_EVERY_MS = 30_000;
export const LOG_LIMIT = 50;

export interface WatchState {
  on: boolean;
  // Null when idle; while a look runs, the delivery being checked (empty until one is named).
  busy: string | null;
  options: WatchOptions | null;
  // When the last look ended, in milliseconds.
  lastLook: number | null;
  waiting: string[];
  deliveries: number;
  // Newest first.
  log: BatchItem[];
  error: string | null;
}

export function initialWatch(): WatchState {
  return { on: false, busy: null, options: null, lastLook: null, waiting: [], deliveries: 0, log: [], error: null };
}

// The answer's deliveries, checked oldest first, go on top of the log newest first; a look stopped part-way by a
// failure says why.
export function withLook(state: WatchState, answer: WatchTickResult, now: number): WatchState {
  return {
    ...state,
    busy: null,
    error: answer.error ?? null,
    lastLook: now,
    waiting: answer.waiting,
    deliveries: answer.deliveries,
    log: [...answer.checked].reverse().concat(state.log).slice(0, LOG_LIMIT),
  };
}

export function withFailedLook(state: WatchState, error: string, now: number): WatchState {
  return { ...state, busy: null, error, lastLook: now };
}

export interface WatchTimers {
  every(run: () => void, ms: number): unknown;
  cancel(handle: unknown): void;
  now(): number;
}

const browserTimers: WatchTimers = {
  every: (run, ms) => setInterval(run, ms),
  cancel: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  now: () => Date.now(),
};

export class WatchController {
  readonly store = new Store<WatchState>(initialWatch());
  #timer: unknown = null;
  readonly #bridge: () => Bridge;
  readonly #timers: WatchTimers;

  constructor(bridge: () => Bridge, timers: WatchTimers = browserTimers) {
    this.#bridge = bridge;
    this.#timers = timers;
  }

  get state(): WatchState {
    return this.store.get();
  }

  subscribe(listener: (state: WatchState) => void): () => void {
    return this.store.subscribe(() => listener(this.store.get()));
  }

  #set(state: WatchState): void {
    this.store.set(state);
  }

  // Starts afresh with these options and looks at once; the log of an earlier watch goes.
  start(options: WatchOptions): Promise<void> {
    if (this.#timer !== null) this.#timers.cancel(this.#timer);
    this.#set({ ...initialWatch(), on: true, options });
    this.#timer = this.#timers.every(() => void this.look(), LOOK_EVERY_MS);
    return this.look();
  }

  // One look; nothing while a look runs or no watch is set. An answer to a watch stopped or started again since
  // is dropped.
  async look(): Promise<void> {
    const options = this.state.options;
    if (options === null || this.state.busy !== null) return;
    this.#set({ ...this.state, busy: '' });
    const current = () => this.state.options === options;
    // A message can come after the look answered: it must not mark the watch busy again, which would hold off
    // every later look.
    let underWay = true;
    const onEvent = new Channel<BatchEvent>((event) => {
      if (event.type === 'delivery' && underWay && current() && this.state.busy !== null) this.#set({ ...this.state, busy: event.name });
    });
    try {
      // The offset of this moment: a watch left running across a change of the clocks names its date folders and
      // reports, and writes its log's times, by the hour the user reads then.
      const answer = await this.#bridge().watchTick({ ...options, offsetMins: offsetMins() }, onEvent);
      if (current()) {
        const before = this.state.log;
        this.#set(withLook(this.state, answer, this.#timers.now()));
        // The watch goes on while the user works elsewhere: what arrived is said wherever they are.
        const news = newsOf(answer.checked, before);
        if (news.length > 0) announce(watchCheckedText(news));
      }
    } catch (failure) {
      if (current()) this.#set(withFailedLook(this.state, errorText(failure), this.#timers.now()));
    } finally {
      underWay = false;
      onEvent.close();
    }
  }

  // The log stays; a look under way is dropped when it answers.
  async stop(): Promise<void> {
    if (this.#timer !== null) this.#timers.cancel(this.#timer);
    this.#timer = null;
    this.#set({ ...this.state, options: null, on: false, busy: null });
    try {
      await this.#bridge().watchCancel();
    } catch {
      // Nothing was running to stop.
    }
  }
}

// ---- texts -----------------------------------------------------------------------------------------------------

function clockText(ms: number): string {
  const at = new Date(ms);
  return `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
}

// What a look checked that is worth saying: a delivery that can't be read is looked at again every look, and the
// same failure again says nothing new.
export function newsOf(checked: readonly BatchItem[], log: readonly BatchItem[]): BatchItem[] {
  return checked.filter((item) => {
    const prior = log.find((entry) => entry.folder === item.folder);
    return !(prior && item.outcome === 'error' && prior.outcome === 'error' && prior.error === item.error);
  });
}

// "Watch folder checked Incoming_A: doesn't meet it.", each delivery of the look named with its outcome.
export function watchCheckedText(checked: readonly BatchItem[]): string {
  const each = checked.map((item) => `${item.name}: ${OUTCOME_PILLS[item.outcome].toLowerCase()}`);
  return `Watch folder checked ${each.join('; ')}.`;
}

export function watchStatus(state: WatchState): string {
  if (state.busy !== null) return `Checking ${state.busy || 'the folder'}…`;
  let text = `Watching ${lastPart(state.options?.root ?? '')}`;
  if (state.lastLook !== null) text += ` · looked ${clockText(state.lastLook)}, again every 30 s`;
  if (state.waiting.length > 0) text += ` · ${countText(state.waiting.length, 'delivery', 'deliveries')} still arriving`;
  return text;
}

// Only when some logged delivery came with a receipt.
export function receiptsLine(log: readonly BatchItem[]): string | null {
  const outcomes = log.map((item) => item.intake?.outcome).filter((outcome) => outcome !== undefined && outcome !== 'noReceipt');
  if (outcomes.length === 0) return null;
  const accepted = outcomes.filter((outcome) => outcome === 'accepted').length;
  const replies = outcomes.filter((outcome) => outcome === 'replyDrafted').length;
  const byHand = outcomes.filter((outcome) => outcome === 'checkByHand').length;
  return `Receipts: ${countText(accepted, 'delivery', 'deliveries')} accepted, ${countText(replies, 'reply', 'replies')} drafted, ${byHand} to check by hand.`;
}

export const SETTLE_CHOICES: readonly (readonly [number, string])[] = [
  [30, '30 seconds'],
  [60, '1 minute'],
  [300, '5 minutes'],
  [900, '15 minutes'],
];
