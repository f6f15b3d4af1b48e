import { describe, expect, test } from 'vitest';
import { Store } from '../src/common/store';

interface Shape {
  count: number;
  name: string;
  tags: readonly string[];
}

const start = (): Shape => ({ count: 0, name: 'a', tags: [] });

describe('Store', () => {
  test('tells every listener once per change, in the order they subscribed, with the new state readable', () => {
    const store = new Store(start());
    const heard: string[] = [];
    store.subscribe(() => heard.push(`first ${store.get().count}`));
    store.subscribe(() => heard.push(`second ${store.get().count}`));
    store.set({ ...store.get(), count: 1 });
    store.set((state) => ({ ...state, count: state.count + 1 }));
    expect(heard).toEqual(['first 1', 'second 1', 'first 2', 'second 2']);
  });

  test('an updater sees the current state, and returning it unchanged tells no one', () => {
    const store = new Store(start());
    let calls = 0;
    store.subscribe(() => calls++);
    const seen: number[] = [];
    store.set((state) => {
      seen.push(state.count);
      return { ...state, count: 5 };
    });
    store.set((state) => {
      seen.push(state.count);
      return state;
    });
    store.set(store.get());
    expect(seen).toEqual([0, 5]);
    expect(calls).toBe(1);
    expect(store.get().count).toBe(5);
  });

  test('a store of functions takes a function as an updater', () => {
    const first = () => 'first';
    const second = () => 'second';
    const store = new Store<() => string>(first);
    store.set(() => second);
    expect(store.get()()).toBe('second');
  });

  test('unsubscribing stops the listener, and a second unsubscribe changes nothing', () => {
    const store = new Store(start());
    let a = 0;
    let b = 0;
    const stopA = store.subscribe(() => a++);
    const stopB = store.subscribe(() => b++);
    store.set((state) => ({ ...state, count: 1 }));
    stopA();
    stopA();
    store.set((state) => ({ ...state, count: 2 }));
    expect([a, b]).toEqual([1, 2]);
    stopB();
    store.set((state) => ({ ...state, count: 3 }));
    expect([a, b]).toEqual([1, 2]);
  });

  test('the same function subscribed twice is two subscriptions', () => {
    const store = new Store(0);
    let calls = 0;
    const listener = () => calls++;
    const stopFirst = store.subscribe(listener);
    store.subscribe(listener);
    store.set(1);
    stopFirst();
    store.set(2);
    expect(calls).toBe(3);
  });

  test('unsubscribing during a notification: a listener not reached yet is not called, the others are', () => {
    const store = new Store(0);
    const heard: string[] = [];
    let stopThird = () => {};
    const stopFirst = store.subscribe(() => {
      heard.push('first');
      stopFirst();
    });
    store.subscribe(() => {
      heard.push('second');
      stopThird();
    });
    stopThird = store.subscribe(() => heard.push('third'));
    store.subscribe(() => heard.push('fourth'));
    store.set(1);
    store.set(2);
    expect(heard).toEqual(['first', 'second', 'fourth', 'second', 'fourth']);
  });

  test('a listener that subscribes another during a notification is heard by it from the next change on', () => {
    const store = new Store(0);
    const heard: number[] = [];
    let added = false;
    store.subscribe(() => {
      if (added) return;
      added = true;
      store.subscribe(() => heard.push(store.get()));
    });
    store.set(1);
    store.set(2);
    expect(heard).toEqual([2]);
  });

  test('a listener that sets the store again lets everyone hear the latest state', () => {
    const store = new Store(0);
    const seen: number[] = [];
    store.subscribe(() => {
      if (store.get() === 1) store.set(2);
    });
    store.subscribe(() => seen.push(store.get()));
    store.set(1);
    expect(store.get()).toBe(2);
    expect(seen.at(-1)).toBe(2);
  });
});

describe('Store.select', () => {
  test('tells only when the selected part changes', () => {
    const store = new Store(start());
    const count = store.select((state) => state.count);
    const heard: number[] = [];
    count.subscribe(() => heard.push(count.get()));
    store.set((state) => ({ ...state, name: 'b' }));
    store.set((state) => ({ ...state, tags: ['x'] }));
    store.set((state) => ({ ...state, count: 1 }));
    store.set((state) => ({ ...state, name: 'c', count: 1 }));
    store.set((state) => ({ ...state, count: 2 }));
    expect(heard).toEqual([1, 2]);
  });

  test('an equality given for a part built afresh keeps unrelated changes quiet', () => {
    const store = new Store(start());
    const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((tag, i) => tag === b[i]);
    const sorted = store.select((state) => [...state.tags].sort(), sameList);
    let calls = 0;
    sorted.subscribe(() => calls++);
    store.set((state) => ({ ...state, count: 9 }));
    store.set((state) => ({ ...state, tags: ['b', 'a'] }));
    store.set((state) => ({ ...state, tags: ['a', 'b'] }));
    expect(calls).toBe(1);
    expect(sorted.get()).toEqual(['a', 'b']);
  });

  test('reads the current part whether or not anyone listens, and follows changes made while no one did', () => {
    const store = new Store(start());
    const name = store.select((state) => state.name);
    store.set((state) => ({ ...state, name: 'b' }));
    expect(name.get()).toBe('b');
    const heard: string[] = [];
    const stop = name.subscribe(() => heard.push(name.get()));
    store.set((state) => ({ ...state, name: 'c' }));
    stop();
    store.set((state) => ({ ...state, name: 'd' }));
    expect(name.get()).toBe('d');
    name.subscribe(() => heard.push(name.get()));
    store.set((state) => ({ ...state, name: 'd', count: 3 }));
    store.set((state) => ({ ...state, name: 'e' }));
    expect(heard).toEqual(['c', 'e']);
  });

  test('stops listening to the store once its last listener has gone', () => {
    const store = new Store(start());
    let selections = 0;
    const count = store.select((state) => {
      selections++;
      return state.count;
    });
    const stopA = count.subscribe(() => {});
    const stopB = count.subscribe(() => {});
    stopA();
    store.set((state) => ({ ...state, count: 1 }));
    const whileHeard = selections;
    stopB();
    store.set((state) => ({ ...state, count: 2 }));
    store.set((state) => ({ ...state, count: 3 }));
    expect(selections).toBe(whileHeard);
  });

  test('a listener of the selection that unsubscribes another during a notification keeps it from being called', () => {
    const store = new Store(start());
    const count = store.select((state) => state.count);
    const heard: string[] = [];
    let stopSecond = () => {};
    count.subscribe(() => {
      heard.push('first');
      stopSecond();
    });
    stopSecond = count.subscribe(() => heard.push('second'));
    store.set((state) => ({ ...state, count: 1 }));
    expect(heard).toEqual(['first']);
  });
});
