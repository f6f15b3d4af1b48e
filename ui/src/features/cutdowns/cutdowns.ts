// The Cutdowns screen's own rules, apart from drawing: the lengths asked for, the choice sent for one length, the
// nudged joins, the texts of marks, joins and the made folder, and the screen's memory as it is kept per stems
// folder and checked when it is read back.

import { countText } from '../../common/format';
import type { CutdownAsk, CutdownChoice, SampleFormat } from '../../bridge/cutdowns_api';
import type {
  BarSegment,
  CandidateView,
  CutdownNote,
  CutdownRunAnswer,
  CutdownsUndone,
  EditId,
  MadeCutdown,
  MixId,
  TrackMap,
} from '../../records/cutdown_records';
import type { DeliverySpec } from '../../records/delivery_records';

export const STANDARD_LENGTHS = [60, 30, 15] as const;
export const MIX_IDS: readonly MixId[] = ['full', 'instrumental', 'underscore'];
export const MIX_NAMES: Record<MixId, string> = { full: 'Full', instrumental: 'Instrumental', underscore: 'Underscore' };
export const MARK_WORDS = ['join', 'section', 'ending', 'level', 'repeats', 'mix'] as const;
export const FORMATS: readonly [SampleFormat, string][] = [
  ['i24', '24-bit WAV'],
  ['i16', '16-bit WAV'],
  ['f32', '32-bit float WAV'],
];
export const STALE_TEXT = 'The stems in this folder have changed since these edits were found: press Find edits again.';
export const NO_OTHER_TEXT = 'There is no other edit of this length.';

export interface Picked {
  candidate: number;
  segments: BarSegment[] | null;
  touched: boolean;
}

// The screen's state for one stems folder, as it is kept between visits (format 1).
export interface CutdownMemory {
  v: 1;
  preview: TrackMap;
  phase: 'ready' | 'done';
  run: CutdownRunAnswer | null;
  lengths: number[];
  other: string;
  picked: Record<string, Picked>;
  mixes: MixId[];
  listenMix: MixId;
  stems: boolean;
  fullLength: boolean;
  title: string;
  format: SampleFormat;
  spec: { path: string; name: string; pattern: string | null } | null;
  heard: Record<string, MadeCutdown>;
  extra: Record<string, CandidateView[]>;
  skipped: Record<string, EditId[]>;
  noOther: Record<string, string>;
  stale: string | null;
}

// A length as a key of the per-length maps: 45.3 → "45.3".
export function lengthKey(length: number): string {
  return String(Math.round(length * 10) / 10);
}

// The "Other" box as a length: a finite number from 5 to 300, to 0.1 s; anything else adds nothing.
export function otherLength(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value < 5 || value > 300) return null;
  return Math.round(value * 10) / 10;
}

// The ticked standard lengths and the Other one, once each, longest first.
export function effectiveLengths(ticked: readonly number[], other: string): number[] {
  const all = new Set<number>(ticked);
  const extra = otherLength(other);
  if (extra !== null) all.add(extra);
  return [...all].sort((a, b) => b - a);
}

export function freshMemory(preview: TrackMap, lengths: number[], other: string): CutdownMemory {
  const picked: Record<string, Picked> = {};
  for (const entry of preview.lengths) picked[lengthKey(entry.length)] = { candidate: 0, segments: null, touched: false };
  const available = preview.mixTypes.filter(([, made]) => made).map(([mix]) => mix);
  return {
    v: 1,
    preview,
    phase: 'ready',
    run: null,
    lengths,
    other,
    picked,
    mixes: MIX_IDS.filter((mix) => available.includes(mix)),
    listenMix: available.includes('full') ? 'full' : (available[0] ?? 'full'),
    stems: true,
    fullLength: true,
    title: '',
    format: 'i24',
    spec: null,
    heard: {},
    extra: {},
    skipped: {},
    noOther: {},
    stale: null,
  };
}

// The offered candidates of a length followed by those found by Try another.
export function candidatesOf(memory: CutdownMemory, length: number): CandidateView[] {
  const entry = memory.preview.lengths.find((l) => l.length === length);
  return [...(entry?.candidates ?? []), ...(memory.extra[lengthKey(length)] ?? [])];
}

function editOf(candidate: CandidateView): EditId {
  return { segments: candidate.segments, endKind: candidate.endKind };
}

