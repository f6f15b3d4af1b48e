// Gathers messages that arrive in bursts and hands them on together: the first message into an empty buffer
// starts one timer, and everything gathered by then goes out in one call. A scan of thousands of files then
// changes the page state at most once per interval, however fast its messages come.

export interface Timers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const browserTimers: Timers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class Coalescer<T> {
  readonly #interval: number;
  readonly #deliver: (items: T[]) => void;
  readonly #timers: Timers;
  #buffer: T[] = [];
  #timer: unknown = null;

  constructor(interval: number, deliver: (items: T[]) => void, timers: Timers = browserTimers) {
    this.#interval = interval;
    this.#deliver = deliver;
    this.#timers = timers;
  }

  push(item: T): void {
    this.#buffer.push(item);
    if (this.#timer === null) this.#timer = this.#timers.set(() => this.flush(), this.#interval);
  }

  // Sends whatever is gathered now (nothing when empty) and stops the pending timer.
  flush(): void {
    if (this.#timer !== null) {
      this.#timers.clear(this.#timer);
      this.#timer = null;
    }
    if (this.#buffer.length === 0) return;
    const items = this.#buffer;
    this.#buffer = [];
    this.#deliver(items);
  }
}

// Runs `work` once `ms` after the last call of `schedule`; a newer call replaces the pending one.
export class Debounce {
  readonly #ms: number;
  readonly #timers: Timers;
  #timer: unknown = null;

  constructor(ms: number, timers: Timers = browserTimers) {
    this.#ms = ms;
    this.#timers = timers;
  }

  schedule(work: () => void): void {
    this.cancel();
    this.#timer = this.#timers.set(() => {
      this.#timer = null;
      work();
    }, this.#ms);
  }

  cancel(): void {
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
  }

  get pending(): boolean {
    return this.#timer !== null;
  }
}
