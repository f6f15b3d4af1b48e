// The bridge operations of Make it pass, and its records as the program writes them: the options the page sends
// to `fix_plan` and `fix_run`, the plan it shows and sends back unchanged, the progress of a run, its answer and
// the answer of an undo. Every key is always present; an absent value is null.

import { Channel, invokerOf } from './bridge';
import type { RuleId, RuleResult, TagField, VersionKind } from '../records/delivery_records';

// A run's failing results are the check's own, as the Delivery screen reads them.
export type { RuleResult };

export type Tags = Partial<Record<TagField, string>>;

export interface RightsInput {
  owner: string;
  year: string;
  contact: string;
  extra: string;
}

export interface FixOptions {
  destination: string | null; // null: beside the delivery
  tags: Tags;
  rights: RightsInput;
  bpm: string | null;
  key: string | null;
  groupedStems: boolean;
  track: Tags;
}

export type SampleFormat = 'i16' | 'i24' | 'f32';

// Where a planned file's audio comes from: a file of the delivery, a sum of some, or a file the program rendered.
export interface FileSource {
  rel: string;
}

export interface SumSource {
  inputs: string[];
  length_of: string | null;
  channels: number;
}

export interface RenderedSource {
  path: string;
}

export type Source = ({ type: 'file' } & FileSource) | ({ type: 'sum' } & SumSource) | ({ type: 'rendered' } & RenderedSource);

export interface PlannedFile {
  out: string;
  source: Source;
  convert: [number, SampleFormat] | null; // [rate, format]; null: copied byte for byte
  gainDb: number | null;
  tags: Tags | null;
  keep: boolean;
}

export type FixStepKind = 'convert' | 'rename' | 'tags' | 'gain' | 'make' | 'layout' | 'bext';

export interface FixStep {
  kind: FixStepKind;
  rule: RuleId | null;
  file: string; // empty: the whole delivery
  what: string;
}

export interface ManualFix {
  rule: RuleId | null;
  subject: string;
  what: string;
  why: string;
}

export interface Coming {
  track: string;
  version: VersionKind;
  what: string;
}

export interface FixPlan {
  root: string;
  outDir: string;
  folderName: string;
  specName: string;
  specRevision: number;
  files: PlannedFile[];
  steps: FixStep[];
  manual: ManualFix[];
  coming: Coming[];
  extras: string[];
  leftOut: [string, string][]; // [relative path, reason]
  unchanged: number;
}

// What the panel reads of a delivery report. The report itself goes back to the program whole, as the check
// answered it, so a fuller report type passes here unchanged.
export interface CheckedReport {
  root: string;
  passed: boolean;
  spec: { name: string; revision: number };
}

export interface FixRunResult {
  outDir: string;
  report: CheckedReport;
  stillFailing: RuleResult[];
  written: number;
  receipt: string | null;
  bext: number;
}

export type FixEvent = { type: 'file'; done: number; total: number; name: string } | { type: 'checking' } | { type: 'receipt' };

export interface FixUndoAnswer {
  removed: number;
  folderKept: boolean;
  left: string[];
}

export interface FixOperations {
  fixPlan(report: CheckedReport, specPath: string | null, options: FixOptions): Promise<FixPlan>;
  fixRun(report: CheckedReport, specPath: string | null, options: FixOptions, plan: FixPlan, offsetMins: number, onEvent: Channel<FixEvent>): Promise<FixRunResult>;
  fixUndo(folder: string): Promise<FixUndoAnswer>;
}

export interface FixCommands {
  fix_plan: { args: { report: CheckedReport; specPath: string | null; options: FixOptions }; answer: FixPlan };
  fix_run: {
    args: { report: CheckedReport; specPath: string | null; options: FixOptions; plan: FixPlan; offsetMins: number; onEvent: Channel<FixEvent> };
    answer: FixRunResult;
  };
  fix_undo: { args: { folder: string }; answer: FixUndoAnswer };
}

const invoke = invokerOf<FixCommands>();

export function fixOperations(): FixOperations {
  return {
    fixPlan: (report, specPath, options) => invoke('fix_plan', { report, specPath, options }),
    fixRun: (report, specPath, options, plan, offsetMins, onEvent) => invoke('fix_run', { report, specPath, options, plan, offsetMins, onEvent }),
    fixUndo: (folder) => invoke('fix_undo', { folder }),
  };
}
