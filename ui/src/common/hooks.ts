import { createContext } from 'preact';
import { useContext, useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import { useStore } from './store';
import type { PageModel, Snapshot } from '../app/model';
import type { Kept } from '../app/screen_keep';

export const ModelContext = createContext<PageModel | null>(null);

export function useModel(): PageModel {
  const model = useContext(ModelContext);
  if (!model) throw new Error('The page model is missing');
  return model;
}

// The model's current snapshot; the component draws again whenever it changes.
export function useSnapshot(): Snapshot {
  return useStore(useModel().store);
}

// A piece of the work a screen keeps in the model, and its dispatch; the component draws again when it changes.
export function useKept<S, A>(kept: Kept<S, A>): [S, (action: A) => void] {
  return [useStore(kept.store), kept.dispatch];
}

// The element's content-box width, kept current.
export function useWidth<T extends HTMLElement>(): [preact.RefObject<T>, number] {
  const ref = useRef<T>(null);
  const [width, setWidth] = useReducer((_: number, next: number) => next, 0);
  useEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    setWidth(element.clientWidth);
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

// The element's inner height, kept current, measured before the first paint: what a list drawn only near its view
// needs to know how many rows are in view.
export function useViewHeight<T extends HTMLElement>(): [preact.RefObject<T>, number] {
  const ref = useRef<T>(null);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    setHeight(element.clientHeight);
    const observer = new ResizeObserver(() => setHeight(element.clientHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, height];
}

// Whether the page is drawn light: the theme in use, which applyTheme keeps on the root element.
export function prefersLight(): boolean {
  return document.documentElement.dataset.theme === 'light';
}

// A row of a listbox that takes the focus when it becomes selected while the focus is on another row of the same
// list, or on a control inside one: the arrow keys then move the focus with the selection. `rowClass` names the
// list's rows.
export function useFocusWithSelection<T extends HTMLElement>(selected: boolean, rowClass: string): preact.RefObject<T> {
  const row = useRef<T>(null);
  useEffect(() => {
    const list = row.current?.closest('[role="listbox"]');
    const from = document.activeElement?.closest(`.${rowClass}`);
    if (selected && list && from && from !== row.current && from.closest('[role="listbox"]') === list) row.current?.focus();
  }, [selected]);
  return row;
}
