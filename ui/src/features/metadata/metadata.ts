// The Metadata screen's working set: the twenty tag fields, the folder's files as `meta_read_folder` reads them,
// the user's edits over them, the checks of a cell, the selection and bulk edits, and the write into copies or
// into the originals with its words.

import { countText, fileStepText, lastPart } from '../../common/format';
import { KEYS, isRecord, readJsonEntries, writeJson, type KeyValueStore } from '../../app/settings';
import type { TagField } from '../../records/delivery_records';

export type FieldId = TagField;

export interface FieldDef {
  id: FieldId;
  label: string;
  // Column width in pixels.
  width: number;
  // The empty cell's hint, worded as a hint ("e.g. …") so it never reads as a value.
  placeholder: string;
  // Several values separated by commas or semicolons.
  list: boolean;
}

function field(id: FieldId, label: string, width: number, placeholder = '', list = false): FieldDef {
  return { id, label, width, placeholder, list };
}

// In table order, which is also the back end's field order.
export const FIELDS: readonly FieldDef[] = [
  field('title', 'Title', 200),
  field('artist', 'Artist', 160),
  field('album', 'Album', 160),
  field('composers', 'Composers', 260, 'e.g. Name 50% (PRS); Name 50%'),
  field('publishers', 'Publishers', 220, 'e.g. Name 100% (PRS)'),
  field('isrc', 'ISRC', 140, 'e.g. GB-ABC-26-00012'),
  field('iswc', 'ISWC', 150, 'e.g. T-034.524.680-1'),
  field('pro', 'PRO', 90, 'e.g. PRS'),
  field('catalogueNumber', 'Catalogue no.', 120),
  field('description', 'Description', 280),
  field('bpm', 'BPM', 70),
  field('key', 'Key', 100, 'e.g. A minor'),
  field('genre', 'Genre', 160, '', true),
  field('mood', 'Mood', 160, '', true),
  field('instrumentation', 'Instrumentation', 200, '', true),
  field('versionType', 'Version type', 130, 'e.g. Full mix'),
  field('explicit', 'Explicit', 80, 'Yes or No'),
  field('vocals', 'Vocals', 120, 'e.g. Instrumental'),
  field('tempoFeel', 'Tempo feel', 100, 'e.g. Medium'),
  field('keywords', 'Keywords', 220, '', true),
];

export function fieldDef(id: FieldId): FieldDef {
  return FIELDS.find((entry) => entry.id === id) ?? field(id, id, 120);
}

// A tag set: the fields a file has, each as text.
export type TagSet = Partial<Record<FieldId, string>>;

export type TagFormat = 'wav' | 'aiff' | 'mp3' | 'flac' | 'oggVorbis' | 'mp4';

// One file of `meta_read_folder`; a file with an `error` can't be tagged and its row is locked.
export interface FileTags {
  relPath: string;
  absPath: string;
  fileName: string;
  format: TagFormat | null;
  meta: TagSet;
  sources: string[];
  error: string | null;
}

export interface TagChange {
  field: FieldId;
  from: string | null;
  to: string | null;
}

export interface TagProblem {
  field: FieldId;
  message: string;
}

export interface FileTagPlan {
  relPath: string;
  format: TagFormat | null;
  changes: TagChange[];
  problems: TagProblem[];
  error: string | null;
}

export interface TagWritePlan {
  items: FileTagPlan[];
  outDir: string | null;
  writes: number;
  unchanged: number;
  errors: number;
}

export type WriteTarget = { kind: 'copies'; destination: string } | { kind: 'inPlace' };

export interface WriteItem {
  relPath: string;
  meta: TagSet;
}

export interface WriteRequest {
  items: WriteItem[];
  target: WriteTarget;
}

// `skipped` holds pairs of a relative path and the reason.
export interface WriteAnswer {
  written: number;
  folder: string;
  skipped: [string, string][];
}

export interface MetaProgress {
  done: number;
  total: number;
  name: string;
}

export interface CopiesUndone {
  removed: number;
  folderKept: boolean;
}

export interface OriginalsRestored {
  restored: number;
  skipped: string[];
  // Files that could have been put back but weren't, each with why (a full drive); another undo tries again.
  failed?: [string, string][];
  backup: string;
  // Set when the files were put back but the backup's journal couldn't be updated.
  warning?: string;
}

// ---- sheets -------------------------------------------------------------------------------------------------

export type ColumnTarget = { kind: 'fileName' | 'path' | 'relation' | 'parentTitle' | 'parentFile' | 'versionOf' | 'ignore' } | { kind: 'field'; field: FieldId };

