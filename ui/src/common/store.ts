// One piece of observable state: read it, replace it, and hear when it changes. The page's models, runners and
// players keep their state in one of these, and components draw from it with `useStore`, which redraws only when
// the part a component reads has changed.

import { useEffect, useReducer, useRef } from 'preact/hooks';

export type Listener = () => void;

// Something that has a current value and says when it changes.
export interface Subscribable<T> {
  get(): T;
  subscribe(listener: Listener): () => void;
}

// Listeners heard in the order they subscribed. One that unsubscribes during a change is not called for it any
// more, even when it had not been reached yet; one that subscribes during a change is heard from the next one.
class Listeners {
  readonly #set = new Set<Listener>();

  add(listener: Listener): () => void {
    // Each subscription is its own, so subscribing the same function twice needs two unsubscribes.
    const own: Listener = () => listener();
    this.#set.add(own);
    return () => {
      this.#set.delete(own);
    };
  }

  get size(): number {
    return this.#set.size;
  }

  notify(): void {
    for (const listener of [...this.#set]) if (this.#set.has(listener)) listener();
  }
}

export class Store<S> implements Subscribable<S> {
  #state: S;
  readonly #listeners = new Listeners();

  constructor(initial: S) {
    this.#state = initial;
  }

  get(): S {
    return this.#state;
  }

  // The next state, or a function of the current one. The same state again tells no one.
  set(next: S | ((state: S) => S)): void {
    const value = typeof next === 'function' ? (next as (state: S) => S)(this.#state) : next;
    if (Object.is(value, this.#state)) return;
    this.#state = value;
    this.#listeners.notify();
  }

  subscribe(listener: Listener): () => void {
    return this.#listeners.add(listener);
  }

  // A part of the state that tells its listeners only when that part changes (by `equal`, same value by default).
  select<T>(selector: (state: S) => T, equal: (a: T, b: T) => boolean = Object.is): Subscribable<T> {
    return new Selection(this, selector, equal);
  }
}

class Selection<S, T> implements Subscribable<T> {
  readonly #source: Subscribable<S>;
  readonly #selector: (state: S) => T;
  readonly #equal: (a: T, b: T) => boolean;
  readonly #listeners = new Listeners();
  #stop: (() => void) | null = null;
  #value: T;

  constructor(source: Subscribable<S>, selector: (state: S) => T, equal: (a: T, b: T) => boolean) {
    this.#source = source;
    this.#selector = selector;
    this.#equal = equal;
    this.#value = selector(source.get());
  }

  // While no one listens the selection doesn't follow its source, so it reads the part afresh.
  get(): T {
    if (this.#stop === null) this.#take(this.#selector(this.#source.get()));
    return this.#value;
  }

  #take(value: T): boolean {
    if (this.#equal(this.#value, value)) return false;
    this.#value = value;
    return true;
  }

  subscribe(listener: Listener): () => void {
    if (this.#stop === null) {
      this.#take(this.#selector(this.#source.get()));
      this.#stop = this.#source.subscribe(() => {
        if (this.#take(this.#selector(this.#source.get()))) this.#listeners.notify();
      });
    }
    const remove = this.#listeners.add(listener);
    let subscribed = true;
    return () => {
      if (!subscribed) return;
      subscribed = false;
      remove();
      if (this.#listeners.size === 0 && this.#stop !== null) {
        this.#stop();
        this.#stop = null;
      }
    };
  }
}

// The selected part of the store's state; the component draws again only when that part changes. Without a
// selector, the whole state.
export function useStore<S>(store: Subscribable<S>): S;
export function useStore<S, T>(store: Subscribable<S>, selector: (state: S) => T, equal?: (a: T, b: T) => boolean): T;
export function useStore<S, T>(store: Subscribable<S>, selector?: (state: S) => T, equal: (a: T, b: T) => boolean = Object.is): S | T {
  const pick = selector ?? ((state: S) => state as unknown as T);
  const [, redraw] = useReducer((n: number, _change: void) => n + 1, 0);
  const drawn = pick(store.get());
  // The selector is often a new function on each drawing: the listener reads the latest one and what it drew.
  const latest = useRef({ pick, equal, drawn });
  latest.current = { pick, equal, drawn };
  useEffect(() => {
    const check = () => {
      const { pick: read, equal: same, drawn: shown } = latest.current;
      if (!same(shown, read(store.get()))) redraw();
    };
    const stop = store.subscribe(check);
    // A change between the drawing and the subscription would otherwise wait for the next one.
    check();
    return stop;
  }, [store]);
  return drawn;
}
