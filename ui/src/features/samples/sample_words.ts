// What the Samples screen says about a sound and how it compares two: the classes with their names, folders and
// colours, tempo and key texts, the descriptors read from their hex, the even-level trim, the list's filter, and
// the tempo, key and tone relations behind "Sounds like this" and "Goes with this". Pure functions of the items.

import type { Confidence, MusicalKey } from '../../records/types';
import type { SampleClass, SampleDuplicateGroup, SampleItem } from '../../records/sample_records';

export interface ClassInfo {
  id: SampleClass;
  name: string;
  folder: string;
  colour: string;
}

export const CLASSES: readonly ClassInfo[] = [
  { id: 'kick', name: 'Kick', folder: 'Kicks', colour: '#FF5A5F' },
  { id: 'snare', name: 'Snare', folder: 'Snares', colour: '#FF7B54' },
  { id: 'hat', name: 'Hat', folder: 'Hats', colour: '#FFD166' },
  { id: 'clap', name: 'Clap', folder: 'Claps', colour: '#F78FB3' },
  { id: 'bass808', name: '808', folder: '808s', colour: '#FF9F43' },
  { id: 'perc', name: 'Perc', folder: 'Percussion', colour: '#7BD389' },
  { id: 'vocalChop', name: 'Vocal Chop', folder: 'Vocal Chops', colour: '#9B6BFF' },
  { id: 'fx', name: 'FX', folder: 'FX', colour: '#C49A6C' },
  { id: 'loop', name: 'Loop', folder: 'Loops', colour: '#2EC4B6' },
  { id: 'other', name: 'Other', folder: 'Other', colour: '#5B6270' },
];

// An unknown class shows as Other.
export function classInfo(id: string): ClassInfo {
  return CLASSES.find((c) => c.id === id) ?? (CLASSES[CLASSES.length - 1] as ClassInfo);
}

export const CONFIDENCE_WORDS: Record<Confidence, string> = { high: 'Sure', medium: 'Likely', low: 'Unsure' };

export type Corrections = Readonly<Record<string, SampleClass>>;

export function effectiveClass(item: SampleItem, corrections: Corrections): SampleClass {
  return corrections[item.id] ?? (classInfo(item.class).id);
}

export function effectiveConfidence(item: SampleItem, corrections: Corrections): Confidence {
  return corrections[item.id] ? 'high' : item.confidence;
}

const known = (value: number | null | undefined): value is number => typeof value === 'number' && Number.isFinite(value);

// A tempo as a whole number when within 0.05 of one, else to one decimal.
export function tempoText(bpm: number): string {
  const whole = Math.round(bpm);
  return Math.abs(bpm - whole) <= 0.05 ? String(whole) : bpm.toFixed(1);
}

export function shortKey(key: MusicalKey): string {
  return key.mode === 'minor' ? `${key.tonic}m` : key.tonic;
}