export interface Column {
  header: string;
  target: ColumnTarget;
}

// A named layout of sheet columns; `meta_vorn_mapping` answers the program's own, every field in it.
export interface FieldMapping {
  name: string;
  columns: Column[];
}

// A file's relation to its parent track; a file sent without one gets the link worked out from the paths.
export interface Link {
  relation: string;
  parentTitle: string;
  parentFile: string;
  version: string;
}

export interface TableFile {
  relPath: string;
  meta: TagSet;
  link: Link | null;
}

// ---- cell checks --------------------------------------------------------------------------------------------

const EXPLICIT_WORDS = ['yes', 'no', 'y', 'n', 'true', 'false', '1', '0', 'explicit', 'clean', 'not explicit'];
const VOCALS_WORDS = ['instrumental', 'with vocal', 'with vocals', 'vocal', 'vocals', 'no vocal', 'no vocals', 'none', 'no', 'yes', 'inst', 'sung'];
const TEMPO_FEEL_WORDS = ['slow', 'medium', 'mid', 'mid-tempo', 'midtempo', 'moderate', 'fast', 'up-tempo', 'uptempo'];
const SPLIT_TOLERANCE = 0.01;

function iswcProblem(value: string): string | null {
  const compact = value.replace(/[-. ]/g, '');
  if (!/^[Tt]\d{10}$/.test(compact)) return 'Not an ISWC (e.g. T-034.524.680-1).';
  const digits = [...compact.slice(1)].map(Number);
  const sum = digits.slice(0, 9).reduce((total, digit, at) => total + (at + 1) * digit, 1);
  const check = (10 - (sum % 10)) % 10;
  return check === digits[9] ? null : "The ISWC's check digit is wrong: check for a typo.";
}

// A credit list's shares: every part carries one, or none does. Bracketed text (a society, an IPI) never counts.
function splitsProblem(value: string): string | null {
  const parts = value
    .split(/;|\r?\n/)
    .map((part) => part.trim())
    .filter((part) => part !== '');
  const shares = parts.map((part) => {
    const found = /(\d+(?:[.,]\d+)?)\s*%/.exec(part.replace(/\([^)]*\)|\[[^\]]*\]/g, ''));
    return found?.[1] ? Number(found[1].replace(',', '.')) : null;
  });
  if (shares.every((share) => share === null)) return null;
  const total = shares.reduce<number>((sum, share) => sum + (share ?? Number.NaN), 0);
  return Math.abs(total - 100) <= SPLIT_TOLERANCE ? null : "The splits don't add up to 100%.";
}

// What is wrong with a cell's value, or null; an empty value always passes.
export function cellProblem(id: FieldId, value: string): string | null {
  const text = value.trim();
  if (text === '') return null;
  const word = text.toLowerCase();
  switch (id) {
    case 'isrc':
      return /^[A-Z]{2}[A-Z0-9]{3}\d{7}$/.test(text.replace(/[^A-Za-z0-9]/g, '').toUpperCase()) ? null : 'Not an ISRC (e.g. GB-ABC-26-00012).';
    case 'iswc':
      return iswcProblem(text);
    case 'bpm': {
      const bpm = /^\d+(?:[.,]\d+)?$/.test(text) ? Number(text.replace(',', '.')) : Number.NaN;
      return bpm >= 20 && bpm <= 999 ? null : 'Not a tempo.';
    }
    case 'explicit':
      return EXPLICIT_WORDS.includes(word) ? null : 'Yes or No.';
    case 'composers':
    case 'publishers':
      return splitsProblem(text);
    case 'vocals':
      return VOCALS_WORDS.includes(word) ? null : 'Instrumental or With vocals.';
    case 'tempoFeel':
      return TEMPO_FEEL_WORDS.includes(word) ? null : 'Slow, Medium or Fast.';
    default:
      return null;
  }
}

// ---- edits --------------------------------------------------------------------------------------------------

// relPath → the fields the user changed, each with its new text.
export type Edits = Record<string, TagSet>;

export function ownValue(file: FileTags, id: FieldId): string {
  return file.meta[id] ?? '';
}

export function shownValue(file: FileTags, edits: Edits, id: FieldId): string {
  return edits[file.relPath]?.[id] ?? ownValue(file, id);
}

// Every field as shown, the ones the file lacks as empty text: what a write is asked to leave in the file.
export function shownTags(file: FileTags, edits: Edits): TagSet {
  const tags: TagSet = {};
  for (const { id } of FIELDS) tags[id] = shownValue(file, edits, id);
  return tags;
}

