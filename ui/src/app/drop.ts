// Where files dropped on the window go, by the screen they were dropped on: the first rule that applies.

import { isStemPath } from '../bridge/api';
import type { ScreenId } from './state';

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
