// Dragging lanes on Arrange: a press becomes a drag once the pointer has moved far enough, the window scrolls
// near its edges, and the drop place follows the pointer over group heads and lanes.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { Decisions, GroupId } from '../../records/types';
import { dropIndex, moveTrack, type Lane, type LaneGroup } from './arrange';

const DRAG_START_PX = 5;
const EDGE_PX = 48;
const SCROLL_STEP_PX = 14;

interface DropPlace {
  group: GroupId;
  place: number;
}

interface DragState {
  id: string;
  startX: number;
  startY: number;
  dragging: boolean;
  target: DropPlace | null;
}

function dropPlaceAt(x: number, y: number, groups: readonly LaneGroup[]): DropPlace | null {
  const element = document.elementFromPoint(x, y);
  const head = element?.closest<HTMLElement>('[data-group-head]');
  if (head) return { group: head.dataset.groupHead as GroupId, place: 0 };
  const row = element?.closest<HTMLElement>('[data-lane-id]');
  if (!row) return null;
  const id = row.dataset.laneId;
  for (const entry of groups) {
    const index = entry.lanes.findIndex((lane) => lane.id === id);
    if (index === -1) continue;
    const rect = row.getBoundingClientRect();
    return { group: entry.group.id, place: y > rect.top + rect.height / 2 ? index + 1 : index };
  }
  return null;
}

// The lane being dragged and where it would land, whether a drag has just ended (so its click selects nothing),
// and the handler that starts one from a lane.
export function useLaneDrag(groups: readonly LaneGroup[], decisions: Decisions, editing: string | null, onMove: (next: Decisions) => void) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);
  const justDragged = useRef(false);

  useEffect(() => {
    if (!drag) return undefined;
    const move = (event: PointerEvent) => {
      const current = dragRef.current;
      if (!current) return;
      if (!current.dragging && Math.hypot(event.clientX - current.startX, event.clientY - current.startY) < DRAG_START_PX) return;
      const screen = document.getElementById('screen');
      if (screen) {
        const box = screen.getBoundingClientRect();
        if (event.clientY < box.top + EDGE_PX) screen.scrollTop -= SCROLL_STEP_PX;
        else if (event.clientY > box.bottom - EDGE_PX) screen.scrollTop += SCROLL_STEP_PX;
      }
      const next = { ...current, dragging: true, target: dropPlaceAt(event.clientX, event.clientY, groups) };
      dragRef.current = next;
      setDrag(next);
    };
    const end = (event: PointerEvent) => {
      const current = dragRef.current;
      dragRef.current = null;
      setDrag(null);
      if (!current?.dragging) return;
      justDragged.current = true;
      setTimeout(() => {
        justDragged.current = false;
      }, 0);
      if (event.type !== 'pointerup' || !current.target) return;
      const { group, place } = current.target;
      const next = moveTrack(groups, decisions, current.id, group, dropIndex(groups, current.id, group, place));
      onMove(next);
    };
    const listeners = [
      ['pointermove', move],
      ['pointerup', end],
      ['pointercancel', end],
    ] as const;
    for (const [name, listener] of listeners) window.addEventListener(name, listener);
    return () => {
      for (const [name, listener] of listeners) window.removeEventListener(name, listener);
    };
  }, [drag !== null, groups, decisions]);

  const press = (lane: Lane) => (event: PointerEvent) => {
    if (event.button !== 0 || editing === lane.id) return;
    if ((event.target as HTMLElement).closest('button, input, select, textarea, .waveform-seek, .group-picker, .drag-handle')) return;
    const state: DragState = { id: lane.id, startX: event.clientX, startY: event.clientY, dragging: false, target: null };
    dragRef.current = state;
    setDrag(state);
  };
  return { drag, justDragged, press };
}
