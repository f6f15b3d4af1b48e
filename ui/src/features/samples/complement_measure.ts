// What the complementary search knows of one sound, worked out once from the descriptors the program measured:
// the share of its energy in each of 16 bands and five regions, its masking threshold, its envelope, brightness,
// noise, width, crest and length, and the words for its shape and its name.

import type { Confidence, MusicalKey } from '../../records/types';
import type { SampleClass, SampleItem } from '../../records/sample_records';
import { descriptorValues, effectiveClass, effectiveConfidence, type Corrections } from './sample_words';

export type Region = 'sub' | 'low' | 'mid' | 'presence' | 'air';
export const REGIONS: readonly Region[] = ['sub', 'low', 'mid', 'presence', 'air'];
const REGION_BANDS: Record<Region, readonly number[]> = {
  sub: [0, 1, 2],
  low: [3, 4, 5],
  mid: [6, 7, 8, 9],
  presence: [10, 11, 12],
  air: [13, 14, 15],
};
export const REGION_WORDS: Record<Region, string> = {
  sub: 'the sub (under 100 Hz)',
  low: 'the low end (100–300 Hz)',
  mid: 'the mids (300 Hz–1.5 kHz)',
  presence: 'the presence range (1.5–5 kHz)',
  air: 'the top end (above 5 kHz)',
};
// The frequency between a region and the next one.
const REGION_BOUNDS = ['100 Hz', '300 Hz', '1.5 kHz', '5 kHz'];

export type ShapeKind = 'click' | 'hit' | 'body' | 'sustained';

export const BANDS = 16;
export const bandCentre = (i: number): number => 30 * (16000 / 30) ** ((i + 0.5) / BANDS);
const BARK = Array.from({ length: BANDS }, (_, i) => {
  const f = bandCentre(i);
  return 13 * Math.atan(0.00076 * f) + 3.5 * Math.atan((f / 7500) ** 2);
});
function spreading(dz: number): number {
  return 15.81 + 7.5 * (dz + 0.474) - 17.5 * Math.sqrt(1 + (dz + 0.474) ** 2);
}

export interface Measured {
  item: SampleItem | null;
  type: SampleClass;
  confidence: Confidence;
  label: string | null;
  loopPart: string | null;
  bpm: number | null;
  bpmConfidence: Confidence | null;
  key: MusicalKey | null;
  keyConfidence: Confidence | null;
  share: number[];
  levels: number[];
  threshold: number[];
  regions: Record<Region, number>;
  home: Region;
  decayMs: number;
  tailMs: number;
  sustainDb: number;
  width: number;
  bright: number;
  noise: number;
  crestDb: number | null;
  secs: number;
}

export function regionsOf(share: readonly number[]): { regions: Record<Region, number>; home: Region } {
  const regions = { sub: 0, low: 0, mid: 0, presence: 0, air: 0 };
  for (const region of REGIONS) regions[region] = REGION_BANDS[region].reduce((sum, band) => sum + (share[band] ?? 0), 0);
  let home: Region = 'sub';
  for (const region of REGIONS) if (regions[region] > regions[home]) home = region;
  return { regions, home };
}

// The masking threshold of a sound in each band, dB relative to its whole energy.
export function maskingThreshold(share: readonly number[], noise: number): number[] {
  return BARK.map((zc) => {
    let sum = 0;
    for (let b = 0; b < BANDS; b += 1) sum += (share[b] ?? 0) * 10 ** (spreading(zc - (BARK[b] ?? 0)) / 10);
    return 10 * Math.log10(Math.max(sum, 1e-12)) - (noise * 5.5 + (1 - noise) * (14.5 + zc));
  });
}

// The measured parts of a sound whose band shares are known (a sample, or several combined).
export function withShares(base: Omit<Measured, 'levels' | 'threshold' | 'regions' | 'home'>): Measured {
  const levels = base.share.map((s) => 10 * Math.log10(Math.max(s, 1e-6)));
  return { ...base, levels, threshold: maskingThreshold(base.share, base.noise), ...regionsOf(base.share) };
}

// A sample as the search sees it, or null when it can't be measured: no valid shape, a problem, or no energy.
export function measure(item: SampleItem, corrections: Corrections): Measured | null {
  if (item.problem) return null;
  const shape = descriptorValues(item.shape, 21);
  if (!shape) return null;
  const powers = shape.slice(0, BANDS).map((v) => 10 ** ((v * 60 - 60) / 10));
  const total = powers.reduce((a, b) => a + b, 0);
  if (!(total > 0)) return null;
  const share = powers.map((p) => p / total);
  const look = descriptorValues(item.look, 9);
  const at = (i: number) => shape[i] ?? 0;
  const crest = item.peak !== null && item.peak > 0 && item.levelDb !== null && Number.isFinite(item.levelDb) ? 20 * Math.log10(item.peak) - item.levelDb : null;
  return withShares({
    item,
    type: effectiveClass(item, corrections),
    confidence: effectiveConfidence(item, corrections),
    label: null,
    loopPart: item.loopPart,
    bpm: item.bpm,
    bpmConfidence: item.bpmConfidence,
    key: item.key,
    keyConfidence: item.keyConfidence,
    share,
    decayMs: 10 ** (4 * at(17)),
    tailMs: 10 ** (4 * at(18)),
    sustainDb: at(19) * 60 - 60,
    width: at(20),
    bright: look ? (look[3] ?? 0) : share.reduce((sum, s, i) => sum + (s * i) / 15, 0),
    noise: look ? (look[4] ?? 0) : 0,
    crestDb: crest,
    secs: item.durationSecs ?? 0,
  });
}

