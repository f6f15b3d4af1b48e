// Complementary sounds: the page's own search, over what the program measured, for sounds of the scanned library
// that work with one chosen sound or several. Six modes (layer, enhance, complete, contrast, experiment and a
// surprise drawn from the others); each candidate is judged against the reference once (masking, overlap, shape,
// tempo and key), each mode's rule gives it weighted reasons and a role, and the best picks are chosen so that no
// class, role, pack or tone crowds the list. Every pick carries its reasons and its caution.

import type { SampleClass, SampleItem } from '../../records/sample_records';
import { keyRelation, shortKey, tempoRelation, tempoText, descriptorValues, type Corrections } from './sample_words';
import {
  REGIONS,
  REGION_WORDS,
  capitalised,
  hiddenShare,
  isLongPhrase,
  joinedWords,
  lengthWords,
  measure,
  msText,
  nameOf,
  oddText,
  overlapOf,
  regionsText,
  shapeKind,
  shapeWords,
  treatedBySound,
  withArticle,
  withShares,
  withoutArticle,
  type Measured,
  type Region,
  type ShapeKind,
} from './complement_measure';

export type Mode = 'layer' | 'enhance' | 'complete' | 'contrast' | 'experiment' | 'surprise';
type JudgedMode = Exclude<Mode, 'surprise'>;

export const MODES: readonly { id: Mode; name: string; hint: string }[] = [
  { id: 'layer', name: 'Layer', hint: 'Sounds to stack on the same hit' },
  { id: 'enhance', name: 'Enhance', hint: 'Add weight, body, presence or depth' },
  { id: 'complete', name: 'Complete', hint: "What's missing around it" },
  { id: 'contrast', name: 'Contrast', hint: 'Different texture, tone or shape' },
  { id: 'experiment', name: 'Experiment', hint: 'Unexpected pairings worth a listen' },
  { id: 'surprise', name: 'Surprise me', hint: 'Vorn picks a few from anywhere' },
];

export const MAX_REFERENCES = 6;
export const MAX_PICKS = 24;
const DRUM_SHOTS: readonly SampleClass[] = ['kick', 'snare', 'hat', 'clap', 'bass808', 'perc'];

const PARTNERS: Record<SampleClass, readonly SampleClass[]> = {
  kick: ['kick', 'bass808', 'perc', 'fx'],
  bass808: ['kick', 'bass808'],
  snare: ['snare', 'clap', 'perc', 'fx'],
  clap: ['clap', 'snare', 'perc'],
  hat: ['hat', 'perc'],
  perc: ['perc', 'hat', 'snare', 'clap'],
  vocalChop: ['vocalChop', 'fx'],
  fx: ['fx', 'perc', 'vocalChop', 'other'],
  loop: ['loop'],
  other: ['other', 'fx', 'perc'],
};

const COMPLETES: Record<SampleClass, readonly SampleClass[]> = {
  kick: ['snare', 'clap', 'hat', 'bass808', 'perc'],
  bass808: ['kick', 'snare', 'clap', 'hat'],
  snare: ['kick', 'hat', 'clap', 'perc'],
  clap: ['kick', 'hat', 'snare', 'perc'],
  hat: ['kick', 'snare', 'clap', 'perc'],
  perc: ['kick', 'snare', 'hat'],
  vocalChop: ['kick', 'snare', 'loop', 'fx'],
  fx: ['kick', 'snare', 'loop'],
  loop: ['loop', 'vocalChop', 'fx'],
  other: ['kick', 'snare', 'hat'],
};

const HOMES: Partial<Record<SampleClass, readonly Region[]>> = {
  bass808: ['sub', 'low'],
  snare: ['low', 'mid', 'presence', 'air'],
  clap: ['low', 'mid', 'presence', 'air'],
  hat: ['mid', 'presence', 'air'],
};

export interface Pick {
  item: SampleItem;
  mode: JudgedMode;
  role: string;
  fit: 'Strong' | 'Good' | 'Worth a try';
  reasons: string[];
  caution: string | null;
  checkByEar: boolean;
  rank: number;
}

