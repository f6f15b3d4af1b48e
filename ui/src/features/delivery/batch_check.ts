// The batch check: many delivery folders checked one after another against one spec, with a report for each and a
// batch summary. Its state, how the run's messages change it, and the texts of the card and of a checked
// delivery's row (shared with the watch log).

import type { BatchItem, BatchResult, IntakeOutcome, ReportFormats } from '../../records/receipt_records';
import { countText, lastPart } from '../../common/format';
import { countLine } from './given';

export type BatchCheckRun =
  | { kind: 'idle' }
  | { kind: 'running'; index: number; total: number; name: string; items: BatchItem[] }
  | { kind: 'done'; result: BatchResult };

export interface BatchCheckState {
  folders: string[];
  output: string | null;
  formats: ReportFormats;
  run: BatchCheckRun;
  error: string | null;
}

export function initialBatchCheck(): BatchCheckState {
  return { folders: [], output: null, formats: { html: true, pdf: true, csv: false }, run: { kind: 'idle' }, error: null };
}

export type BatchCheckAction =
  | { type: 'add'; folders: readonly string[] }
  | { type: 'remove'; folder: string }
  | { type: 'clear' }
  | { type: 'output'; folder: string }
  | { type: 'format'; format: keyof ReportFormats; on: boolean }
  | { type: 'started'; total: number }
  | { type: 'delivery'; index: number; total: number; name: string }
  | { type: 'done'; item: BatchItem }
  | { type: 'finished'; result: BatchResult }
  | { type: 'failed'; error: string };

// A failure is of the batch as it was asked for: once its deliveries, reports folder or formats change, its words
// no longer hold and go.
export function reduceBatchCheck(state: BatchCheckState, action: BatchCheckAction): BatchCheckState {
  switch (action.type) {
    case 'add': {
      const folders = [...state.folders];
      for (const folder of action.folders) if (!folders.includes(folder)) folders.push(folder);
      return { ...state, folders, error: null };
    }
    case 'remove':
      return { ...state, folders: state.folders.filter((folder) => folder !== action.folder), error: null };
    case 'clear':
      return { ...state, folders: [], error: null };
    case 'output':
      return { ...state, output: action.folder, error: null };
    case 'format':
      return { ...state, formats: { ...state.formats, [action.format]: action.on }, error: null };
    // The first delivery is named from its folder until the run's own message names it.
    case 'started':
      return { ...state, error: null, run: { kind: 'running', index: 0, total: action.total, name: lastPart(state.folders[0] ?? ''), items: [] } };
    case 'delivery':
      return state.run.kind === 'running' ? { ...state, run: { ...state.run, index: action.index, total: action.total, name: action.name } } : state;
    case 'done':
      return state.run.kind === 'running' ? { ...state, run: { ...state.run, items: [...state.run.items, action.item] } } : state;
    case 'finished':
      return { ...state, run: { kind: 'done', result: action.result } };
    case 'failed':
      return { ...state, error: action.error, run: { kind: 'idle' } };
  }
}

// The items listed under the card: those checked so far while running, else the result's.
export function listedItems(run: BatchCheckRun): BatchItem[] {
  if (run.kind === 'running') return run.items;
  if (run.kind === 'done') return run.result.items;
  return [];
}

export function checkButtonText(folders: number): string {
  return folders === 0 ? 'Check the deliveries' : `Check ${countText(folders, 'delivery', 'deliveries')}`;
}

export function runningText(run: Extract<BatchCheckRun, { kind: 'running' }>): string {
  return `Checking ${run.name} (${run.index + 1} of ${run.total})`;
}

export function runningShare(run: Extract<BatchCheckRun, { kind: 'running' }>): number {
  return run.total > 0 ? Math.round((Math.min(run.items.length, run.total) / run.total) * 100) : 0;
}

// "3 deliveries: 2 meet the spec, 1 doesn't", with the deliveries that couldn't be checked when there are some.
export function batchHeadline(result: Pick<BatchResult, 'passed' | 'failed' | 'errors'>): string {
  const total = result.passed + result.failed + result.errors;
  let text = `${countText(total, 'delivery', 'deliveries')}: ${result.passed} ${result.passed === 1 ? 'meets' : 'meet'} the spec, ${result.failed} ${result.failed === 1 ? "doesn't" : "don't"}`;
  if (result.errors > 0) text += `, ${result.errors} couldn't be checked`;
  return text;
}

export function batchLook(result: Pick<BatchResult, 'failed' | 'errors'>): 'pass' | 'fail' {
  return result.failed + result.errors > 0 ? 'fail' : 'pass';
}

export function batchWhereText(result: Pick<BatchResult, 'outDir' | 'stopped'>): string {
  return `Reports and a batch summary are in ${lastPart(result.outDir)}${result.stopped ? '. Stopped before the end.' : '.'}`;
}

// ---- a checked delivery's row ----------------------------------------------------------------------------------

export const OUTCOME_PILLS: Record<BatchItem['outcome'], string> = { passed: 'Meets the spec', failed: "Doesn't meet it", error: "Couldn't check" };

export const INTAKE_PILLS: Record<Exclude<IntakeOutcome, 'noReceipt'>, string> = {
  accepted: 'Accepted on the receipt',
  checkByHand: 'Check by hand',
  replyDrafted: 'Reply drafted',
};

export function intakePill(item: BatchItem): string | null {
  const outcome = item.intake?.outcome;
  return outcome && outcome !== 'noReceipt' ? INTAKE_PILLS[outcome] : null;
}

export function itemDetail(item: BatchItem): string {
  return item.error ?? `${item.verdict} · ${countText(item.files, 'file')}`;
}

// The web page of the report when there is one, else the first report written.
export function itemReport(item: BatchItem): string | null {
  return item.reports.find((path) => path.toLowerCase().endsWith('.html')) ?? item.reports[0] ?? null;
}

export function savedReply(item: BatchItem): string | null {
  return item.reports.find((path) => path.endsWith('reply to sender.txt')) ?? null;
}

export function receiptLine(receipt: NonNullable<NonNullable<BatchItem['intake']>['receipt']>): string {
  let text = `Receipt: ${receipt.specName}, revision ${receipt.specRevision} · checked ${receipt.checked} with Vorn ${receipt.vornVersion} · ${countLine(receipt.counts)}`;
  if (receipt.fixedByVorn) text += ' · fixed copy made by Make it pass';
  return text;
}