// The share of sound `a` that `b` hides: a's energy in the bands where a is below b's masking threshold.
export function hiddenShare(a: Measured, b: Measured): number {
  let hidden = 0;
  for (let c = 0; c < BANDS; c += 1) if ((a.levels[c] ?? 0) < (b.threshold[c] ?? 0)) hidden += a.share[c] ?? 0;
  return hidden;
}

export function overlapOf(a: Measured, b: Measured): number {
  return a.share.reduce((sum, s, i) => sum + Math.min(s, b.share[i] ?? 0), 0);
}

// ---- words ---------------------------------------------------------------------------------------------------

export function shapeKind(m: Measured): ShapeKind {
  if (m.decayMs >= 400 && m.sustainDb > -15 && m.secs > 0.5) return 'sustained';
  if (m.decayMs < 40) return 'click';
  return m.decayMs < 160 ? 'hit' : 'body';
}

export function isLongPhrase(m: Measured): boolean {
  return m.type !== 'loop' && m.secs > 2.5 && m.tailMs > 800;
}

const SHAPE_WORDS: Record<ShapeKind, string> = { click: 'a short click', hit: 'a tight hit', body: 'a long body', sustained: 'a held sound' };

export function shapeWords(m: Measured): string {
  return isLongPhrase(m) ? 'a long phrase' : SHAPE_WORDS[shapeKind(m)];
}

export function msText(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`;
}

export function lengthWords(m: Measured): string {
  return isLongPhrase(m) ? `${m.secs.toFixed(1)} s long` : msText(m.decayMs);
}

const NOUNS: Record<SampleClass, string> = {
  kick: 'kick',
  snare: 'snare',
  hat: 'hat',
  clap: 'clap',
  bass808: '808 / bass',
  perc: 'percussion hit',
  vocalChop: 'vocal',
  fx: 'FX',
  loop: 'loop',
  other: 'sound',
};

export function nameOf(m: Measured): string {
  if (m.label) return m.label;
  if (m.type === 'loop' && m.loopPart) return `${m.loopPart.toLowerCase()} loop`;
  return NOUNS[m.type];
}

export function article(word: string): string {
  const lower = word.toLowerCase();
  return /^[aeio8]/.test(lower) || lower.startsWith('fx') || lower.startsWith('our') || lower.startsWith('hour') ? 'an' : 'a';
}

export const withArticle = (word: string): string => `${article(word)} ${word}`;
export const capitalised = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);
export const withoutArticle = (text: string): string => text.replace(/^an? /, '');

export function joinedWords(words: readonly string[]): string {
  if (words.length <= 1) return words[0] ?? '';
  return `${words.slice(0, -1).join(', ')} and ${words[words.length - 1] ?? ''}`;
}

// Regions as a reason reads them: a run of neighbours as a range, else the regions' own words.
export function regionsText(regions: readonly Region[]): string {
  const indexes = REGIONS.map((r, i) => (regions.includes(r) ? i : -1)).filter((i) => i >= 0);
  const first = indexes[0] ?? 0;
  const last = indexes[indexes.length - 1] ?? 0;
  const run = indexes.length >= 2 && last - first === indexes.length - 1;
  if (!run) return joinedWords(indexes.map((i) => REGION_WORDS[REGIONS[i] as Region]));
  if (first === 0) return `everything under ${REGION_BOUNDS[last]}`;
  if (last === REGIONS.length - 1) return `everything above ${REGION_BOUNDS[first - 1]}`;
  return `${REGION_BOUNDS[first - 1]} to ${REGION_BOUNDS[last]}`;
}

// Why a sound's class doesn't fit how it sounds, or null when it does.
export function oddText(m: Measured): string | null {
  const low = m.regions.sub + m.regions.low;
  const where = `(most of it in ${REGION_WORDS[m.home]})`;
  if (m.type === 'kick' && low < 0.2 && m.decayMs < 40) return null;
  if ((m.type === 'kick' || m.type === 'bass808') && low < 0.2) {
    return `Named ${m.type === 'kick' ? 'a kick' : 'an 808 / bass'} but has little low end ${where}`;
  }
  if (m.type === 'hat' && m.regions.presence + m.regions.air < 0.25) return `Named a hat but has little top end ${where}`;
  if ((m.type === 'snare' || m.type === 'clap') && m.regions.sub > 0.5) return `Named ${withArticle(m.type)} but is mostly rumble ${where}`;
  return null;
}

// A reference named oddly, treated by its sound.
export function treatedBySound(m: Measured): Measured {
  const noun = NOUNS[m.type];
  if (m.home === 'air') return { ...m, type: 'hat', label: `bright ${noun}` };
  if (m.home === 'sub' || m.home === 'low') return { ...m, type: 'kick', label: `low ${noun}` };
  return { ...m, type: 'perc', label: `mid-range ${noun}` };
}