export interface Complements {
  picks: Pick[];
  summary: string[];
  // Why nothing is offered, when nothing is.
  empty: string | null;
}

interface Reason {
  text: string;
  weight: number;
}

interface Rhythm {
  passes: boolean;
  guess: boolean;
  words: string | null;
  adds: string | null;
}

interface Harmony {
  clash: boolean;
  guess: boolean;
  words: string | null;
  caution: string | null;
}

interface Pair {
  ref: Measured;
  cand: Measured;
  refName: string;
  fills: Region[];
  overlap: number;
  hidden: number;
  hides: number;
  refShape: ShapeKind;
  candShape: ShapeKind;
  brighter: number;
  noisier: number;
  wider: number;
  longer: number;
  rhythm: Rhythm | null;
  harmony: Harmony;
  allMono: boolean;
  refTypes: SampleClass[];
  several: boolean;
  candOdd: string | null;
}

// ---- references ----------------------------------------------------------------------------------------------

const mean = (values: readonly number[]) => values.reduce((a, b) => a + b, 0) / Math.max(1, values.length);

// Several references as one combined sound.
export function combined(refs: readonly Measured[]): Measured {
  const longest = refs.reduce((a, b) => (b.tailMs > a.tailMs ? b : a));
  const types = new Set(refs.map((r) => r.type));
  const parts = new Set(refs.map((r) => r.loopPart));
  return withShares({
    item: null,
    type: types.size === 1 ? (refs[0]?.type ?? 'other') : 'other',
    confidence: 'high',
    label: 'selection',
    loopPart: parts.size === 1 ? (refs[0]?.loopPart ?? null) : null,
    bpm: refs.find((r) => r.bpm !== null)?.bpm ?? null,
    bpmConfidence: refs.find((r) => r.bpm !== null)?.bpmConfidence ?? null,
    key: refs.find((r) => r.key !== null)?.key ?? null,
    keyConfidence: refs.find((r) => r.key !== null)?.keyConfidence ?? null,
    share: Array.from({ length: 16 }, (_, i) => mean(refs.map((r) => r.share[i] ?? 0))),
    decayMs: longest.decayMs,
    tailMs: longest.tailMs,
    sustainDb: Math.max(...refs.map((r) => r.sustainDb)),
    width: Math.max(...refs.map((r) => r.width)),
    bright: mean(refs.map((r) => r.bright)),
    noise: mean(refs.map((r) => r.noise)),
    crestDb: null,
    secs: Math.max(...refs.map((r) => r.secs)),
  });
}

function severalLines(refs: readonly Measured[], whole: Measured): string[] {
  const lines: string[] = [];
  const empty = REGIONS.filter((r) => whole.regions[r] < 0.04);
  if (empty.length > 0) lines.push(`Little energy in ${joinedWords(empty.map((r) => REGION_WORDS[r]))}.`);
  for (const region of REGIONS) {
    const crowding = refs.filter((r) => r.regions[region] > 0.35);
    if (crowding.length > 1) {
      const names = joinedWords(crowding.map((r) => r.item?.fileName ?? nameOf(r)));
      lines.push(`${names} ${crowding.length === 2 ? 'both' : 'all'} crowd ${REGION_WORDS[region]}.`);
    }
  }
  if (refs.every((r) => DRUM_SHOTS.includes(r.type))) {
    const has = new Set(refs.map((r) => (r.type === 'clap' ? 'snare' : r.type)));
    const missing = (['kick', 'snare', 'hat'] as const).filter((t) => !has.has(t));
    if (missing.length > 0) lines.push(`No ${joinedWords(missing)} yet.`);
  }
  if (refs.every((r) => r.width < 0.1)) lines.push('All mono: something wide would add space.');
  return lines;
}

// ---- the pair --------------------------------------------------------------------------------------------------

function isPitched(m: Measured): boolean {
  if (m.type !== 'bass808' && DRUM_SHOTS.includes(m.type)) return false;
  if (m.type === 'loop' && (m.loopPart === 'Drum' || m.loopPart === 'Perc' || m.loopPart === 'FX')) return false;
  return m.key !== null || m.type === 'vocalChop' || (m.type === 'other' && isLongPhrase(m));
}