// Setting a cell back to the file's own value drops the edit, and a file left without edits leaves the map.
export function setCell(edits: Edits, file: FileTags, id: FieldId, value: string): Edits {
  const next = { ...edits };
  putCell(next, file, id, value);
  return next;
}

// The cell set in `edits` itself: a value equal to the file's own drops the edit, and a file left with none drops out.
function putCell(edits: Edits, file: FileTags, id: FieldId, value: string): void {
  const mine = { ...edits[file.relPath] };
  if (value === ownValue(file, id)) delete mine[id];
  else mine[id] = value;
  if (Object.keys(mine).length === 0) delete edits[file.relPath];
  else edits[file.relPath] = mine;
}

export function isChanged(file: FileTags, edits: Edits, id?: FieldId): boolean {
  const mine = edits[file.relPath];
  if (!mine) return false;
  return id === undefined ? Object.keys(mine).length > 0 : mine[id] !== undefined;
}

export function changedCount(files: readonly FileTags[], edits: Edits): number {
  return files.filter((file) => isChanged(file, edits)).length;
}

export function countsText(files: readonly FileTags[], edits: Edits): string {
  return `${countText(files.length, 'file')} · ${countText(changedCount(files, edits), 'file')} changed`;
}

// The tooltip of a changed cell.
export function wasText(file: FileTags, id: FieldId): string {
  const own = ownValue(file, id);
  return `Was: ${own === '' ? '(empty)' : own}`;
}

export function rowTitle(file: FileTags): string {
  if (file.error) return file.error;
  return file.sources.length > 0 ? `Read from ${file.sources.join(', ')}` : 'No tags yet';
}

// The files whose path or any shown value holds the search text, any case, accents however they are stored (a
// Mac drive or a zip keeps them decomposed).
export function searchFiles(files: readonly FileTags[], edits: Edits, text: string): FileTags[] {
  const folded = (value: string) => value.toLowerCase().normalize('NFC');
  const wanted = folded(text.trim());
  if (wanted === '') return [...files];
  return files.filter((file) => folded(file.relPath).includes(wanted) || FIELDS.some(({ id }) => folded(shownValue(file, edits, id)).includes(wanted)));
}

