// The Convert screen without its drawing: the rates and depths offered, the request sent to `plan_convert` and
// `run_convert`, and the texts it shows for a plan, a run and a result.

import { countText, fileStepText, sampleRateText, sizeText } from '../../common/format';
import type { Asset, FileAction } from '../../records/types';
import type { SampleFormat } from '../session/deliver';
import { FORMAT_NAMES } from '../session/deliver';

// null keeps each file's own rate or depth.
export const CONVERT_RATES: readonly (number | null)[] = [null, 44100, 48000, 88200, 96000, 176400, 192000];
export const CONVERT_FORMATS: readonly (SampleFormat | null)[] = [null, 'i16', 'i24', 'f32'];

export function convertRateText(rate: number | null): string {
  return rate === null ? 'Keep each file’s rate' : sampleRateText(rate);
}

export function convertFormatText(format: SampleFormat | null): string {
  return format === null ? 'Keep each file’s depth' : FORMAT_NAMES[format];
}

// What the Check screen hands over when it asks to fix mismatched rates.
export interface ConvertPreset {
  sampleRate: number | null;
  format: SampleFormat | null;
  only: string[];
}

export interface ConvertRequest {
  destination: string;
  sampleRate: number | null;
  format: SampleFormat | null;
  only: string[];
}

export interface ConvertChoices {
  sampleRate: number | null;
  format: SampleFormat | null;
  only: string[];
}

export function initialConvertChoices(preset: ConvertPreset | null): ConvertChoices {
  return preset ? { sampleRate: preset.sampleRate, format: preset.format, only: [...preset.only] } : { sampleRate: 48000, format: 'i24', only: [] };
}

// No request until a destination is known.
export function convertRequest(choices: ConvertChoices, destination: string | null): ConvertRequest | null {
  if (!destination) return null;
  return { destination, sampleRate: choices.sampleRate, format: choices.format, only: [...choices.only] };
}

export interface ConvertItem {
  assetId: string;
  sourceRel: string;
  file: string;
  action: FileAction;
  rate: number;
  format: SampleFormat;
  bytes: number;
}

export interface ConvertPlan {
  folderName: string;
  outDir: string;
  items: ConvertItem[];
  converts: number;
  copies: number;
  totalBytes: number;
  spaceShort: boolean;
  skipped: [string, string][];
}

export interface ConvertResult {
  outDir: string;
  files: number;
  converted: number;
  // The folder's records of the converted files, each in the place of the file it was made from.
  assets: Asset[];
}

// While running, `measuring` is the step after the last file: the converted files measured for the open folder.
export type ConvertRun =
  | { kind: 'idle' }
  | { kind: 'running'; done: number; total: number; name: string | null; measuring?: boolean }
  | { kind: 'done'; result: ConvertResult };

export const MAX_LISTED = 400;

// The first few hundred items, conversions before copies (each kept in plan order).
export function listedItems(items: readonly ConvertItem[]): ConvertItem[] {
  const converts = items.filter((item) => item.action.type === 'convert');
  const copies = items.filter((item) => item.action.type === 'copy');
  return [...converts, ...copies].slice(0, MAX_LISTED);
}

export function itemActionText(item: ConvertItem): { word: string; detail: string } {
  return item.action.type === 'convert' ? { word: 'Convert', detail: item.action.changes } : { word: 'Copy', detail: 'Already at this rate and depth' };
}

// The plan's summary in its parts: the bold count, then the rest of the line.
export function planSummary(plan: ConvertPlan): { lead: string; rest: string } {
  const copies = plan.copies > 0 ? `, ${plan.copies} already right (copied exactly)` : '';
  return { lead: `${countText(plan.converts, 'file')} to convert`, rest: `${copies} · ${sizeText(plan.totalBytes)} into ${plan.folderName}` };
}

export function convertButtonText(plan: ConvertPlan): string {
  return `Convert ${countText(plan.items.length, 'file')}`;
}

export function onlyText(only: readonly string[]): string {
  return `Only the ${countText(only.length, 'file')} flagged on Check.`;
}

export function convertingText(run: Extract<ConvertRun, { kind: 'running' }>): string {
  if (run.measuring) return `Measuring the converted files for the open folder: ${Math.min(run.done, run.total)} of ${run.total}…`;
  return fileStepText('Converting', run);
}

export function convertShare(run: Extract<ConvertRun, { kind: 'running' }>): number {
  return run.total > 0 ? Math.round((run.done / run.total) * 100) : 0;
}

// Names only what happened: the copies are mentioned only when there were some.
export function convertedText(result: Pick<ConvertResult, 'outDir' | 'files' | 'converted'>): string {
  const copied = Math.max(0, result.files - result.converted);
  const done =
    copied === 0
      ? `${countText(result.converted, 'file')} converted`
      : `${countText(result.files, 'file')} written: ${result.converted} converted, ${copied} copied exactly`;
  return `${done}. ${result.files === 1 ? 'It was' : 'Every file was'} checked after writing.`;
}