function harmonyOf(refs: readonly Measured[], cand: Measured): Harmony {
  const out: Harmony = { clash: false, guess: false, words: null, caution: null };
  for (const ref of refs) {
    if (ref.type === 'loop' && cand.type === 'loop') continue;
    if (!isPitched(ref) || !isPitched(cand)) continue;
    if (!ref.key || !cand.key) return { ...out, clash: true };
    const relation = keyRelation(ref.key, cand.key);
    if (!relation || relation.score === 0) return { ...out, clash: true };
    if (ref.keyConfidence !== 'high' || cand.keyConfidence !== 'high') out.guess = true;
    if (relation.score === 1) {
      const apart = /^(\d+) semitone/.exec(relation.text)?.[1];
      out.caution ??= apart ? `Keys ${apart} ${apart === '1' ? 'semitone' : 'semitones'} apart: transpose one to line up` : `${relation.text}: check by ear`;
    } else {
      out.words ??= `${relation.text} (${shortKey(cand.key)})`;
    }
  }
  return out;
}

function rhythmOf(ref: Measured, cand: Measured): Rhythm | null {
  if (ref.type !== 'loop' || cand.type !== 'loop') return null;
  if (ref.bpm === null || cand.bpm === null) return { passes: false, guess: true, words: null, adds: null };
  const tempo = tempoRelation(ref.bpm, cand.bpm);
  const key = ref.key && cand.key ? keyRelation(ref.key, cand.key) : null;
  if (!tempo || key?.score === 0) return { passes: false, guess: false, words: null, adds: null };
  let words = `${tempo.text} (${tempoText(cand.bpm)} BPM)`;
  if (key && cand.key) words += `, ${key.text.toLowerCase()} (${shortKey(cand.key)})`;
  const guess = ref.bpmConfidence !== 'high' || cand.bpmConfidence !== 'high' || (key !== null && (ref.keyConfidence !== 'high' || cand.keyConfidence !== 'high'));
  const adds = cand.loopPart && cand.loopPart !== ref.loopPart ? cand.loopPart : null;
  return { passes: true, guess, words, adds };
}

function pairOf(refs: readonly Measured[], ref: Measured, cand: Measured): Pair {
  return {
    ref,
    cand,
    refName: nameOf(ref),
    fills: REGIONS.filter((r) => ref.regions[r] < 0.06 && cand.regions[r] > 0.25),
    overlap: overlapOf(cand, ref),
    hidden: hiddenShare(cand, ref),
    hides: hiddenShare(ref, cand),
    refShape: shapeKind(ref),
    candShape: shapeKind(cand),
    brighter: cand.bright - ref.bright,
    noisier: cand.noise - ref.noise,
    wider: cand.width - ref.width,
    longer: Math.log10(Math.max(cand.tailMs, 1) / Math.max(ref.tailMs, 1)),
    rhythm: rhythmOf(refs.find((r) => r.type === 'loop') ?? ref, cand),
    harmony: harmonyOf(refs, cand),
    allMono: refs.every((r) => r.width < 0.1),
    refTypes: refs.map((r) => r.type),
    several: refs.length > 1,
    candOdd: oddText(cand),
  };
}

// ---- the modes' rules ------------------------------------------------------------------------------------------

interface Judged {
  role: string;
  reasons: Reason[];
  caution: string | null;
  base: number;
}

function fillsReason(p: Pair, factor: number): Reason | null {
  if (p.fills.length > 0) {
    const share = p.fills.reduce((sum, r) => sum + p.cand.regions[r], 0);
    return { text: `Fills ${regionsText(p.fills)}, which your ${p.refName} leaves almost empty`, weight: factor * (0.8 + share + 0.3 * (p.fills.length - 1)) };
  }
  if (p.hidden < 0.2 && p.hides < 0.2 && p.cand.home !== p.ref.home) {
    return { text: `Sits in a different range, mostly ${REGION_WORDS[p.cand.home]}, so neither hides the other`, weight: 0.6 * factor };
  }
  return null;
}

