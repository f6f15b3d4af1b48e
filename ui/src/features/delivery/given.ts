// Checking a delivery against a spec someone gave the user, or against the spec carried in a check receipt: the
// screen's state, how each answer changes it, and the texts it shows.

import type { CheckEvent, Counts, DeliveryReport, ReceiptComparison } from '../../records/delivery_records';
import { progressLine, progressWhat } from './delivery_state';
import type { GivenSpec, OpenedReceipt } from '../../records/receipt_records';

export type GivenRun = { kind: 'idle' } | { kind: 'running'; what: string; done: number; total: number };

export interface GivenState {
  // The file the spec came from: a .vornspec, or the receipt.
  specPath: string | null;
  given: GivenSpec | null;
  receipt: OpenedReceipt | null;
  comparison: ReceiptComparison | null;
  folder: string | null;
  run: GivenRun;
  report: DeliveryReport | null;
  // Counts the checks, so that each report gets a Make it pass panel of its own.
  checks: number;
  recheck: string[];
  error: string | null;
  // The receipt files last saved, and whether they went into the delivery itself.
  saved: { paths: string[]; intoDelivery: boolean } | null;
  // What the last export wrote, told until the next save or export.
  note: string | null;
}

export function initialGiven(): GivenState {
  return { specPath: null, given: null, receipt: null, comparison: null, folder: null, run: { kind: 'idle' }, report: null, checks: 0, recheck: [], error: null, saved: null, note: null };
}

export type GivenAction =
  | { type: 'specOpened'; path: string; given: GivenSpec }
  | { type: 'receiptOpened'; receipt: OpenedReceipt }
  | { type: 'receiptSpec'; given: GivenSpec }
  | { type: 'comparing' }
  | { type: 'compared'; comparison: ReceiptComparison }
  | { type: 'folderChosen'; folder: string }
  | { type: 'checkStarted' }
  | { type: 'checkEvent'; event: CheckEvent }
  | { type: 'checked'; report: DeliveryReport }
  | { type: 'recheckLines'; lines: string[] }
  | { type: 'saved'; paths: string[]; intoDelivery: boolean }
  | { type: 'noted'; note: string }
  | { type: 'failed'; error: string }
  | { type: 'idle' };

export const COMPARING_TEXT = 'Comparing every file with the receipt';
export const READING_TEXT = 'Reading the files';

// Opening a spec or a receipt forgets everything worked out from the one before.
function cleared(state: GivenState): GivenState {
  return { ...state, report: null, recheck: [], comparison: null, error: null, saved: null, note: null };
}

export function reduceGiven(state: GivenState, action: GivenAction): GivenState {
  switch (action.type) {
    case 'specOpened':
      return { ...cleared(state), receipt: null, specPath: action.path, given: action.given };
    case 'receiptOpened':
      return { ...cleared(state), receipt: action.receipt, specPath: action.receipt.path, folder: action.receipt.folder, given: null };
    case 'receiptSpec':
      return { ...state, given: action.given };
    case 'comparing':
      return { ...state, run: { kind: 'running', what: COMPARING_TEXT, done: 0, total: 0 } };
    case 'compared':
      return { ...state, comparison: action.comparison, run: { kind: 'idle' } };
    case 'folderChosen':
      return { ...state, folder: action.folder, report: state.receipt ? null : state.report, recheck: state.receipt ? [] : state.recheck };
    case 'checkStarted':
      return { ...state, report: null, recheck: [], error: null, saved: null, run: { kind: 'running', what: READING_TEXT, done: 0, total: 0 } };
    case 'checkEvent':
      // A check's message can come after its answer; it never starts the run again.
      if (state.run.kind !== 'running' || state.run.what === COMPARING_TEXT) return state;
      return { ...state, run: { kind: 'running', what: progressWhat(action.event), done: action.event.done, total: action.event.total } };
    case 'checked':
      return { ...state, report: action.report, checks: state.checks + 1 };
    case 'recheckLines':
      return { ...state, recheck: action.lines };
    case 'saved':
      return { ...state, saved: { paths: action.paths, intoDelivery: action.intoDelivery }, note: null };
    case 'noted':
      return { ...state, note: action.note, saved: null, error: null };
    case 'failed':
      return { ...state, error: action.error, run: { kind: 'idle' } };
    case 'idle':
      return { ...state, run: { kind: 'idle' } };
  }
}

