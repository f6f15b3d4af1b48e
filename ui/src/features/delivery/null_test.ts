// The state of "Null test any files": the last result, the test under way and whether its Stop was pressed, and
// how the last test ended.

import { STOPPED_TEXT } from '../../bridge/bridge';
import type { NullResult } from '../../records/delivery_records';

export interface NullTestState {
  testing: boolean;
  stopped: boolean;
  result: NullResult | null;
  error: string | null;
  note: string | null;
}

export type NullTestAction = { type: 'chosen' } | { type: 'started' } | { type: 'stop' } | { type: 'tested'; result: NullResult } | { type: 'failed'; error: string };

export const NULL_TEST_STOPPED = 'Stopped: the null test wasn’t finished.';

export const NULL_TEST_START: NullTestState = { testing: false, stopped: false, result: null, error: null, note: null };

export function nullTestReduce(state: NullTestState, action: NullTestAction): NullTestState {
  switch (action.type) {
    case 'chosen':
      return { ...state, result: null, note: null };
    case 'started':
      return { ...state, testing: true, stopped: false, error: null, note: null };
    case 'stop':
      return state.testing ? { ...state, stopped: true } : state;
    case 'tested':
      return { ...state, testing: false, stopped: false, result: action.result };
    case 'failed':
      // The delivery's Stop is shared with the check: only the Stop pressed here makes the program's stop a note.
      if (state.stopped && action.error === STOPPED_TEXT) return { ...state, testing: false, stopped: false, note: NULL_TEST_STOPPED };
      return { ...state, testing: false, stopped: false, error: action.error };
  }
}