const bothLoops = (p: Pair) => p.ref.type === 'loop' && p.cand.type === 'loop';
const homeAllowed = (p: Pair) => HOMES[p.ref.type]?.includes(p.cand.home) ?? true;
const tooLong = (p: Pair) => p.ref.type !== 'loop' && p.ref.secs < 2 && p.cand.secs > Math.max(2.5, 4 * p.ref.secs);
const refShapeText = (p: Pair) => `${withoutArticle(shapeWords(p.ref))} (${lengthWords(p.ref)})`;
const subCaution = (p: Pair) => (p.ref.regions.sub > 0.3 && p.cand.regions.sub > 0.3 ? 'Both strong under 100 Hz: listen for the low end thinning out (phase)' : null);

function layer(p: Pair): Judged | null {
  if (!PARTNERS[p.ref.type].includes(p.cand.type) || tooLong(p) || p.candOdd || !homeAllowed(p)) return null;
  if (bothLoops(p) && !p.rhythm?.passes) return null;
  const same = p.refShape === p.candShape;
  if (same && (p.overlap > 0.65 || p.hidden > 0.7)) return null;
  const reasons: Reason[] = [];
  let role = 'Layer';
  const pairShapes = new Set([p.refShape, p.candShape]);
  if (!same && !(pairShapes.has('sustained') && pairShapes.has('body'))) {
    const length = isLongPhrase(p.cand) ? lengthWords(p.cand) : `dies away in ${msText(p.cand.decayMs)}`;
    reasons.push({ text: `${capitalised(shapeWords(p.cand))} (${length}) over your ${p.refName}'s ${refShapeText(p)}`, weight: 1.4 });
    role = p.candShape === 'click' || p.candShape === 'hit' ? 'Transient layer' : 'Body layer';
  }
  const fills = fillsReason(p, 1.2);
  if (fills) reasons.push(fills);
  if (p.cand.type === 'bass808' && p.ref.type === 'kick' && p.cand.regions.sub > 0.4 && p.cand.tailMs > 1.5 * p.ref.tailMs) {
    reasons.push({ text: `Carries the sub on after the kick's hit (rings for ${msText(p.cand.tailMs)} against ${msText(p.ref.tailMs)})`, weight: 1.3 });
    role = 'Sub layer';
  }
  if (bothLoops(p) && p.rhythm?.words) reasons.push({ text: p.rhythm.words, weight: 1 });
  if (reasons.length === 0) return null;
  let caution = subCaution(p);
  if (!caution && p.hidden > 0.7) caution = `Much of it would sit under your ${p.refName}: heard mostly as its ${p.candShape === 'click' || p.candShape === 'hit' ? 'attack' : 'tail'}`;
  else if (!caution && p.hides > 0.6) caution = `It would cover much of your ${p.refName}: keep it quieter`;
  return { role, reasons, caution, base: 0.4 * (1 - Math.max(p.hidden, p.hides)) };
}