// A receipt is told by its extension, in any case; every other file is taken as a spec.
export function isReceiptPath(path: string): boolean {
  return path.toLowerCase().endsWith('.vorncheck');
}

// "3 passed · 1 failed · 2 to check": only the counts that aren't 0.
export function countLine(counts: Counts): string {
  const parts: string[] = [];
  if (counts.pass) parts.push(`${counts.pass} passed`);
  if (counts.fail) parts.push(`${counts.fail} failed`);
  if (counts.failWarningOnly) parts.push(`${counts.failWarningOnly} failed (warning only)`);
  if (counts.warn) parts.push(`${counts.warn} to check`);
  if (counts.notChecked) parts.push(`${counts.notChecked} couldn't measure`);
  return parts.join(' · ');
}

// The delivery check's own progress line, which a check of a given spec shows the same way.
export function progressText(run: Extract<GivenRun, { kind: 'running' }>): string {
  return progressLine(run).text;
}

export function progressShare(run: Extract<GivenRun, { kind: 'running' }>): number {
  return progressLine(run).percent;
}

export type Look = 'pass' | 'warning' | 'fail';

// Something that couldn't be measured is never a pass, even when nothing failed.
export function reportLook(report: Pick<DeliveryReport, 'passed' | 'counts'>): Look {
  if (!report.passed) return 'fail';
  return report.counts.notChecked > 0 ? 'warning' : 'pass';
}

export function reportHeadline(report: Pick<DeliveryReport, 'passed' | 'plain'>): string {
  return report.plain.headline || (report.passed ? 'Meets the spec' : "Doesn't meet the spec");
}

export function reportLine(report: DeliveryReport, folderName: string): string {
  const counts = countLine(report.counts);
  return `${counts}. ${report.files.length} files in ${folderName} against ${report.spec.name} (revision ${report.spec.revision}). “Couldn’t measure” is never a pass.`;
}

export function fromLine(spec: { author: string; revision: number }): string {
  return spec.author ? `From ${spec.author} · revision ${spec.revision}` : `revision ${spec.revision}`;
}

// What the screen says about the spec's revision against the one the user checked before; nothing while a receipt
// is open, whose spec is the sender's copy.
export function newsText(given: GivenSpec, receiptOpen: boolean): { kind: 'newer' | 'older'; text: string; changes: string[] } | null {
  if (receiptOpen) return null;
  const { newer, olderThan } = given.news;
  if (newer) {
    return {
      kind: 'newer',
      text: `This is revision ${newer.to} of “${newer.name}”. You checked against revision ${newer.from} before: re-check your delivery against this one.`,
      changes: newer.changes,
    };
  }
  if (olderThan !== undefined) {
    return {
      kind: 'older',
      text: `You’ve opened revision ${olderThan} of this spec before; this is revision ${given.spec.revision}, an older one. Ask the sender for the newest.`,
      changes: [],
    };
  }
  return null;
}

export function senderVerdict(receipt: OpenedReceipt['receipt']): string {
  const counts = countLine(receipt.counts);
  return `${receipt.passed ? 'Passed' : "Didn't pass"}: ${receipt.verdict}${counts ? ` (${counts})` : ''}`;
}

export function senderLine(receipt: OpenedReceipt['receipt']): string {
  return `${receipt.delivery} · checked ${receipt.checked} with Vorn Audio ${receipt.vornVersion} · ${receipt.files.length} files fingerprinted`;
}

export const CHANGE_BADGES = { added: 'Added', missing: 'Missing', different: 'Different' } as const;

export function savedNote(paths: readonly string[], intoDelivery: boolean): string {
  const names = paths.map((path) => path.split(/[\\/]/).pop() ?? path).join(' and ');
  return intoDelivery ? `Saved the receipt into the delivery (${names}). Send it with the files.` : `Saved the receipt (${names}).`;
}

// One item of the plain summary: "<what> (<where>). <fix>", each part only when set.
export function plainItemText(item: { what: string; where: string; fix: string; blocks: boolean }): string {
  let text = item.what;
  if (item.where) text += ` (${item.where})`;
  if (item.fix) text += `${text ? '. ' : ''}${item.fix}`;
  if (!item.blocks) text += " (doesn't fail the delivery)";
  return text;
}

export const SAME_AS_SENDER = 'Every rule came out the same as in the sender’s check.';