export function pickedOf(memory: CutdownMemory, length: number): Picked {
  return memory.picked[lengthKey(length)] ?? { candidate: 0, segments: null, touched: false };
}

// The record naming one length's edit for an audition or the run.
export function choiceOf(memory: CutdownMemory, length: number): CutdownChoice {
  const picked = pickedOf(memory, length);
  const candidates = candidatesOf(memory, length);
  const selected = candidates[picked.candidate] ?? null;
  const asked = selected?.asked === true;
  if (picked.segments) {
    return {
      length,
      segments: picked.segments,
      candidate: asked ? null : picked.candidate,
      pick: selected && !asked ? editOf(selected) : null,
      edit: selected && asked ? editOf(selected) : null,
      chose: true,
    };
  }
  if (selected && asked) return { length, edit: editOf(selected), chose: true };
  return { length, candidate: picked.candidate, pick: selected ? editOf(selected) : null, chose: picked.touched };
}

// The segments shown for a length: the user's own, else the selected candidate's.
export function shownSegments(memory: CutdownMemory, length: number): BarSegment[] {
  const picked = pickedOf(memory, length);
  return picked.segments ?? candidatesOf(memory, length)[picked.candidate]?.segments ?? [];
}

function sameSegments(a: readonly BarSegment[], b: readonly BarSegment[]): boolean {
  return a.length === b.length && a.every((s, i) => s[0] === b[i]?.[0] && s[1] === b[i]?.[1]);
}

// Join `join` moved a bar earlier (-1) or later (+1): the end of its segment and the start of the next; null when
// either would become shorter than one bar.
export function nudged(segments: readonly BarSegment[], join: number, by: -1 | 1): BarSegment[] | null {
  const before = segments[join];
  const after = segments[join + 1];
  if (!before || !after) return null;
  const end = before[1] + by;
  const start = after[0] + by;
  if (end - before[0] < 1 || after[1] - start < 1) return null;
  return segments.map((s, i): BarSegment => (i === join ? [s[0], end] : i === join + 1 ? [start, s[1]] : [s[0], s[1]]));
}

// What Try another asks: the edit being listened to, every edit seen for the length and those that failed.
export function askOf(memory: CutdownMemory, length: number, change: CutdownAsk['change']): CutdownAsk {
  const picked = pickedOf(memory, length);
  const candidates = candidatesOf(memory, length);
  const selected = candidates[picked.candidate];
  const made = memory.heard[lengthKey(length)]?.candidate ?? null;
  const madeEdit: EditId | null = made ? { segments: made.segments, endKind: made.end_kind } : null;
  let current: EditId;
  if (picked.segments) current = { segments: picked.segments, endKind: '' };
  else if (madeEdit && selected && !sameSegments(madeEdit.segments, selected.segments)) current = madeEdit;
  else current = selected ? editOf(selected) : { segments: [], endKind: '' };
  const seen = candidates.map(editOf);
  if (madeEdit && !seen.some((e) => sameSegments(e.segments, madeEdit.segments))) seen.push(madeEdit);
  return { length, change, current, seen, failed: memory.skipped[lengthKey(length)] ?? [] };
}

// "Bars 5-12, 17-24": 1-based starts, inclusive ends.
export function barsText(segments: readonly BarSegment[]): string {
  return segments.map(([a, b]) => `${a + 1}-${b}`).join(', ');
}

// The seconds of music the kept bars hold.
export function musicSecs(bars: readonly number[], segments: readonly BarSegment[]): number {
  return segments.reduce((sum, [a, b]) => sum + ((bars[b] ?? bars[bars.length - 1] ?? 0) - (bars[a] ?? 0)), 0);
}

// "m:ss" from a minute on, "<s> s" under it.
export function durationWords(secs: number): string {
  if (secs < 60) return `${Math.round(secs)} s`;
  const whole = Math.round(secs);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// "m:ss.s" of a moment in an edit.
export function momentText(secs: number): string {
  const tenths = Math.round(Math.max(0, secs) * 10);
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths % 600) / 10;
  return `${minutes}:${rest.toFixed(1).padStart(4, '0')}`;
}