function enhance(p: Pair): Judged | null {
  const gate = PARTNERS[p.ref.type].includes(p.cand.type) || p.cand.type === p.ref.type;
  if (!gate || tooLong(p) || p.candOdd || !homeAllowed(p)) return null;
  if (bothLoops(p) && !p.rhythm?.passes) return null;
  const share = p.cand.regions[p.ref.home];
  const heavyRef = p.ref.type === 'kick' || p.ref.type === 'bass808';
  if (share < 0.25 && !heavyRef) return null;
  const reasons: Reason[] = [];
  let role = 'Enhance';
  const setRole = (next: string) => {
    if (role === 'Enhance') role = next;
  };
  if (share > 0.25) reasons.push({ text: `Shares your ${p.refName}'s main range, ${REGION_WORDS[p.ref.home]}, so it reinforces it`, weight: 0.8 });
  const candLow = p.cand.regions.sub + p.cand.regions.low;
  const refLow = p.ref.regions.sub + p.ref.regions.low;
  const f = candLow - refLow;
  if (f > 0.15) {
    reasons.push({ text: `More weight below 300 Hz (${Math.round(candLow * 100)}% against ${Math.round(refLow * 100)}%)`, weight: 1.4 * f + 0.6 });
    setRole('Adds weight');
  }
  const b = p.cand.regions.presence - p.ref.regions.presence;
  if (b > 0.12) {
    reasons.push({ text: 'More presence at 1.5–5 kHz, so it cuts through', weight: 1.2 * b + 0.5 });
    setRole('Adds presence');
  }
  if (p.longer > 0.25 && p.candShape !== 'click') {
    reasons.push({ text: `A longer body (rings for ${msText(p.cand.tailMs)} against ${msText(p.ref.tailMs)}) for depth`, weight: 0.6 + p.longer });
    setRole('Adds body');
  }
  if (p.wider > 0.2) {
    const around = withArticle(`${p.ref.width < 0.1 ? 'mono ' : ''}${p.refName}`);
    reasons.push({ text: `Wider in stereo, so it adds space around ${around}`, weight: 0.6 + p.wider });
    setRole('Adds space');
  }
  if (bothLoops(p) && p.rhythm?.words) reasons.push({ text: p.rhythm.words, weight: 1 });
  if (reasons.length < 2) return null;
  if (share < 0.25 && role !== 'Adds weight') return null;
  return { role, reasons, caution: subCaution(p), base: 0.3 * Math.min(p.overlap, 0.6) };
}

function contrast(p: Pair): Judged | null {
  if ((bothLoops(p) && !p.rhythm?.passes) || tooLong(p)) return null;
  const reasons: (Reason & { role?: string })[] = [];
  if (Math.abs(p.brighter) > 0.18) {
    const brighter = p.brighter > 0;
    reasons.push({ text: brighter ? `Much brighter than your ${p.refName}` : `Much darker and warmer than your ${p.refName}`, weight: 1 + 2 * Math.abs(p.brighter), role: brighter ? 'Brighter' : 'Darker' });
  }
  if (p.refShape !== p.candShape && Math.abs(Math.log10(p.cand.decayMs / p.ref.decayMs)) > 0.5) {
    reasons.push({ text: `${capitalised(shapeWords(p.cand))} (${lengthWords(p.cand)}) against your ${refShapeText(p)}`, weight: 1.3, role: 'Contrasting transient' });
  }
  if (Math.abs(p.noisier) > 0.2) {
    const noisy = p.noisier > 0;
    reasons.push({ text: noisy ? 'Noisy and textured where yours is clean' : 'Cleaner and more tonal where yours is noisy', weight: 1 + 2 * Math.abs(p.noisier), role: noisy ? 'Adds texture' : 'Cleaner' });
  }
  if (p.cand.crestDb !== null && p.ref.crestDb !== null && Math.abs(p.cand.crestDb - p.ref.crestDb) > 5) {
    const denser = p.cand.crestDb < p.ref.crestDb;
    reasons.push(denser ? { text: 'Denser and more saturated: adds character', weight: 1, role: 'Adds character' } : { text: 'More open and dynamic: lets it breathe', weight: 1 });
  }
  if (Math.abs(p.wider) > 0.3) reasons.push({ text: p.wider > 0 ? 'Wide where yours is narrow' : 'Narrow and centred where yours is wide', weight: 0.8 });
  if (reasons.length < 2) return null;
  if (p.ref.type === 'loop' && p.rhythm?.words) reasons.push({ text: p.rhythm.words, weight: 0.5 });
  const heaviest = [...reasons].filter((r) => r.role).sort((a, b) => b.weight - a.weight)[0];
  return { role: heaviest?.role ?? 'Contrast', reasons, caution: p.candOdd, base: 0.4 * (1 - Math.max(p.hidden, p.hides)) };
}

