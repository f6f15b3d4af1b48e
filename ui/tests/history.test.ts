import { describe, expect, test } from 'vitest';
import { UNDO_LIMIT, emptyHistory, recordChange, redo, undo, type Choices, type History } from '../src/app/history';

function choices(n: number): Choices {
  return { decisions: { t: { group: 'drums', name: `Take ${n}`, order: n } }, clean: {} };
}

// Makes `count` changes: choice 0 is the first present, each change moves to the next.
function changes(count: number): { history: History; present: Choices } {
  let history = emptyHistory();
  let present = choices(0);
  for (let n = 1; n <= count; n += 1) {
    history = recordChange(history, present);
    present = choices(n);
  }
  return { history, present };
}

describe('undo and redo', () => {
  test('nothing to undo or redo at first', () => {
    expect(undo(emptyHistory(), choices(0))).toBeNull();
    expect(redo(emptyHistory(), choices(0))).toBeNull();
  });

  test('undo brings back the choices before the change, redo the change', () => {
    const { history, present } = changes(2);
    const back = undo(history, present);
    expect(back?.apply).toEqual(choices(1));
    const forward = redo(back!.history, back!.apply);
    expect(forward?.apply).toEqual(choices(2));
    expect(forward?.history.undo).toHaveLength(2);
    expect(forward?.history.redo).toHaveLength(0);
  });

  test('a new change empties the redo stack', () => {
    const { history, present } = changes(3);
    const back = undo(history, present)!;
    const changed = recordChange(back.history, back.apply);
    expect(changed.redo).toHaveLength(0);
    expect(redo(changed, choices(9))).toBeNull();
  });

  test.each([
    [1, 1],
    [UNDO_LIMIT, UNDO_LIMIT],
    [UNDO_LIMIT + 1, UNDO_LIMIT],
    [250, UNDO_LIMIT],
  ])('%i changes keep %i steps', (made, kept) => {
    expect(changes(made).history.undo).toHaveLength(kept);
  });

  test('undoing 101 times after 101 changes restores only the state before the second change', () => {
    let { history, present } = changes(UNDO_LIMIT + 1);
    let undone = 0;
    for (let n = 0; n < UNDO_LIMIT + 1; n += 1) {
      const step = undo(history, present);
      if (!step) break;
      history = step.history;
      present = step.apply;
      undone += 1;
    }
    expect(undone).toBe(UNDO_LIMIT);
    expect(present).toEqual(choices(1));
  });
});