export function mixNamesText(mixes: readonly MixId[]): string {
  const names = MIX_IDS.filter((m) => mixes.includes(m)).map((m) => MIX_NAMES[m]);
  if (names.length === 0) return 'no mix chosen';
  if (names.length === 1) return names[0] as string;
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1] as string}`;
}

// The judged word of one join of a heard edit.
export function joinWord(made: MadeCutdown, index: number): string {
  const join = made.joins[index];
  if (!join) return '';
  if (join.click || !join.level_ok || !join.tone_ok || join.vocal_chop) return 'needs a listen';
  if (made.judge?.joins[index]?.heard) return 'passes, may be heard';
  return 'clean';
}

function joinList(numbers: readonly number[]): string {
  if (numbers.length <= 1) return numbers.join('');
  return `${numbers.slice(0, -1).join(', ')} and ${numbers[numbers.length - 1] as number}`;
}

// The summary under a heard edit's joins.
export function heardSummary(made: MadeCutdown): string {
  const n = made.joins.length;
  if (n === 0) return 'One stretch, no joins.';
  const failing = made.joins.map((_, i) => joinWord(made, i)).filter((w) => w === 'needs a listen').length;
  if (failing > 0) return `${failing} of ${n} joins need a listen.`;
  const pass = n === 1 ? 'The join passes' : n === 2 ? 'Both joins pass' : `All ${n} joins pass`;
  const heard = (made.judge?.joins ?? []).flatMap((j, i) => (j.heard ? [i + 1] : []));
  const ear = heard.length > 0 ? ` By ear: join ${joinList(heard)} may be heard.` : ' By ear: no join stands out.';
  return `${pass}: no click, level and tone within what the music does itself.${ear}`;
}

// When Vorn made another edit than the one selected, what it says.
export function madeOtherText(made: MadeCutdown, selected: readonly BarSegment[]): string | null {
  const candidate = made.candidate;
  if (!candidate || sameSegments(candidate.segments, selected)) return null;
  const reason = made.passed_over?.[0];
  const why = reason ? `That edit failed a join check (${reason})` : 'Vorn heard a join in that edit';
  return `${why}, so it made its next best instead: bars ${barsText(candidate.segments)}.`;
}

// A note as the card lists it: its moment, its word and the join it is near.
export function noteText(note: CutdownNote): string {
  const time = note.time ?? 0;
  let text = momentText(time);
  if (note.word) text += ` ${note.word}`;
  const near = note.joinsAt.findIndex((at) => time >= at - 0.5 && time <= at + 1.5);
  if (near >= 0) {
    const d = time - (note.joinsAt[near] as number);
    text += d >= 0 ? ` (${d.toFixed(1)} s after join ${near + 1})` : ` (${(-d).toFixed(1)} s before join ${near + 1})`;
  }
  return text;
}

// The notes of a length whose segments are the ones shown.
export function marksOf(notes: readonly CutdownNote[], length: number, segments: readonly BarSegment[]): CutdownNote[] {
  return notes.filter((n) => n.length !== null && Math.abs(n.length - length) < 0.05 && sameSegments(n.segments, segments));
}

// The note a mark just made, among every note `cutdown_mark` answered.
export function newNote(notes: readonly CutdownNote[], length: number, time: number): CutdownNote | null {
  const matching = notes.filter((n) => n.length !== null && Math.abs(n.length - length) < 0.05 && n.time !== null && Math.abs(n.time - time) <= 0.002);
  return matching.reduce<CutdownNote | null>((best, n) => (best === null || n.atUnix > best.atUnix ? n : best), null);
}

// The lengths the make button makes: those of the preview not refused and still asked for.
export function makeLengths(memory: CutdownMemory): number[] {
  const asked = effectiveLengths(memory.lengths, memory.other);
  return memory.preview.lengths.filter((l) => l.refused === null && asked.includes(l.length)).map((l) => l.length);
}

// What finding edits found: the lengths with an edit, and those that can't be made (each says why in its row).
export function foundEditsText(preview: TrackMap): string {
  const found = preview.lengths.filter((l) => l.refused === null).length;
  const refused = preview.lengths.length - found;
  if (found === 0) return refused === 1 ? "Found no edits: the length can't be made." : `Found no edits: none of the ${refused} lengths can be made.`;
  const made = `Found edits for ${countText(found, 'length')}`;
  return refused === 0 ? `${made}.` : `${made}; ${countText(refused, 'length')} can't be made.`;
}

