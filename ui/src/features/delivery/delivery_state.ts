// The Delivery screen's state: the spec in use and the one it was opened as, whether it was edited since, the
// delivery folder and the check's run. The model keeps it for the session, whichever screen is open.

import type { CheckEvent, DeliveryReport, DeliverySpec, LoudnessPreset } from '../../records/delivery_records';

export type DeliveryRun =
  | { kind: 'idle' }
  | { kind: 'running'; done: number; total: number; what: string }
  | { kind: 'done'; report: DeliveryReport };

// What is being done with a finished report: its receipt (every file fingerprinted and the delivery checked again),
// its bext copies (every WAV file copied and read back), or a quick save of a document, CSV or QC sheet.
export type ReportWork = 'receipt' | 'bext' | 'save';

export interface DeliveryState {
  spec: DeliverySpec | null;
  original: DeliverySpec | null;
  changed: boolean;
  editing: boolean;
  folder: string | null;
  run: DeliveryRun;
  error: string | null;
  // What the spec's last save said.
  savedNote: string | null;
  // What the last action on the report wrote.
  actionNote: string | null;
  // The action on the report under way, if any. Kept here rather than in the report's buttons, so that it outlives
  // the report leaving the screen: its end is still told, and the delivery isn't checked again under it.
  acting: ReportWork | null;
}

export type DeliveryAction =
  // The first spec, once presets and examples are in: kept if one is already set.
  | { type: 'opened'; first: DeliverySpec | null; blank: DeliverySpec }
  // A spec picked, opened from a file, or blank (null original).
  | { type: 'choose'; spec: DeliverySpec; original: DeliverySpec | null }
  | { type: 'edit'; spec: DeliverySpec }
  | { type: 'saved'; spec: DeliverySpec; note: string }
  | { type: 'toggleEditing' }
  | { type: 'folder'; folder: string }
  | { type: 'checkStarted' }
  | { type: 'progress'; event: CheckEvent }
  | { type: 'checked'; report: DeliveryReport }
  | { type: 'checkFailed'; error: string }
  | { type: 'error'; error: string | null }
  | { type: 'note'; note: string | null }
  | { type: 'acting'; work: ReportWork | null };

export const READING = 'Reading the files';

export function initialDeliveryState(): DeliveryState {
  return { spec: null, original: null, changed: false, editing: false, folder: null, run: { kind: 'idle' }, error: null, savedNote: null, actionNote: null, acting: null };
}

// What the screen opens with: the presets and the examples that could be read, and the first failure's words.
// Either list may fail on its own; the screen still opens on a spec, so the user can open one or start blank.
export interface Opening {
  presets: LoudnessPreset[];
  examples: DeliverySpec[];
  error: string | null;
}

export function openingFrom(presets: PromiseSettledResult<LoudnessPreset[]>, examples: PromiseSettledResult<DeliverySpec[]>, describe: (failure: unknown) => string): Opening {
  const failed = [presets, examples].find((outcome) => outcome.status === 'rejected');
  return {
    presets: presets.status === 'fulfilled' ? presets.value : [],
    examples: examples.status === 'fulfilled' ? examples.value : [],
    error: failed?.status === 'rejected' ? describe(failed.reason) : null,
  };
}

// A finished check no longer answers for a spec that changed; a running one is left to finish.
function withoutFinished(run: DeliveryRun): DeliveryRun {
  return run.kind === 'done' ? { kind: 'idle' } : run;
}

// The note of the report's last action goes with the report, unless an action is still under way: its note is
// yet to come, and says how the receipt or the copies ended.
function noteAfterReportGoes(state: DeliveryState): string | null {
  return state.acting !== null ? state.actionNote : null;
}

export function progressWhat(event: CheckEvent): string {
  if (event.type === 'reading') return READING;
  return event.track !== '' ? `Null test: ${event.track}` : 'Null tests';
}

export function deliveryReducer(state: DeliveryState, action: DeliveryAction): DeliveryState {
  switch (action.type) {
    case 'opened':
      if (state.spec) return state;
      return { ...state, spec: action.first ?? action.blank, original: action.first, changed: false };
    case 'choose':
      return { ...state, spec: action.spec, original: action.original, changed: false, savedNote: null, run: withoutFinished(state.run), actionNote: noteAfterReportGoes(state) };
    case 'edit':
      return { ...state, spec: action.spec, changed: true, savedNote: null, run: withoutFinished(state.run), actionNote: noteAfterReportGoes(state) };
    case 'saved':
      return { ...state, spec: action.spec, original: action.spec, changed: false, savedNote: action.note };
    case 'toggleEditing':
      return { ...state, editing: !state.editing };
    case 'folder':
      // The receipt goes into the folder checked, and the copies are read from it: another waits until they're done.
      if (state.acting !== null) return state;
      return { ...state, folder: action.folder, actionNote: null, run: state.run.kind === 'running' ? state.run : { kind: 'idle' } };
    case 'checkStarted':
      if (state.acting !== null) return state;
      return { ...state, error: null, actionNote: null, run: { kind: 'running', done: 0, total: 0, what: READING } };
    case 'progress':
      if (state.run.kind !== 'running') return state;
      return { ...state, run: { kind: 'running', done: action.event.done, total: action.event.total, what: progressWhat(action.event) } };
    case 'checked':
      return { ...state, actionNote: null, run: { kind: 'done', report: action.report } };
    case 'checkFailed':
      return { ...state, error: action.error, run: { kind: 'idle' } };
    case 'error':
      return { ...state, error: action.error };
    case 'note':
      return { ...state, actionNote: action.note, error: null };
    case 'acting':
      return { ...state, acting: action.work };
    default:
      return state;
  }
}

// "Reading the files (3 of 12)", or "Reading the files…" before the total is known; the bar's percent beside it.
export function progressLine(run: { done: number; total: number; what: string }): { text: string; percent: number } {
  if (run.total === 0) return { text: `${run.what}…`, percent: 0 };
  return { text: `${run.what} (${Math.min(run.done, run.total)} of ${run.total})`, percent: Math.round((Math.min(run.done, run.total) / run.total) * 100) };
}
