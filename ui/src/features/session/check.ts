// What the Check screen works out: the findings shown (the files' own issues and the review's, without the files
// set aside and the findings dismissed), the session facts with where they came from, the tempo and key the
// user confirmed for the folder, and the findings sheet.

import { countText, estimateText, keyName } from '../../common/format';
import { readJsonEntries, writeJson, KEYS, type KeyValueStore } from '../../app/settings';
import type { Asset, CleanChoices, Confidence, Finding, MusicalKey, SessionReview, Severity } from '../../records/types';

const SEVERITY_RANK: Record<Severity, number> = { critical: 0, warning: 1, info: 2 };

export const SEVERITY_SECTIONS: readonly { severity: Severity; title: string; note: string }[] = [
  { severity: 'critical', title: 'Fix before you build', note: 'These will cause problems in the session.' },
  { severity: 'warning', title: 'Worth a look', note: 'Often a mistake in the export. Listen, then decide.' },
  { severity: 'info', title: 'Good to know', note: 'Usually fine, but useful when you mix.' },
];

// The clean-choice key that dismisses a finding: by the audio's hash, so a dismissal survives renames and copies.
export function dismissKey(asset: Pick<Asset, 'id' | 'audioHash'> | undefined, finding: Pick<Finding, 'assetId' | 'code'>): string {
  return `dismiss:${asset?.audioHash ?? finding.assetId}:${finding.code}`;
}

export interface FindingLists {
  shown: Finding[];
  dismissed: Finding[];
}

// Every finding about the kept files, sorted by severity (stable within one), and the ones the user dismissed.
export function findingLists(
  files: readonly Asset[],
  review: SessionReview | null,
  clean: CleanChoices,
  setAside: ReadonlySet<string>,
): FindingLists {
  const byId = new Map(files.map((asset) => [asset.id, asset]));
  const all: Finding[] = [];
  // A file's own issues are listed under the checks.
  for (const asset of files) {
    for (const issue of asset.issues) all.push({ assetId: asset.id, code: issue.code, area: 'check', severity: issue.severity, measured: issue.measured, message: issue.message });
  }
  all.push(...(review?.findings ?? []));
  const shown: Finding[] = [];
  const dismissed: Finding[] = [];
  for (const finding of all) {
    if (setAside.has(finding.assetId)) continue;
    if (clean[dismissKey(byId.get(finding.assetId), finding)]?.keep === 'dismiss') dismissed.push(finding);
    else shown.push(finding);
  }
  const bySeverity = (a: Finding, b: Finding) => SEVERITY_RANK[a.severity] - SEVERITY_RANK[b.severity];
  return { shown: shown.sort(bySeverity), dismissed };
}

// The number of distinct files with a finding above info level.
export function filesNeedingLook(findings: readonly Finding[]): number {
  return new Set(findings.filter((finding) => finding.severity !== 'info').map((finding) => finding.assetId)).size;
}

export function checkHeadline(reviewed: boolean, findings: readonly Finding[]): string {
  if (!reviewed) return 'Checking files…';
  const n = filesNeedingLook(findings);
  if (n === 0) return 'Everything checks out.';
  return n === 1 ? '1 file needs a look.' : `${countText(n, 'file')} need a look.`;
}

// ---- session facts -------------------------------------------------------------------------------------------

export interface Estimate<T> {
  value: T;
  confidence: Confidence;
  source: string;
  voters: number;
  agree: number;
}

function isConfidence(value: unknown): value is Confidence {
  return value === 'low' || value === 'medium' || value === 'high';
}

export function isMusicalKey(value: unknown): value is MusicalKey {
  if (typeof value !== 'object' || value === null) return false;
  const key = value as { tonic?: unknown; mode?: unknown };
  return typeof key.tonic === 'string' && (key.mode === 'major' || key.mode === 'minor');
}

function readEstimate<T>(raw: unknown, isValue: (value: unknown) => value is T): Estimate<T> | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const record = raw as Record<string, unknown>;
  if (!isValue(record.value)) return null;
  return {
    value: record.value,
    confidence: isConfidence(record.confidence) ? record.confidence : 'low',
    source: typeof record.source === 'string' ? record.source : '',
    voters: typeof record.voters === 'number' ? record.voters : 0,
    agree: typeof record.agree === 'number' ? record.agree : 0,
  };
}

const isBpm = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

export function tempoEstimate(review: SessionReview | null): Estimate<number> | null {
  return readEstimate(review?.session.tempo, isBpm);
}

export function keyEstimate(review: SessionReview | null): Estimate<MusicalKey> | null {
  return readEstimate(review?.session.key, isMusicalKey);
}

export function bpmText(bpm: number): string {
  const tenths = Math.round(bpm * 10) / 10;
  return `${Number.isInteger(tenths) ? tenths : tenths.toFixed(1)} BPM`;
}

export function keyText(key: MusicalKey): string {
  return keyName(key);
}

// The value of a fact: the confirmed one, else the estimate with how sure it is, else "Not found".
export function factValue<T>(confirmed: T | null, estimate: Estimate<T> | null, text: (value: T) => string): string {
  if (confirmed !== null) return text(confirmed);
  if (estimate) return estimateText(text(estimate.value), estimate.confidence);
  return 'Not found';
}

