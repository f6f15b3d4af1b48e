// Tag sheets on the Metadata screen: a CSV brought in (its columns, what each goes into, its rows matched to the
// files), the values it brings into the table, the layouts saved under a platform's name, and the layout and file
// name of an export.

import { STOPPED_TEXT } from '../../bridge/bridge';
import { countText, lastPart } from '../../common/format';
import { KEYS, isRecord, readJsonItems, writeJson, type KeyValueStore } from '../../app/settings';
import { FIELDS, setCell, shownValue, type Column, type ColumnTarget, type Edits, type FieldId, type FileTags, type TagSet } from './metadata';

// The sheet as it was read, kept so that an export in its layout writes the same headers and rows.
export interface SheetTemplate {
  headers: string[];
  rows: string[][];
  rowFiles: (string | null)[];
}

export interface ImportedRow {
  row: number;
  relPath: string | null;
  matchedBy: string | null;
  values: TagSet;
}

export interface TableImport {
  headers: string[];
  columns: Column[];
  rows: ImportedRow[];
  filesWithoutRow: string[];
  notes: string[];
  template: SheetTemplate;
}

export const TARGET_CHOICES: readonly { value: string; label: string }[] = [
  { value: 'ignore', label: 'Not used' },
  { value: 'fileName', label: 'File name (to match files)' },
  { value: 'path', label: 'Path in the folder (to match files)' },
  { value: 'relation', label: 'Main, alternate or stem (export only)' },
  { value: 'parentTitle', label: 'Parent track (export only)' },
  { value: 'parentFile', label: 'Parent file (export only)' },
  { value: 'versionOf', label: 'Which version (export only)' },
  ...FIELDS.map((def) => ({ value: `field:${def.id}`, label: def.label })),
];

export function targetValue(target: ColumnTarget): string {
  return target.kind === 'field' ? `field:${target.field}` : target.kind;
}

export function targetFrom(value: string): ColumnTarget {
  if (value.startsWith('field:')) return { kind: 'field', field: value.slice('field:'.length) as FieldId };
  const known = TARGET_CHOICES.some((choice) => choice.value === value);
  return { kind: (known ? value : 'ignore') as Exclude<ColumnTarget['kind'], 'field'> };
}

export function columnTitle(column: Column, index: number): string {
  return column.header.trim() === '' ? `Column ${index + 1}` : column.header;
}

// The first cell of the column that isn't blank.
export function columnExample(template: SheetTemplate, index: number): string {
  return template.rows.map((row) => row[index] ?? '').find((cell) => cell.trim() !== '') ?? '';
}

export function matchedRows(imported: TableImport): ImportedRow[] {
  return imported.rows.filter((row) => row.relPath !== null);
}

export function matchedText(imported: TableImport): string {
  return `${countText(matchedRows(imported).length, 'row')} matched to files, out of ${imported.rows.length}. Check what each column holds; empty cells never clear a value.`;
}

// Each matched value set where it differs; with `onlyEmpty`, a cell that already shows something is kept.
export function bringIn(edits: Edits, files: readonly FileTags[], imported: TableImport, onlyEmpty: boolean): { edits: Edits; values: number; files: number } {
  const byPath = new Map(files.map((file) => [file.relPath, file]));
  let next = edits;
  let values = 0;
  const touched = new Set<string>();
  for (const row of matchedRows(imported)) {
    const file = row.relPath === null ? undefined : byPath.get(row.relPath);
    if (!file || file.error) continue;
    for (const [id, value] of Object.entries(row.values) as [FieldId, string][]) {
      const shown = shownValue(file, next, id);
      if (onlyEmpty && shown.trim() !== '') continue;
      if (shown === value) continue;
      next = setCell(next, file, id, value);
      values += 1;
      touched.add(file.relPath);
    }
  }
  return { edits: next, values, files: touched.size };
}

export function broughtInText(values: number, files: number): string {
  return `${countText(values, 'value')} brought in for ${countText(files, 'file')}. Nothing is written until you choose to.`;
}

// ---- saved layouts ------------------------------------------------------------------------------------------

export interface SavedLayout {
  name: string;
  columns: Column[];
}

export const PLATFORM_NAMES = ['DISCO', 'Synchtank', 'Source Audio', 'Harvest Media'];

// One saved layout; the layouts are read one by one, so one that doesn't read loses no other.
function isLayout(entry: unknown): entry is SavedLayout {
  return isRecord(entry) && typeof entry.name === 'string' && Array.isArray(entry.columns);
}

export function readLayouts(store: KeyValueStore): SavedLayout[] {
  return readJsonItems(store, KEYS.csvMappings, isLayout);
}

// One layout per name, sorted by name; saving under a name replaces the layout of that name.
export function withLayout(layouts: readonly SavedLayout[], name: string, columns: Column[]): SavedLayout[] {
  return [...layouts.filter((entry) => entry.name !== name), { name, columns }].sort((a, b) => a.name.localeCompare(b.name));
}

export function saveLayout(store: KeyValueStore, name: string, columns: Column[]): SavedLayout[] {
  const next = withLayout(readLayouts(store), name, columns);
  writeJson(store, KEYS.csvMappings, next);
  return next;
}

// The hint on platform layouts shows until one is saved under a platform's name.
export function platformHintShown(layouts: readonly SavedLayout[]): boolean {
  return !layouts.some((entry) => PLATFORM_NAMES.some((platform) => entry.name.toLowerCase().includes(platform.toLowerCase())));
}