function complete(p: Pair): Judged | null {
  if (p.cand.type !== 'loop' && p.refTypes.includes(p.cand.type)) return null;
  if (p.candOdd) return null;
  const partner = p.refTypes.some((t) => COMPLETES[t].includes(p.cand.type));
  if (!partner && p.fills.length === 0 && !(p.allMono && p.cand.width > 0.35)) return null;
  const reasons: Reason[] = [];
  let role: string;
  const refWords = p.several ? 'what you chose' : `your ${p.refName}`;
  if (bothLoops(p)) {
    if (!p.rhythm?.passes || !p.rhythm.adds || !p.rhythm.words) return null;
    role = `Adds ${p.rhythm.adds}`;
    reasons.push({ text: `${capitalised(withArticle(p.rhythm.adds))} part, which your ${p.refName} doesn't have`, weight: 2 });
    reasons.push({ text: p.rhythm.words, weight: 1.5 });
    const fills = fillsReason(p, 0.8);
    if (fills) reasons.push(fills);
  } else {
    if (p.ref.type === 'loop' && p.ref.loopPart !== 'Drum' && p.cand.type !== 'loop' && !DRUM_SHOTS.includes(p.cand.type)) return null;
    const noun = nameOf(p.cand);
    if (partner) {
      role = `Adds ${withArticle(noun)}`;
      reasons.push({ text: `${capitalised(withArticle(noun))} to go with ${refWords}`, weight: 1.5 });
    } else {
      role = 'Fills a gap';
    }
    const fills = fillsReason(p, 1.3);
    if (fills) reasons.push(fills);
    if (p.hidden < 0.25) reasons.push({ text: `Little of it would be hidden by your ${p.refName}, so it adds rather than doubles`, weight: 0.6 });
    if (p.allMono && p.cand.width > 0.35) reasons.push({ text: `Wide in stereo, where ${p.several ? 'everything chosen is' : `your ${p.refName} is`} mono`, weight: 0.9 });
    if (p.cand.type === 'loop' && p.cand.loopPart === 'Drum' && p.ref.type !== 'loop') {
      reasons.push({ text: 'A drum loop for movement around it', weight: 0.8 });
      role = 'Adds movement';
    }
  }
  if (reasons.length < 2) return null;
  return { role, reasons, caution: null, base: 0.5 * (1 - p.hidden) };
}

function experiment(p: Pair): Judged | null {
  const gate = !PARTNERS[p.ref.type].includes(p.cand.type) && p.cand.type !== p.ref.type && p.ref.type !== 'loop' && p.cand.type !== 'loop';
  if (!gate || tooLong(p) || p.candOdd || !homeAllowed(p) || p.hidden > 0.7) return null;
  const reasons: Reason[] = [];
  if (p.refShape === p.candShape && !isLongPhrase(p.ref) && !isLongPhrase(p.cand)) {
    reasons.push({ text: `Hits and falls away like your ${p.refName} (${msText(p.cand.decayMs)} against ${msText(p.ref.decayMs)}), so they can hit as one`, weight: 1.2 });
  } else if (p.candShape === 'click' || p.candShape === 'hit') {
    reasons.push({ text: `Short enough (${msText(p.cand.decayMs)}) to sit on the front of your ${p.refName}`, weight: 0.9 });
  }
  if (Math.abs(p.brighter) <= 0.08) reasons.push({ text: 'The same brightness, from a different kind of sound', weight: 0.8 });
  const fills = fillsReason(p, 1);
  if (fills) reasons.push(fills);
  if (p.cand.type === 'kick' && (p.ref.type === 'snare' || p.ref.type === 'clap')) reasons.push({ text: `A kick tucked under ${withArticle(p.refName)} gives it a low thump`, weight: 0.7 });
  if (p.cand.type === 'hat' && p.ref.type === 'kick') reasons.push({ text: 'A hat on the front of a kick gives it a click that cuts through', weight: 0.7 });
  if (p.cand.type === 'vocalChop') reasons.push({ text: 'A voice as an instrument', weight: 0.4 });
  if (p.cand.type === 'fx' && (p.candShape === 'click' || p.candShape === 'hit')) reasons.push({ text: 'An FX hit used as a drum layer', weight: 0.5 });
  if (reasons.length < 2) return null;
  return { role: `${capitalised(nameOf(p.cand))} as a layer`, reasons, caution: null, base: 0.3 * (1 - p.hidden) };
}