// How the review's disagreement warnings open.
const TEMPO_WARNING = 'The files disagree on the tempo';
const KEY_WARNING = 'The files disagree on the key';

// The review's warnings that still stand: a disagreement on the tempo or the key is settled once the user confirms
// it.
export function standingWarnings(review: SessionReview | null, confirmed: ConfirmedFacts): string[] {
  return (review?.session.warnings ?? []).filter((line) => {
    if (confirmed.tempo !== null && line.startsWith(TEMPO_WARNING)) return false;
    if (confirmed.key !== null && line.startsWith(KEY_WARNING)) return false;
    return true;
  });
}


export function factNote<T>(confirmed: T | null, estimate: Estimate<T> | null): string {
  if (confirmed !== null) return 'You confirmed it: it goes into every export. ';
  if (!estimate) return 'Neither the names nor the sound settle it. ';
  const source = estimate.source.charAt(0).toUpperCase() + estimate.source.slice(1);
  const agree = estimate.voters >= 2 ? ` · ${estimate.agree} of ${estimate.voters} files agree` : '';
  return `${source}${agree}. `;
}

export const MIN_TEMPO = 30;
export const MAX_TEMPO = 300;

// A typed tempo: a comma counts as the decimal point; only 30 to 300 BPM, kept to hundredths.
export function parseTempo(text: string): number | null {
  const trimmed = text.trim().replace(',', '.');
  if (!/^\d+(\.\d*)?$|^\.\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < MIN_TEMPO || value > MAX_TEMPO) return null;
  return Math.round(value * 100) / 100;
}

export function tempoEditorText(confirmed: number | null, estimate: Estimate<number> | null): string {
  const bpm = confirmed ?? estimate?.value ?? null;
  return bpm === null ? '' : String(Math.round(bpm * 10) / 10);
}

export const TONICS = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'] as const;

export function keyEditorStart(confirmed: MusicalKey | null, estimate: Estimate<MusicalKey> | null): MusicalKey {
  const key = confirmed ?? estimate?.value ?? { tonic: 'C', mode: 'major' };
  return { tonic: (TONICS as readonly string[]).includes(key.tonic) ? key.tonic : 'C', mode: key.mode };
}

// ---- the tempo and key confirmed per folder ------------------------------------------------------------------

export interface ConfirmedFacts {
  tempo: number | null;
  key: MusicalKey | null;
}

// One folder's stored facts; the folders are read one by one, so one that doesn't read loses no other's.
function isConfirmedEntry(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function readConfirmed(store: KeyValueStore, root: string): ConfirmedFacts {
  const entry = readJsonEntries(store, KEYS.confirmedSession, isConfirmedEntry)[root];
  return {
    tempo: entry && isBpm(entry.tempo) ? entry.tempo : null,
    key: entry && isMusicalKey(entry.key) ? { tonic: entry.key.tonic, mode: entry.key.mode } : null,
  };
}

// Writes one folder's tempo and key; anything else stored for it (a genre or mood of earlier builds) stays.
export function writeConfirmed(store: KeyValueStore, root: string, facts: ConfirmedFacts): void {
  const all = readJsonEntries(store, KEYS.confirmedSession, isConfirmedEntry);
  writeJson(store, KEYS.confirmedSession, { ...all, [root]: { ...all[root], tempo: facts.tempo, key: facts.key } });
}

// ---- genre and mood ------------------------------------------------------------------------------------------

// The first file whose analysis heard a genre or a mood.
export function heardFile(files: readonly Asset[]): Asset | null {
  return files.find((asset) => (asset.features?.style?.genres.length ?? 0) + (asset.features?.style?.moods.length ?? 0) > 0) ?? null;
}

// The ids of the files whose rate differs from the session's, for the Convert screen's preset.
export function rateMismatchIds(findings: readonly Finding[]): string[] {
  return [...new Set(findings.filter((finding) => finding.code === 'sample-rate').map((finding) => finding.assetId))];
}

// ---- the findings sheet --------------------------------------------------------------------------------------

// A name that came with someone else's folder may begin like a formula ("=HYPERLINK(...)", "-6 dB kick.wav"), which
// a spreadsheet would run or mangle: an apostrophe in front keeps it text, as in every sheet the program writes.
function quoted(text: string): string {
  const guarded = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return `"${guarded.replace(/"/g, '""')}"`;
}

export function findingsCsv(findings: readonly Finding[], assets: ReadonlyMap<string, Asset>): string {
  const lines = ['file,path,group,severity,kind,code,message'];
  for (const finding of findings) {
    const asset = assets.get(finding.assetId);
    lines.push(
      [
        quoted(asset?.fileName ?? finding.assetId),
        quoted(asset?.relPath ?? ''),
        asset?.label.group ?? '',
        finding.severity,
        finding.measured ? 'measured' : 'estimated',
        finding.code,
        quoted(finding.message),
      ].join(','),
    );
  }
  return `${lines.join('\n')}\n`;
}

export function findingsFileName(root: string | null): string {
  const folder = root?.split(/[\\/]/).filter((part) => part !== '').pop();
  return `${folder ?? 'Vorn Audio'} findings.csv`;
}