// ---- export layouts -----------------------------------------------------------------------------------------

export type ExportLayout = { kind: 'vorn' } | { kind: 'sheet' } | { kind: 'saved'; name: string };

export function layoutValue(layout: ExportLayout): string {
  return layout.kind === 'saved' ? `saved:${layout.name}` : layout.kind;
}

export function layoutFrom(value: string): ExportLayout {
  if (value.startsWith('saved:')) return { kind: 'saved', name: value.slice('saved:'.length) };
  return value === 'sheet' ? { kind: 'sheet' } : { kind: 'vorn' };
}

// The file name offered for an export: the imported sheet's own name in its layout, else after the folder. The
// export is always comma-separated, so a sheet imported from a TSV (or any other ending) is offered as ".csv".
export function exportName(root: string, layout: ExportLayout, sheetPath: string | null): string {
  if (layout.kind === 'sheet' && sheetPath) {
    const name = lastPart(sheetPath);
    if (/\.(csv|txt)$/i.test(name)) return name;
    const dot = name.lastIndexOf('.');
    return `${dot > 0 ? name.slice(0, dot) : name}.csv`;
  }
  const folder = lastPart(root);
  return layout.kind === 'saved' ? `${folder} metadata (${layout.name}).csv` : `${folder} metadata.csv`;
}

// ---- the delivery folder ------------------------------------------------------------------------------------

// An embed preset: where each detail goes in the files, passed back to the program as it came.
// One field a preset fills, in order: only an empty one, or adding a line to what it holds.
export interface Fill {
  field: FieldId;
  template: string;
  mode: 'ifEmpty' | 'addTo';
}

export interface EmbedPreset {
  name: string;
  notes: string;
  fills: Fill[];
  verified: boolean;
  fromTemplate: string | null; // the template the preset was made from
}

export interface Rights {
  owner: string;
  year: string;
  contact: string;
  extra: string;
}

export interface PackageRequest {
  items: { relPath: string; meta: TagSet }[];
  destination: string;
  preset: EmbedPreset;
  rights: Rights;
  columns: Column[];
  template: SheetTemplate | null;
}

// `skipped` holds pairs of a relative path and the reason.
export interface PackageAnswer {
  folder: string;
  csv: string;
  written: number;
  skipped: [string, string][];
}

export function presetLabel(preset: EmbedPreset): string {
  return `${preset.name}${preset.verified ? '' : ' (not yet tested on a platform)'}`;
}

export function presetNotes(preset: EmbedPreset): string {
  return `${preset.notes} Values already in a file are never replaced; text is only added.`;
}

export function packageIntro(readable: number): string {
  return `Tagged copies of the ${countText(readable, 'file')} in a clean new folder, with the metadata CSV beside them.`;
}

// The delivery folder card: its form, the copies being written, or what was made (and whether it was taken back).
// The form says how a stopped run ended; a run stopped too late shows its result with a word of it.
export type PackagePhase =
  | { kind: 'form'; said?: string }
  | { kind: 'writing'; done: number; total: number; stopped?: boolean }
  | { kind: 'done'; answer: PackageAnswer; undone: string | null; said?: string };

export type PackageAction =
  | { type: 'opened' }
  | { type: 'writing'; total: number }
  | { type: 'progress'; done: number; total: number }
  | { type: 'stop' }
  | { type: 'made'; answer: PackageAnswer }
  | { type: 'failed'; error?: string }
  | { type: 'undone'; text: string };

export const PACKAGE_STOPPED_TEXT = 'Stopped: no delivery folder was made.';

// True when a failure is the program's answer to the Stop pressed for this run: a note then, not an error.
export function stoppedByUser(phase: PackagePhase, error: string): boolean {
  return phase.kind === 'writing' && phase.stopped === true && error === STOPPED_TEXT;
}

// Each opening of the card starts on the form. Progress counts only while copies are being written: a message can
// come after the answer and must not take the result's place.
export function packageReduce(phase: PackagePhase, action: PackageAction): PackagePhase {
  switch (action.type) {
    case 'opened':
      return { kind: 'form' };
    case 'failed':
      return action.error !== undefined && stoppedByUser(phase, action.error) ? { kind: 'form', said: PACKAGE_STOPPED_TEXT } : { kind: 'form' };
    case 'writing':
      return { kind: 'writing', done: 0, total: action.total };
    case 'progress':
      return phase.kind === 'writing' ? { ...phase, done: action.done, total: action.total } : phase;
    case 'stop':
      return phase.kind === 'writing' ? { ...phase, stopped: true } : phase;
    case 'made':
      return phase.kind === 'writing' && phase.stopped
        ? { kind: 'done', answer: action.answer, undone: null, said: 'Stopped too late: the delivery folder was made.' }
        : { kind: 'done', answer: action.answer, undone: null };
    case 'undone':
      return phase.kind === 'done' ? { ...phase, undone: action.text } : phase;
  }
}

export function packageDoneText(answer: PackageAnswer): string {
  const skipped = answer.skipped.length > 0 ? ` (${countText(answer.skipped.length, 'file')} skipped: ${answer.skipped.map(([name]) => name).join(', ')})` : '';
  return `${countText(answer.written, 'tagged file')} and Metadata.csv in ${answer.folder}${skipped}.`;
}