const RULES: Record<JudgedMode, (p: Pair) => Judged | null> = { layer, enhance, complete, contrast, experiment };

function pickOf(p: Pair, mode: JudgedMode): Pick | null {
  const judged = RULES[mode](p);
  if (!judged || !p.cand.item) return null;
  const reasons = [...judged.reasons];
  if (p.harmony.words) reasons.push({ text: p.harmony.words, weight: mode === 'contrast' ? 0.4 : 0.9 });
  const kept = reasons
    .map((reason, order) => ({ reason, order }))
    .sort((a, b) => b.reason.weight - a.reason.weight || a.order - b.order)
    .slice(0, 3)
    .map(({ reason }) => reason);
  const rank = judged.base + kept.reduce((sum, r) => sum + r.weight, 0) + (p.cand.confidence === 'high' ? 0.2 : 0);
  const checkByEar = (bothLoops(p) && p.rhythm?.guess === true) || (p.harmony.guess && p.harmony.words !== null);
  const three = kept.length === 3;
  const fit = checkByEar ? (three && rank > 4 ? 'Good' : 'Worth a try') : three && rank > 4 ? 'Strong' : rank > 2.8 ? 'Good' : 'Worth a try';
  return { item: p.cand.item, mode, role: judged.role, fit, reasons: kept.map((r) => r.text), caution: judged.caution ?? p.harmony.caution, checkByEar, rank };
}

// ---- choosing --------------------------------------------------------------------------------------------------

function lookRms(a: readonly number[], b: readonly number[]): number {
  return Math.sqrt(a.reduce((sum, v, i) => sum + (v - (b[i] ?? 0)) ** 2, 0) / Math.max(1, a.length));
}

// The best `count` picks, one per sound, with no class and role, pack or tone crowding the list; the crowded ones
// fill up the end.
export function choosePicks(all: readonly Pick[], count: number, classOf: (item: SampleItem) => SampleClass): Pick[] {
  let picks = [...all].sort((a, b) => b.rank - a.rank || a.item.fileName.localeCompare(b.item.fileName));
  if (picks.length > 2 * Math.max(200, 25 * count)) {
    const floor = picks[599]?.rank ?? Number.NEGATIVE_INFINITY;
    picks = picks.filter((p) => p.rank >= floor);
  }
  const perRole = Math.max(3, Math.ceil(count / 6));
  const perPack = Math.ceil(count / 3);
  const taken: Pick[] = [];
  const aside: Pick[] = [];
  const sounds = new Set<string>();
  const roles = new Map<string, number>();
  const packs = new Map<string, number>();
  const looks: number[][] = [];
  for (const pick of picks) {
    if (taken.length >= count) break;
    if (sounds.has(pick.item.id)) continue;
    const roleKey = `${classOf(pick.item)}|${pick.role}`;
    const pack = pick.item.pack ?? '';
    const look = descriptorValues(pick.item.look, 9);
    const crowded = (roles.get(roleKey) ?? 0) >= perRole || (packs.get(pack) ?? 0) >= perPack || (look !== null && looks.some((l) => lookRms(l, look) < 0.03));
    if (crowded) {
      aside.push(pick);
      continue;
    }
    taken.push(pick);
    sounds.add(pick.item.id);
    roles.set(roleKey, (roles.get(roleKey) ?? 0) + 1);
    packs.set(pack, (packs.get(pack) ?? 0) + 1);
    if (look) looks.push(look);
  }
  for (const pick of aside) {
    if (taken.length >= count) break;
    if (sounds.has(pick.item.id)) continue;
    taken.push(pick);
    sounds.add(pick.item.id);
  }
  return taken;
}

