// Where files dropped on the window go, by the screen they were dropped on: the first rule that applies.

import { isStemPath } from '../bridge/api';
import type { ScreenId } from './state';

// What a drop that came without paths says.
export const DROP_NEEDS_WINDOW = 'Drops need the Vorn window; choose the folder instead.';

// The words inviting a drop. Only the desktop window can take one: a served page invites a choice instead, and
// says why while files are dragged over it.
export function dropInvitation(words: { idle: string; over: string; served: string }, dragOver: boolean, inWindow: boolean): string {
  if (!inWindow) return dragOver ? DROP_NEEDS_WINDOW : words.served;
  return dragOver ? words.over : words.idle;
}

export type DropRoute =
  | { kind: 'none' }
  | { kind: 'samples'; path: string }
  | { kind: 'source'; path: string; stay: boolean }
  | { kind: 'files'; paths: string[]; stay: boolean }
  | { kind: 'batch'; paths: string[] };

export function routeDrop(paths: readonly string[], screen: ScreenId): DropRoute {
  const first = paths[0];
  if (first === undefined) return { kind: 'none' };
  if (screen === 'samples') return { kind: 'samples', path: first };
  if (screen === 'cutdowns') {
    if (paths.length === 1 && !isStemPath(first)) return { kind: 'source', path: first, stay: true };
    return { kind: 'files', paths: [...paths], stay: true };
  }
  const allStems = paths.every(isStemPath);
  if (allStems && (paths.length > 1 || screen === 'batch')) return { kind: 'files', paths: [...paths], stay: false };
  if (paths.length > 1 || screen === 'batch') return { kind: 'batch', paths: [...paths] };
  return { kind: 'source', path: first, stay: false };
}

// What the watcher below asks of the page.
export interface DropTaker {
  setDragOver(on: boolean): void;
  drop(paths: readonly string[]): void;
  dropWithoutPaths(): void;
}

// The window (or a stand-in) the watcher listens on. `__vornDrop` is where the desktop window hands a drop's
// paths over: a drop in the page itself carries the files' contents, never their paths.
export interface DropHost {
  addEventListener(type: string, listener: (event: Event) => void): void;
  removeEventListener(type: string, listener: (event: Event) => void): void;
  __vornDrop?: (paths: string[]) => void;
}

interface FileDragEvent extends Event {
  dataTransfer?: { types: readonly string[] } | null;
}

// Files dragged over the page: the look changes everywhere, and the browser is kept from opening a dropped file.
// In the desktop window the window then hands the paths over; a served page has none to open and says so.
// Answers the function that stops watching.
export function watchFileDrops(host: DropHost, taker: DropTaker, inWindow: boolean): () => void {
  let depth = 0;
  const carriesFiles = (event: FileDragEvent) => event.dataTransfer?.types.includes('Files') === true;
  const enter = (event: Event) => {
    if (!carriesFiles(event)) return;
    depth += 1;
    taker.setDragOver(true);
  };
  const over = (event: Event) => {
    if (carriesFiles(event)) event.preventDefault();
  };
  const leave = () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) taker.setDragOver(false);
  };
  const drop = (event: Event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth = 0;
    if (inWindow) taker.setDragOver(false);
    else taker.dropWithoutPaths();
  };
  const handOver = (paths: string[]) => taker.drop(paths);
  host.addEventListener('dragenter', enter);
  host.addEventListener('dragover', over);
  host.addEventListener('dragleave', leave);
  host.addEventListener('drop', drop);
  host.__vornDrop = handOver;
  return () => {
    host.removeEventListener('dragenter', enter);
    host.removeEventListener('dragover', over);
    host.removeEventListener('dragleave', leave);
    host.removeEventListener('drop', drop);
    if (host.__vornDrop === handOver) delete host.__vornDrop;
  };
}