// A list field's values, split at commas and semicolons, blanks dropped.
export function listValues(value: string): string[] {
  return value
    .split(/[,;]/)
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

// The value of "Add to each": the file's list with the new values not already there, any case, joined by ", ".
export function addToList(present: string, added: string): string {
  const values = listValues(present);
  for (const value of listValues(added)) {
    if (!values.some((held) => held.toLowerCase() === value.toLowerCase())) values.push(value);
  }
  return values.join(', ');
}

export type BulkEdit = { kind: 'set' } | { kind: 'add' };

// One copy of the edits for the whole selection: a copy per file would make a bulk edit of thousands take seconds.
export function bulkEdit(edits: Edits, files: readonly FileTags[], selected: ReadonlySet<string>, id: FieldId, value: string, how: BulkEdit): Edits {
  const next = { ...edits };
  for (const file of files) {
    if (!selected.has(file.relPath) || file.error) continue;
    const wanted = how.kind === 'set' ? value : addToList(shownValue(file, next, id), value);
    putCell(next, file, id, wanted);
  }
  return next;
}

// ---- the stored edits ---------------------------------------------------------------------------------------

// One folder's stored edits; the folders are read one by one, so one that doesn't read loses no other's.
function isEdits(value: unknown): value is Edits {
  return isRecord(value) && Object.values(value).every((tags) => isRecord(tags) && Object.values(tags).every((text) => typeof text === 'string'));
}

export function readDrafts(store: KeyValueStore, root: string): Edits {
  return readJsonEntries(store, KEYS.metaDrafts, isEdits)[root] ?? {};
}

// Only the edits of files the folder still holds are brought back.
export function restoredEdits(stored: Edits, files: readonly FileTags[]): Edits {
  const held = new Set(files.filter((file) => !file.error).map((file) => file.relPath));
  return Object.fromEntries(Object.entries(stored).filter(([relPath]) => held.has(relPath)));
}

export function writeDrafts(store: KeyValueStore, root: string, edits: Edits): void {
  const next = readJsonEntries(store, KEYS.metaDrafts, isEdits);
  if (Object.keys(edits).length === 0) delete next[root];
  else next[root] = edits;
  writeJson(store, KEYS.metaDrafts, next);
}

// ---- writing the tags ---------------------------------------------------------------------------------------

// Copies carry every readable file; originals only the changed ones (none: nothing is asked).
export function writeItems(files: readonly FileTags[], edits: Edits, target: WriteTarget['kind']): WriteItem[] {
  return files.filter((file) => !file.error && (target === 'copies' || isChanged(file, edits))).map((file) => ({ relPath: file.relPath, meta: shownTags(file, edits) }));
}

// What a run writes: the planned files without an error, with the values shown now.
export function runItems(plan: TagWritePlan, files: readonly FileTags[], edits: Edits): WriteItem[] {
  const byPath = new Map(files.map((file) => [file.relPath, file]));
  return plan.items.flatMap((item) => {
    const file = byPath.get(item.relPath);
    return item.error || !file ? [] : [{ relPath: item.relPath, meta: shownTags(file, edits) }];
  });
}

// The files a run into the originals wrote: those it was given, less those it passed over (stopped before, or
// failed), which are listed in the answer.
export function writtenFiles(items: readonly WriteItem[], answer: WriteAnswer): string[] {
  const passed = new Set(answer.skipped.map(([relPath]) => relPath));
  return items.map((item) => item.relPath).filter((relPath) => !passed.has(relPath));
}

// The edits still to write once `written` hold theirs: every other file's stay, so a stopped run loses none.
export function unwrittenEdits(edits: Edits, written: readonly string[]): Edits {
  const done = new Set(written);
  return Object.fromEntries(Object.entries(edits).filter(([relPath]) => !done.has(relPath)));
}

export function planHeadline(plan: TagWritePlan, target: WriteTarget['kind']): string {
  const head = target === 'copies' ? `${countText(plan.writes, 'tagged copy', 'tagged copies')} into ${lastPart(plan.outDir ?? '')}` : `${countText(plan.writes, 'original')} will change`;
  let text = `${head}, ${plan.unchanged} unchanged`;
  if (target === 'inPlace') text += '. Each is backed up first, inside the folder, and Undo puts them back.';
  if (target === 'copies' && plan.errors > 0) text += '.';
  if (plan.errors > 0) text += ` ${countText(plan.errors, 'file')} can't be tagged and will be left out.`;
  return text;
}

export const PLAN_FILES_SHOWN = 200;

// The planned files worth showing: those with an error, a change or a problem.
export function planFilesShown(plan: TagWritePlan): FileTagPlan[] {
  return plan.items.filter((item) => item.error || item.changes.length > 0 || item.problems.length > 0).slice(0, PLAN_FILES_SHOWN);
}

export function changeTo(change: TagChange): string {
  return change.to === null || change.to === '' ? 'removed' : `→ ${change.to}`;
}

export function writeButtonText(plan: TagWritePlan, target: WriteTarget['kind']): string {
  return target === 'copies' ? `Write ${countText(plan.writes, 'copy', 'copies')}` : `Write into ${countText(plan.writes, 'original')}`;
}

export function runningText(progress: MetaProgress): string {
  return fileStepText('Writing', progress);
}

export function writtenText(answer: WriteAnswer, target: WriteTarget['kind']): string {
  let text = `${countText(answer.written, 'file')} written, each checked: the audio is identical to before.`;
  if (answer.skipped.length > 0) text += ` ${countText(answer.skipped.length, 'file')} left out: ${answer.skipped.map(([name, reason]) => `${name} (${reason})`).join('; ')}.`;
  if (target === 'inPlace') text += " The originals are backed up in the folder's .vorn-metadata-backup.";
  return text;
}

export function copiesUndoneText(undone: CopiesUndone): string {
  return `Undone: ${countText(undone.removed, 'tagged copy', 'tagged copies')} removed${undone.folderKept ? ' (the folder had other things in it, so it stays)' : ''}.`;
}

export function originalsRestoredText(restored: OriginalsRestored): string {
  const kept = restored.skipped.length > 0 ? `; ${countText(restored.skipped.length, 'file')} changed since and left alone` : '';
  const failed = restored.failed ?? [];
  const notBack = failed.length > 0 ? ` Not put back, so undo again once the cause is dealt with: ${failed.map(([name, why]) => `${name} (${why})`).join('; ')}.` : '';
  const warning = restored.warning ? ` ${restored.warning}` : '';
  return `Originals put back: ${countText(restored.restored, 'file')}${kept}. The backups are kept.${notBack}${warning}`;
}

// Every file as the sheet gets it: the values shown now.
export function tableFiles(files: readonly FileTags[], edits: Edits): TableFile[] {
  return files.map((file) => ({ relPath: file.relPath, meta: shownTags(file, edits), link: null }));
}

export const NOTHING_CHANGED = "Nothing has changed yet, so there's nothing to write into the originals.";