// A few picks drawn from the best 96, as many modes among them as can be.
export function surprisePicks(all: readonly Pick[], seed: number, classOf: (item: SampleItem) => SampleClass): Pick[] {
  const pool = choosePicks(all, 96, classOf);
  const wanted = Math.min(MAX_PICKS, 8, pool.length);
  let x = seed | 0 || 1;
  const out: Pick[] = [];
  const used = new Set<number>();
  const modes = new Set<JudgedMode>();
  for (let draw = 0; draw < 400 && out.length < wanted; draw += 1) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    const index = (x >>> 0) % pool.length;
    const pick = pool[index];
    if (!pick || used.has(index)) continue;
    if (draw < 200 && modes.size < 5 && modes.has(pick.mode)) continue;
    used.add(index);
    modes.add(pick.mode);
    out.push(pick);
  }
  return out;
}

// ---- the search ------------------------------------------------------------------------------------------------

// Measurements kept per item while the page runs; a correction of the class is part of the key.
const measured = new WeakMap<SampleItem, { type: string; value: Measured | null }>();

export function measuredOf(item: SampleItem, corrections: Corrections): Measured | null {
  const type = corrections[item.id] ?? item.class;
  const kept = measured.get(item);
  if (kept && kept.type === type) return kept.value;
  const value = measure(item, corrections);
  measured.set(item, { type, value });
  return value;
}

function emptyText(mode: Mode, refName: string): string {
  switch (mode) {
    case 'layer':
      return `Nothing here layers clearly with this ${refName}. Try Complete or Experiment.`;
    case 'enhance':
      return `Nothing here adds clear weight, presence or depth to this ${refName}.`;
    case 'complete':
      return `Nothing here fills a clear gap around this ${refName}.`;
    case 'contrast':
      return `Nothing here differs clearly enough from this ${refName}.`;
    default:
      return `Nothing unexpected stood out for this ${refName}. Try another mode.`;
  }
}

export function findComplements(
  references: readonly SampleItem[],
  items: readonly SampleItem[],
  mode: Mode,
  corrections: Corrections,
  seed = 1,
): Complements {
  if (references.length === 0) return { picks: [], summary: [], empty: 'Choose a sound to start from.' };
  const several = references.length > 1;
  if (several && (mode === 'layer' || mode === 'experiment')) {
    return { picks: [], summary: [], empty: 'Layers stack on one hit: choose one sound to find layers for it.' };
  }
  const summary: string[] = [];
  const refs: Measured[] = [];
  for (const item of references) {
    const m = measuredOf(item, corrections);
    if (!m) continue;
    const odd = oddText(m);
    if (odd) {
      summary.push(`${several ? `${item.fileName}: ` : ''}${odd}, so suggestions follow how it sounds.`);
      refs.push(treatedBySound(m));
    } else {
      refs.push(m);
    }
  }
  if (refs.length === 0) {
    return { picks: [], summary, empty: "This sound hasn't been measured yet: read the folder again to find complementary sounds." };
  }
  const ref = refs.length === 1 ? (refs[0] as Measured) : combined(refs);
  if (refs.length > 1) summary.push(...severalLines(refs, ref));
  const refIds = new Set(references.map((r) => r.id));
  const refAudio = new Set(references.map((r) => r.audioHash).filter((h): h is string => h !== null));
  const modes: JudgedMode[] = mode === 'surprise' ? (several ? ['contrast', 'complete', 'enhance'] : ['experiment', 'contrast', 'complete', 'layer', 'enhance']) : [mode];
  const all: Pick[] = [];
  for (const item of items) {
    if (refIds.has(item.id) || item.problem || (item.audioHash !== null && refAudio.has(item.audioHash))) continue;
    const cand = measuredOf(item, corrections);
    if (!cand) continue;
    const pair = pairOf(refs, ref, cand);
    if (pair.harmony.clash) continue;
    for (const m of modes) {
      const pick = pickOf(pair, m);
      if (pick) all.push(pick);
    }
  }
  const classOf = (item: SampleItem) => corrections[item.id] ?? item.class;
  const picks = mode === 'surprise' ? surprisePicks(all, seed, classOf) : choosePicks(all, MAX_PICKS, classOf);
  return { picks, summary, empty: picks.length === 0 ? emptyText(mode, nameOf(ref)) : null };
}