// A short length: "0.4 s", "12.0 s", "1:05".
export function lengthText(secs: number | null): string {
  if (!known(secs)) return '–';
  // Rounded to the tenth first, so that 59.97 s reads "1:00" as a minute does, not "60.0 s".
  if (Math.round(secs * 10) < 600) return `${secs.toFixed(1)} s`;
  const whole = Math.round(secs);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// The values of a hex descriptor (byte / 255), or null when it isn't `count` bytes of hex.
export function descriptorValues(hex: string | undefined, count: number): number[] | null {
  if (typeof hex !== 'string' || hex.length !== count * 2 || !/^[0-9a-f]*$/i.test(hex)) return null;
  const out: number[] = [];
  for (let i = 0; i < count; i += 1) out.push(parseInt(hex.slice(i * 2, i * 2 + 2), 16) / 255);
  return out;
}

// The trim that plays every sound at about the same loudness, in dB, or null when it can't be worked out.
export function evenLevelTrim(levelDb: number | null, peak: number | null): number | null {
  if (!known(levelDb) || levelDb < -90) return null;
  let trim = Math.min(12, Math.max(-24, -20 - levelDb));
  if (known(peak) && peak > 0) trim = Math.min(trim, -1 - 20 * Math.log10(peak));
  trim = Math.max(-24, trim);
  return Math.round(trim * 10) / 10;
}

// ---- copies ------------------------------------------------------------------------------------------------------

// The ids of the copies: for each set, every member but the kept one (the user's choice when it is a member).
export function copyIds(duplicates: readonly SampleDuplicateGroup[], keep: Readonly<Record<string, string>>): Set<string> {
  const out = new Set<string>();
  for (const group of duplicates) {
    const chosen = keep[group.id];
    const kept = chosen !== undefined && group.members.includes(chosen) ? chosen : group.keep;
    for (const member of group.members) if (member !== kept) out.add(member);
  }
  return out;
}

// ---- the filter ------------------------------------------------------------------------------------------------

export interface SampleFilter {
  query: string;
  classes: SampleClass[];
  unsure: boolean;
  copies: boolean;
}

export const NO_FILTER: SampleFilter = { query: '', classes: [], unsure: false, copies: false };

function searchText(item: SampleItem, sampleClass: SampleClass): string {
  const info = classInfo(sampleClass);
  const parts = [item.relPath, item.suggestedName, info.name, info.folder, item.loopPart ?? ''];
  if (known(item.bpm)) parts.push(`${tempoText(item.bpm)} ${tempoText(item.bpm)}bpm`);
  if (item.key) parts.push(`${shortKey(item.key)} ${item.key.tonic} ${item.key.mode}`);
  return parts.join(' ').toLowerCase().normalize('NFC');
}

export function filterSamples(
  items: readonly SampleItem[],
  filter: SampleFilter,
  corrections: Corrections,
  copies: ReadonlySet<string>,
): SampleItem[] {
  // Composed on both sides, so a name stored decomposed is found by what is typed, and the other way round.
  const words = filter.query.toLowerCase().normalize('NFC').split(' ').filter((word) => word !== '');
  return items.filter((item) => {
    const sampleClass = effectiveClass(item, corrections);
    if (filter.classes.length > 0 && !filter.classes.includes(sampleClass)) return false;
    if (filter.unsure && effectiveConfidence(item, corrections) !== 'low') return false;
    if (filter.copies && !copies.has(item.id)) return false;
    if (words.length === 0) return true;
    const text = searchText(item, sampleClass);
    return words.every((word) => text.includes(word));
  });
}

// The class chips: only classes present, in the table's order, each with its count.
export function classCounts(items: readonly SampleItem[], corrections: Corrections): { info: ClassInfo; count: number }[] {
  const counts = new Map<SampleClass, number>();
  for (const item of items) {
    const sampleClass = effectiveClass(item, corrections);
    counts.set(sampleClass, (counts.get(sampleClass) ?? 0) + 1);
  }
  return CLASSES.filter((info) => counts.has(info.id)).map((info) => ({ info, count: counts.get(info.id) ?? 0 }));
}

// ---- tempo and key relations -------------------------------------------------------------------------------------

export interface Relation {
  text: string;
  score: number;
}

// How tempo `b` sits against the chosen tempo `a`, or null when it doesn't.
export function tempoRelation(a: number, b: number): Relation | null {
  if (!(a > 0) || !(b > 0)) return null;
  const r = b / a;
  if (Math.abs(r - 1) <= 0.02) return { text: 'Same tempo', score: 3 };
  if (Math.abs(r / 2 - 1) <= 0.03) return { text: 'Double time', score: 2 };
  if (Math.abs(2 * r - 1) <= 0.03) return { text: 'Half time', score: 2 };
  // The stretch is judged on the whole percent it is shown as, so "3% stretch" always scores as one.
  const percent = Math.round(Math.abs(r - 1) * 100);
  if (percent <= 3) return { text: `${percent}% stretch`, score: 2 };
  if (percent <= 6) return { text: `${percent}% stretch`, score: 1 };
  return null;
}

const NATURALS: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

// A tonic's pitch class: C is 0; sharps and flats count (B# is C, Cb is B), or null for what isn't a note name.
export function pitchClass(tonic: string): number | null {
  const match = /^([A-Ga-g])([#♯b♭]?)$/.exec(tonic.trim());
  if (!match) return null;
  const base = NATURALS[(match[1] ?? '').toUpperCase()];
  if (base === undefined) return null;
  const accidental = match[2] === '#' || match[2] === '♯' ? 1 : match[2] === 'b' || match[2] === '♭' ? -1 : 0;
  return (base + accidental + 12) % 12;
}

// How key `b` sits against the chosen key `a`, or null when either tonic is unknown.
export function keyRelation(a: MusicalKey, b: MusicalKey): Relation | null {
  const pa = pitchClass(a.tonic);
  const pb = pitchClass(b.tonic);
  if (pa === null || pb === null) return null;
  if (pa === pb && a.mode === b.mode) return { text: 'Same key', score: 3 };
  if (a.mode !== b.mode) {
    const [minor, major] = a.mode === 'minor' ? [pa, pb] : [pb, pa];
    if ((minor + 3) % 12 === major) return { text: 'Relative key', score: 3 };
  }
  const up = (pb - pa + 12) % 12;
  if (a.mode === b.mode && (up === 5 || up === 7)) return { text: 'A fifth apart', score: 2 };
  if (pa === pb) return { text: 'Same root, major and minor', score: 1 };
  const d = up > 6 ? up - 12 : up;
  const n = Math.abs(d);
  return { text: `${n} ${n === 1 ? 'semitone' : 'semitones'} ${d > 0 ? 'up' : 'down'} to line up`, score: n <= 2 ? 1 : 0 };
}

// ---- tone: Sounds like this ------------------------------------------------------------------------------------

const LOOK_WEIGHTS = [1, 1, 1, 2, 1, 1, 0.5, 1, 2];
const LOOK_WEIGHT_SUM = LOOK_WEIGHTS.reduce((a, b) => a + b, 0);
const TRAIT_ORDER: readonly [number, string][] = [
  [3, 'similar brightness'],
  [8, 'similar length'],
  [0, 'similar low end'],
  [5, 'similar punch'],
  [4, 'similar noisiness'],
  [7, 'similar pitch content'],
  [2, 'similar top end'],
  [1, 'similar body'],
];

export function lookDistance(a: readonly number[], b: readonly number[]): number {
  let sum = 0;
  for (let i = 0; i < LOOK_WEIGHTS.length; i += 1) sum += (LOOK_WEIGHTS[i] ?? 0) * ((a[i] ?? 0) - (b[i] ?? 0)) ** 2;
  return Math.sqrt(sum / LOOK_WEIGHT_SUM);
}

export function closenessWord(distance: number): string | null {
  if (distance >= 0.26) return null;
  if (distance < 0.08) return 'very close';
  return distance < 0.16 ? 'close' : 'loosely alike';
}

export function sharedTraits(a: readonly number[], b: readonly number[]): string[] {
  return TRAIT_ORDER.filter(([i]) => Math.abs((a[i] ?? 0) - (b[i] ?? 0)) < 0.06)
    .slice(0, 3)
    .map(([, words]) => words);
}

export interface LikeMatch<T> {
  item: T;
  distance: number;
  text: string;
}

// Up to 12 candidates close in tone to `look`, closest first, each as "<closeness> · <traits>".
export function closeInTone<T>(look: readonly number[], candidates: readonly T[], lookOf: (item: T) => number[] | null, nameOf: (item: T) => string): LikeMatch<T>[] {
  const out: LikeMatch<T>[] = [];
  for (const item of candidates) {
    const other = lookOf(item);
    if (!other) continue;
    const distance = lookDistance(look, other);
    const word = closenessWord(distance);
    if (!word) continue;
    const traits = sharedTraits(look, other);
    out.push({ item, distance, text: traits.length > 0 ? `${word} · ${traits.join(', ')}` : word });
  }
  out.sort((a, b) => a.distance - b.distance || nameOf(a.item).localeCompare(nameOf(b.item)));
  return out.slice(0, 12);
}
