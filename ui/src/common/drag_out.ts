// Files dragged out of the window into a DAW. While one of our own drags is under way a drop on the window is
// most likely that drag ending over the window, so drops are ignored until the shell reports the end, or for a
// minute when it never does.

import { countText } from './format';
import { laneFiles, type Lane } from '../features/session/arrange';
import { errorText } from '../bridge/bridge';

export const DRAG_OUT_GUARD_MS = 60_000;

// How far the pointer moves, pressed, before a press on a drag handle becomes a drag.
export const DRAG_OUT_START_PX = 5;

// How files leave the page for a DAW: a native drag in the desktop window; a browser on serve mode can't hand
// files to another program and says so; the demo has no real files to offer.
export type DragOut = 'none' | 'serve' | 'window';

export function dragOutOf(bridge: { isDemo: boolean; canDragOut: boolean }, windowShown: boolean): DragOut {
  if (bridge.isDemo || !bridge.canDragOut) return 'none';
  return windowShown ? 'window' : 'serve';
}

export const SERVE_DRAG_NOTE = 'Dragging into a DAW works only in the Vorn window, not in a browser.';

// What the shell says once when the drag ends.
export interface DragEnd {
  dropped: boolean;
}

export class DragOutGuard {
  readonly #now: () => number;
  #raisedAt: number | null = null;
  #turn = 0;

  constructor(now: () => number = () => Date.now()) {
    this.#now = now;
  }

  // Raised for one drag; the number it gives lowers this drag's guard and no later one.
  raise(): number {
    this.#turn += 1;
    this.#raisedAt = this.#now();
    return this.#turn;
  }

  lower(turn: number): void {
    if (turn === this.#turn) this.#raisedAt = null;
  }

  get up(): boolean {
    return this.#raisedAt !== null && this.#now() - this.#raisedAt < DRAG_OUT_GUARD_MS;
  }
}

// The page's one guard: raised by the bridge's `dragOut`, read by the drop handling.
export const pageDragOutGuard = new DragOutGuard();

// Starts the drag through `start`, which calls `ended` at the first message of the drag's channel. Nothing
// happens for an empty list. A start that fails lowers the guard and rejects with the sentence to show.
export async function startDragOut(
  paths: readonly string[],
  guard: DragOutGuard,
  start: (items: string[], ended: () => void) => Promise<unknown>,
): Promise<void> {
  if (paths.length === 0) return;
  const turn = guard.raise();
  try {
    await start([...paths], () => guard.lower(turn));
  } catch (failure) {
    guard.lower(turn);
    throw `Couldn't start the drag: ${errorText(failure)}`;
  }
}

// True once a pressed pointer has moved far enough from where it was pressed.
export function dragOutBegins(fromX: number, fromY: number, x: number, y: number): boolean {
  return Math.hypot(x - fromX, y - fromY) >= DRAG_OUT_START_PX;
}

// How a group's drag handle reads out: the group and how many files it drags (both of a joined pair).
export function groupDragLabel(groupName: string, lanes: readonly Lane[]): string {
  return `Drag to DAW: ${groupName}, ${countText(laneFiles(lanes).length, 'file')}`;
}

export function laneDragHint(lane: Pick<Lane, 'name'>): string {
  return `${lane.name}: drag into your DAW`;
}
