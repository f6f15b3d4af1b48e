// Make it pass: the panel's state under a finished delivery check, and the words it shows for a plan, a run and an
// undo. The state holds the texts as typed and the options made from them, so that a preview is dropped only
// when what would be sent changes.

import type { CheckedReport, FixEvent, FixOptions, FixPlan, FixRunResult, FixStep, FixStepKind, FixUndoAnswer, ManualFix, PlannedFile, RuleResult, Tags } from '../../bridge/fix_api';
import { STOPPED_TEXT } from '../../bridge/bridge';
import { countText, lastPart } from '../../common/format';
import type { KeyValueStore } from '../../app/settings';
import { confirmedTags, readTrackDetails } from '../metadata/track_details';

export const STEP_BADGES: Record<FixStepKind, string> = {
  convert: 'Converted',
  rename: 'Renamed',
  tags: 'Tags',
  gain: 'Gain',
  make: 'Made',
  layout: 'Moved',
  bext: 'Loudness',
};

export const BUSY_PLANNING = 'Planning the fixed copy';
export const BUSY_WRITING = 'Writing the fixed copy';
export const BUSY_UNDOING = 'Removing the fixed copy';

// The two runs of the panel the program can stop: the preview (its versions cut as a cutdown job) and the write.
export type FixStop = 'preview' | 'write';
export const STOPPING = 'Stopping';

export type FixText = 'composers' | 'publishers' | 'bpm' | 'key' | 'owner' | 'contact';

export interface FixPanelState {
  open: boolean;
  texts: Record<FixText, string>;
  options: FixOptions;
  plan: FixPlan | null;
  busy: string | null;
  // The run under way that a Stop may end, and whether a Stop was pressed for it.
  stoppable: FixStop | null;
  stopped: boolean;
  result: FixRunResult | null;
  note: string | null;
  error: string | null;
}

export type FixAction =
  | { type: 'open' }
  | { type: 'cancel' }
  | { type: 'text'; field: FixText; text: string }
  | { type: 'groupedStems'; on: boolean }
  | { type: 'destination'; path: string | null }
  | { type: 'newReport' }
  | { type: 'busy'; text: string; stop?: FixStop | null }
  | { type: 'stop' }
  | { type: 'progress'; event: FixEvent }
  | { type: 'planned'; plan: FixPlan }
  | { type: 'written'; result: FixRunResult }
  | { type: 'undone'; answer: FixUndoAnswer }
  | { type: 'failed'; error: string };

const NO_TEXTS: Record<FixText, string> = { composers: '', publishers: '', bpm: '', key: '', owner: '', contact: '' };

function blankToNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

// The options the typed texts stand for: a blank composer or publisher field is left out rather than sent empty.
export function optionsFromTexts(texts: Record<FixText, string>, base: FixOptions): FixOptions {
  const tags: Tags = {};
  if (texts.composers.trim() !== '') tags.composers = texts.composers;
  if (texts.publishers.trim() !== '') tags.publishers = texts.publishers;
  return {
    ...base,
    tags,
    rights: { ...base.rights, owner: texts.owner, contact: texts.contact },
    bpm: blankToNull(texts.bpm),
    key: blankToNull(texts.key),
  };
}

export function initialFixState(track: Tags): FixPanelState {
  return {
    open: false,
    texts: NO_TEXTS,
    options: { destination: null, tags: {}, rights: { owner: '', year: '', contact: '', extra: '' }, bpm: null, key: null, groupedStems: false, track },
    plan: null,
    busy: null,
    stoppable: null,
    stopped: false,
    result: null,
    note: null,
    error: null,
  };
}

function sameOptions(a: FixOptions, b: FixOptions): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// Any change of what would be sent drops the preview, so a stale plan is never written.
function withOptions(state: FixPanelState, options: FixOptions, texts = state.texts): FixPanelState {
  const changed = !sameOptions(state.options, options);
  return { ...state, texts, options, plan: changed ? null : state.plan };
}

export function fixReducer(state: FixPanelState, action: FixAction): FixPanelState {
  switch (action.type) {
    case 'open':
      return { ...state, open: true, note: null, error: null };
    case 'cancel':
      return { ...state, open: false, plan: null, error: null };
    case 'text': {
      const texts = { ...state.texts, [action.field]: action.text };
      return withOptions(state, optionsFromTexts(texts, state.options), texts);
    }
    case 'groupedStems':
      return withOptions(state, { ...state.options, groupedStems: action.on });
    case 'destination':
      return withOptions(state, { ...state.options, destination: action.path });
    case 'newReport':
      return { ...state, plan: null, error: null };
    case 'busy':
      return { ...state, busy: action.text, stoppable: action.stop ?? null, stopped: false, note: null, error: null };
    case 'stop':
      return state.stoppable === null || state.stopped ? state : { ...state, busy: STOPPING, stopped: true };
    case 'progress':
      // Served, a run's messages travel apart from its answer and may come after it: once the run has ended they
      // no longer say anything, and must not leave a busy line standing under the result. Once stopped, the line
      // says so until the answer comes.
      return state.busy === null || state.stopped ? state : { ...state, busy: runBusyText(action.event) };
    case 'planned':
      return { ...ended(state), plan: action.plan, note: state.stopped ? 'Stopped too late: the preview was made.' : null, error: null };
    case 'written':
      return { ...ended(state), open: false, plan: null, result: action.result, note: state.stopped ? 'Stopped too late: the fixed copy was made.' : null, error: null };
    case 'undone':
      return { ...ended(state), open: false, plan: null, result: null, error: null, note: undoNote(action.answer) };
    case 'failed':
      // A failed plan keeps the form, a failed write the preview, a failed undo the result. The program's answer
      // to a Stop is what was asked for, so it is a note.
      if (state.stopped && action.error === STOPPED_TEXT) return { ...ended(state), note: stoppedNote(state.stoppable), error: null };
      return { ...ended(state), error: action.error };
  }
}