export function goRowText(count: number, mixes: readonly MixId[]): string {
  if (count === 0) return 'No length ticked that can be made';
  return `${countText(count, 'cutdown')} × ${mixNamesText(mixes)}`;
}

export function makeButtonText(count: number, making: boolean): string {
  if (making) return 'Making…';
  return count === 0 ? 'Make cutdowns' : `Make ${countText(count, 'cutdown')}`;
}

export function undoneText(undone: CutdownsUndone): string {
  return undone.folderKept
    ? "The cutdowns Vorn wrote were removed. The folder was kept: it holds files Vorn didn't write."
    : 'The cutdowns folder was removed. Nothing else was touched.';
}

export function stalePart(text: string): boolean {
  return text.toLowerCase().includes('stems in this folder have changed');
}

// What one made edit's line says of its joins, its fixes and its ending.
export function madeEditText(edit: CutdownRunAnswer['result']['edits'][number]): string {
  let text = `${lengthKey(edit.length)} s ${edit.kind}: bars ${edit.bars}. `;
  const heard = edit.heard ?? [];
  if (edit.joinsOk && heard.length > 0) text += `Every join passed its checks; by ear, join ${joinList(heard)} may be heard: listen there.`;
  else if (edit.joinsOk) text += 'Every join passed.';
  else text += 'Some joins need a listen.';
  if (edit.fixes.length > 0) text += ` Vorn ${edit.fixes.join(', ')}.`;
  if (!edit.finalHitIntact) text += ' The final hit is faded: listen before sending.';
  return text;
}

export type SpecChoice = NonNullable<CutdownMemory['spec']>;

// The spec a user chose to name and check the cutdowns by: its file, its name and its naming pattern, if any.
export function specChoice(path: string, spec: Pick<DeliverySpec, 'name' | 'naming'>): SpecChoice {
  const name = spec.name.trim() === '' ? 'Untitled spec' : spec.name.trim();
  const pattern = spec.naming?.pattern?.trim() ? spec.naming.pattern.trim() : null;
  return { path, name, pattern };
}

// The line under "What to make" naming the chosen spec.
export function specLineText(spec: SpecChoice): string {
  return spec.pattern === null ? `Checked by ${spec.name} (it sets no file names).` : `Named and checked by ${spec.name} (${spec.pattern}).`;
}

export function specChosenText(spec: SpecChoice): string {
  return spec.pattern === null
    ? `The cutdowns will be checked against ${spec.name}; it sets no file names, so they keep Vorn's.`
    : `The cutdowns will be named by ${spec.name} and checked against it.`;
}

// The progress message of a run as the note under the go row.
export function runNote(event: { type: string; length?: number; done?: number; total?: number }): string {
  if (event.type === 'measuring') return 'Measuring the track…';
  if (event.type === 'rendering') return `Cutting ${lengthKey(event.length ?? 0)} s (${(event.done ?? 0) + 1} of ${event.total ?? 0}): every stem, every join checked…`;
  return `Writing ${event.done ?? 0} of ${event.total ?? 0}…`;
}

// ---- the memory read back -----------------------------------------------------------------------------------

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isSegments(value: unknown): value is BarSegment[] {
  return Array.isArray(value) && value.every((s) => Array.isArray(s) && s.length === 2 && typeof s[0] === 'number' && typeof s[1] === 'number');
}

function keptEntries<T>(value: unknown, keys: readonly string[], ok: (entry: unknown) => entry is T): Record<string, T> {
  const kept: Record<string, T> = {};
  if (!isObject(value)) return kept;
  for (const key of keys) if (ok(value[key])) kept[key] = value[key];
  return kept;
}

