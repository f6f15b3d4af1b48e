// The undo history of one folder's choices: snapshots of {decisions, clean}, the newest last.

import type { CleanChoices, Decisions } from '../records/types';

export interface Choices {
  decisions: Decisions;
  clean: CleanChoices;
}

export const UNDO_LIMIT = 100;

export interface History {
  undo: readonly Choices[];
  redo: readonly Choices[];
}

export function emptyHistory(): History {
  return { undo: [], redo: [] };
}

// Before a user change: the present goes on the undo stack (the oldest falls off past the limit) and the redo
// stack empties.
export function recordChange(history: History, present: Choices): History {
  const undo = [...history.undo, present];
  if (undo.length > UNDO_LIMIT) undo.splice(0, undo.length - UNDO_LIMIT);
  return { undo, redo: [] };
}

// The choices to apply and the history after; nothing when there is nothing to undo.
export function undo(history: History, present: Choices): { history: History; apply: Choices } | null {
  const apply = history.undo[history.undo.length - 1];
  if (!apply) return null;
  return { history: { undo: history.undo.slice(0, -1), redo: [...history.redo, present] }, apply };
}

export function redo(history: History, present: Choices): { history: History; apply: Choices } | null {
  const apply = history.redo[history.redo.length - 1];
  if (!apply) return null;
  return { history: { undo: [...history.undo, present], redo: history.redo.slice(0, -1) }, apply };
}