function ended(state: FixPanelState): FixPanelState {
  return { ...state, busy: null, stoppable: null, stopped: false };
}

function stoppedNote(stop: FixStop | null): string {
  return stop === 'write' ? 'Stopped: no fixed copy was written, and the delivery wasn’t touched.' : 'Stopped: the preview wasn’t made.';
}

// Not shown at all for a report that passed, unless a fixed copy made from it is still there.
export function panelShown(report: CheckedReport, state: FixPanelState): boolean {
  return !report.passed || state.result !== null;
}

export function canWrite(state: FixPanelState): boolean {
  return state.plan !== null && state.plan.steps.length > 0 && state.busy === null;
}

export function busyLine(busy: string): string {
  return `${busy}…`;
}

// The busy text while the copy is written, from the run's latest message.
export function runBusyText(event: FixEvent): string {
  if (event.type === 'file') return `Writing ${event.name} (${event.done + 1} of ${event.total})`;
  if (event.type === 'checking') return 'Re-checking the fixed copy against the same spec';
  return 'Saving its receipt';
}

export function planHeadline(plan: FixPlan): string {
  if (plan.steps.length === 0) return 'Nothing Vorn can fix here';
  return `${countText(plan.steps.length, 'change')} in ${lastPart(plan.outDir)}`;
}

export function planTail(plan: FixPlan): string {
  let tail = '';
  if (plan.unchanged !== 0) tail += ` · ${countText(plan.unchanged, 'file')} copied as they are`;
  if (plan.extras.length > 0) tail += ` · ${countText(plan.extras.length, 'other file')} copied`;
  return tail;
}

export interface StepGroup {
  file: string; // "Every file" for the steps tied to no one file
  steps: FixStep[];
}

// The steps grouped by their file, in the order each file first appears.
export function stepGroups(steps: readonly FixStep[]): StepGroup[] {
  const groups = new Map<string, StepGroup>();
  for (const step of steps) {
    const file = step.file === '' ? 'Every file' : step.file;
    const group = groups.get(step.file) ?? { file, steps: [] };
    group.steps.push(step);
    groups.set(step.file, group);
  }
  return [...groups.values()];
}

export function manualHeading(manual: readonly ManualFix[]): string {
  return `You need to fix this (${manual.length})`;
}

export function manualLine(fix: ManualFix): string {
  return `${fix.subject}: ${fix.what}. ${fix.why}`;
}

// The files the plan names as not fixed: those it leaves out of the copy, and those it carries into the copy as they
// are (a file the check could read only part of), which the copy then fails on as the delivery did.
export function leftOutLine(leftOut: readonly [string, string][], files: readonly PlannedFile[] = []): string | null {
  if (leftOut.length === 0) return null;
  const carried = new Set(files.flatMap((file) => (file.source.type === 'file' ? [file.source.rel] : [])));
  const listed = (entries: readonly [string, string][]) => entries.map(([name, reason]) => `${name} (${reason})`).join('; ');
  const out = leftOut.filter(([name]) => !carried.has(name));
  const kept = leftOut.filter(([name]) => carried.has(name));
  const lines = [];
  if (out.length > 0) lines.push(`Left out: ${listed(out)}.`);
  if (kept.length > 0) lines.push(`Copied as they are, for the sender to fix: ${listed(kept)}.`);
  return lines.join(' ');
}

export function resultHeadline(result: FixRunResult): string {
  const left = result.stillFailing.length;
  return left === 0 ? 'The fixed copy meets the spec' : `The fixed copy still has ${countText(left, 'thing')} to fix`;
}

export function resultLine(result: FixRunResult): string {
  const spec = result.report.spec;
  let line = ` (re-checked against ${spec.name}, revision ${spec.revision}). ${countText(result.written, 'file')} in ${lastPart(result.outDir)}`;
  if (result.bext !== 0) line += `; measured loudness in bext on ${countText(result.bext, 'file')}`;
  return `${line}. Its receipt, saved inside, records what Vorn fixed.`;
}

export function failureLine(failure: RuleResult): string {
  return failure.found === '' ? `${failure.subject}: ${failure.rule}` : `${failure.subject}: ${failure.found} (expected ${failure.expected})`;
}

export function undoNote(answer: FixUndoAnswer): string {
  const kept = answer.folderKept ? ' The folder had other things in it, so it was kept.' : '';
  return `Removed the fixed copy (${countText(answer.removed, 'file')}).${kept} The original was never changed.`;
}

// Minutes east of UTC, as the run's receipt dates its check.
export function offsetMinutes(date: Date): number {
  const offset = -date.getTimezoneOffset();
  return offset === 0 ? 0 : offset;
}

// The confirmed track details of a folder as the track-details strip counts them, or none: the stored record's
// confirmed texts, normalised, so that the fixed copy carries exactly what the strip says is confirmed.
export function confirmedTrack(store: KeyValueStore, folder: string): Tags {
  const record = readTrackDetails(store)[folder];
  if (!record?.confirmed) return {};
  const texts = Object.fromEntries(Object.entries(record.confirmed).filter(([, value]) => typeof value === 'string'));
  return (confirmedTags({ ...record, confirmed: texts }) ?? {}) as Tags;
}