// A stored state as the screen can use it, or null when it isn't one of this format with a bar map.
export function checkedMemory(stored: unknown): CutdownMemory | null {
  if (!isObject(stored) || stored.v !== 1) return null;
  const preview = stored.preview;
  if (!isObject(preview)) return null;
  if (!Array.isArray(preview.bars) || !preview.bars.every((b) => typeof b === 'number')) return null;
  if (!Array.isArray(preview.lengths) || !Array.isArray(preview.sections) || !Array.isArray(preview.mixTypes) || typeof preview.track !== 'string') return null;
  const map = preview as unknown as TrackMap;
  const keys = map.lengths.map((l) => lengthKey(l.length));
  const picked: Record<string, Picked> = {};
  for (const key of keys) {
    const entry = isObject(stored.picked) ? stored.picked[key] : undefined;
    if (isObject(entry) && typeof entry.candidate === 'number' && entry.candidate >= 0) {
      picked[key] = { candidate: entry.candidate, segments: isSegments(entry.segments) ? entry.segments : null, touched: entry.touched === true };
    } else {
      picked[key] = { candidate: 0, segments: null, touched: false };
    }
  }
  const run = isObject(stored.run) && isObject(stored.run.result) ? (stored.run as unknown as CutdownRunAnswer) : null;
  const mixes = Array.isArray(stored.mixes) ? MIX_IDS.filter((m) => (stored.mixes as unknown[]).includes(m)) : [...MIX_IDS];
  const spec = isObject(stored.spec) && typeof stored.spec.path === 'string' && typeof stored.spec.name === 'string'
    ? { path: stored.spec.path, name: stored.spec.name, pattern: typeof stored.spec.pattern === 'string' ? stored.spec.pattern : null }
    : null;
  return {
    v: 1,
    preview: map,
    phase: stored.phase === 'done' && run ? 'done' : 'ready',
    run: stored.phase === 'done' && run ? run : null,
    lengths: Array.isArray(stored.lengths) && stored.lengths.every((l) => typeof l === 'number') ? (stored.lengths as number[]) : [...STANDARD_LENGTHS],
    other: typeof stored.other === 'string' ? stored.other : '',
    picked,
    mixes,
    listenMix: MIX_IDS.includes(stored.listenMix as MixId) ? (stored.listenMix as MixId) : 'full',
    stems: stored.stems !== false,
    fullLength: stored.fullLength !== false,
    title: typeof stored.title === 'string' ? stored.title : '',
    format: FORMATS.some(([f]) => f === stored.format) ? (stored.format as SampleFormat) : 'i24',
    spec,
    heard: keptEntries(stored.heard, keys, (e): e is MadeCutdown => isObject(e) && typeof e.length === 'number' && Array.isArray(e.joins)),
    extra: keptEntries(stored.extra, keys, (e): e is CandidateView[] => Array.isArray(e) && e.every((c) => isObject(c) && isSegments(c.segments))),
    skipped: keptEntries(stored.skipped, keys, (e): e is EditId[] => Array.isArray(e) && e.every((c) => isObject(c) && isSegments(c.segments))),
    noOther: keptEntries(stored.noOther, keys, (e): e is string => typeof e === 'string'),
    stale: typeof stored.stale === 'string' ? stored.stale : null,
  };
}

const PLAYABLE = ['wav', 'aif', 'aiff', 'flac', 'mp3', 'm4a'];

// The made audio files that can be played: by extension, any case, and none inside a `stems/` folder; each joined
// to the made folder with the folder's own separator.
export function playableFiles(outDir: string, files: readonly string[]): string[] {
  const separator = outDir.includes('\\') && !outDir.includes('/') ? '\\' : '/';
  return files
    .filter((file) => {
      const parts = file.split(/[\\/]/);
      const name = parts[parts.length - 1] ?? '';
      const dot = name.lastIndexOf('.');
      return dot > 0 && PLAYABLE.includes(name.slice(dot + 1).toLowerCase()) && !parts.slice(0, -1).some((p) => p.toLowerCase() === 'stems');
    })
    .map((file) => `${outDir.replace(/[\\/]+$/, '')}${separator}${file}`);
}

// Where a moment of an edit falls on the song, in bars (fractional): the time is walked back through the kept
// segments to the source, then placed between the bar times around it. Null past the edit's music.
export function barOfMoment(bars: readonly number[], segments: readonly BarSegment[], time: number): number | null {
  let left = time;
  for (const [a, b] of segments) {
    const start = bars[a];
    const end = bars[b];
    if (start === undefined || end === undefined) return null;
    if (left <= end - start) {
      const source = start + Math.max(0, left);
      for (let bar = a; bar < b; bar += 1) {
        const from = bars[bar] as number;
        const to = bars[bar + 1] as number;
        if (source <= to) return bar + (to > from ? (source - from) / (to - from) : 0);
      }
      return b;
    }
    left -= end - start;
  }
  return null;
}
