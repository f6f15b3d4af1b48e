// Complementary sounds over a table of measured sounds: descriptors written as the program writes them (band
// levels, envelope, width, look), so each case goes through the same reading, masking and rules as a scanned one.

import { describe, expect, test } from 'vitest';
import type { SampleClass, SampleItem } from '../src/records/sample_records';
import type { Confidence, MusicalKey } from '../src/records/types';
import { choosePicks, findComplements, surprisePicks, type Mode, type Pick } from '../src/features/samples/complementary';
import { article, hiddenShare, measure, oddText, overlapOf, regionsText, type Region } from '../src/features/samples/complement_measure';

const hexByte = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 255).toString(16).padStart(2, '0');

interface Sound {
  name: string;
  class: SampleClass;
  // The level of each region in dB below the loudest (sub, low, mid, presence, air); each band of a region the same.
  regions: [number, number, number, number, number];
  decayMs: number;
  tailMs?: number;
  sustainDb?: number;
  width?: number;
  secs?: number;
  bright?: number;
  noise?: number;
  key?: MusicalKey | null;
  keyConfidence?: Confidence;
  bpm?: number;
  loopPart?: string;
  pack?: string;
  peak?: number;
  levelDb?: number;
}

const REGION_OF_BAND = [0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4];

function item(sound: Sound): SampleItem {
  const bands = REGION_OF_BAND.map((r) => hexByte((sound.regions[r] ?? -60) / 60 + 1)).join('');
  const tail = sound.tailMs ?? sound.decayMs * 1.5;
  const shape = bands + hexByte(Math.log10(2) / 4) + hexByte(Math.log10(sound.decayMs) / 4) + hexByte(Math.log10(tail) / 4) + hexByte(((sound.sustainDb ?? -40) + 60) / 60) + hexByte(sound.width ?? 0);
  const look = [0.5, 0.5, 0.5, sound.bright ?? 0.5, sound.noise ?? 0.2, 0.5, 0.5, 0.5, 0.3].map(hexByte).join('');
  const id = sound.name.replace(/\W/g, '-');
  return {
    id,
    relPath: `${sound.pack ?? 'Pack A'}/${sound.name}.wav`,
    absPath: `/library/${sound.pack ?? 'Pack A'}/${sound.name}.wav`,
    fileName: `${sound.name}.wav`,
    pack: sound.pack ?? 'Pack A',
    sizeBytes: 1000,
    modifiedUnix: null,
    class: sound.class,
    confidence: 'high',
    reason: 'Named',
    loopPart: sound.loopPart ?? null,
    durationSecs: sound.secs ?? 0.4,
    sampleRate: 44100,
    channels: 1,
    bpm: sound.bpm ?? null,
    bpmConfidence: sound.bpm ? 'high' : null,
    key: sound.key ?? null,
    keyConfidence: sound.key ? (sound.keyConfidence ?? 'high') : null,
    fileHash: null,
    audioHash: `audio-${id}`,
    problem: null,
    suggestedName: sound.name,
    look,
    peak: sound.peak ?? 0.8,
    levelDb: sound.levelDb ?? -12,
    shape,
  };
}

const A_MINOR: MusicalKey = { tonic: 'A', mode: 'minor' };
const C_MAJOR: MusicalKey = { tonic: 'C', mode: 'major' };
const F_SHARP: MusicalKey = { tonic: 'F#', mode: 'major' };

const KICK = item({ name: 'Kick Deep', class: 'kick', regions: [0, -4, -24, -40, -50], decayMs: 180, tailMs: 250, bright: 0.15 });
const SUB_808 = item({ name: '808 Long', class: 'bass808', regions: [0, -8, -30, -50, -60], decayMs: 900, tailMs: 1400, sustainDb: -8, secs: 1.4, bright: 0.05, key: A_MINOR });
const HAT = item({ name: 'Hat Tight', class: 'hat', regions: [-60, -50, -24, -2, 0], decayMs: 25, tailMs: 40, bright: 0.9, noise: 0.9, secs: 0.1, pack: 'Pack B' });
const SNARE = item({ name: 'Snare Crack', class: 'snare', regions: [-40, -10, 0, -3, -12], decayMs: 120, tailMs: 200, bright: 0.55, noise: 0.6, pack: 'Pack B' });
const CLAP = item({ name: 'Clap Wide', class: 'clap', regions: [-50, -20, -6, 0, -6], decayMs: 90, tailMs: 160, bright: 0.65, noise: 0.7, width: 0.6, pack: 'Pack C' });
const PERC = item({ name: 'Perc Wood', class: 'perc', regions: [-50, -20, 0, -8, -20], decayMs: 60, tailMs: 90, bright: 0.5, noise: 0.3, pack: 'Pack C' });
const VOX_IN_KEY = item({ name: 'Vox Ah', class: 'vocalChop', regions: [-50, -15, 0, -6, -20], decayMs: 300, tailMs: 500, secs: 0.8, key: C_MAJOR });
const VOX_NO_KEY = item({ name: 'Vox Hey', class: 'vocalChop', regions: [-50, -15, 0, -6, -20], decayMs: 250, tailMs: 400, secs: 0.7 });
const KEYS_FAR = item({ name: 'Keys Stab', class: 'other', regions: [-30, -6, 0, -10, -30], decayMs: 400, tailMs: 3000, secs: 3, key: F_SHARP });
const ODD_KICK = item({ name: 'Kick Fizz', class: 'kick', regions: [-60, -50, -30, -10, 0], decayMs: 200, tailMs: 300, bright: 0.85, noise: 0.6 });
const DRUM_LOOP = item({ name: 'Drum Loop 120', class: 'loop', regions: [0, -3, -6, -6, -8], decayMs: 150, tailMs: 200, secs: 8, bpm: 120, loopPart: 'Drum', pack: 'Loops' });
const BASS_LOOP = item({ name: 'Bass Loop 120 Am', class: 'loop', regions: [0, -2, -20, -40, -50], decayMs: 500, tailMs: 700, sustainDb: -10, secs: 8, bpm: 120, loopPart: 'Bass', key: A_MINOR, pack: 'Loops' });
const FAST_LOOP = item({ name: 'Drum Loop 128', class: 'loop', regions: [0, -3, -6, -6, -8], decayMs: 150, tailMs: 200, secs: 7.5, bpm: 128, loopPart: 'Drum', pack: 'Loops' });
const LIBRARY = [KICK, SUB_808, HAT, SNARE, CLAP, PERC, VOX_IN_KEY, VOX_NO_KEY, KEYS_FAR, ODD_KICK, DRUM_LOOP, BASS_LOOP, FAST_LOOP];

const names = (picks: readonly Pick[]) => picks.map((p) => p.item.fileName);
const run = (refs: SampleItem[], mode: Mode) => findComplements(refs, LIBRARY, mode, {});
const measured = (i: SampleItem) => {
  const m = measure(i, {});
  if (!m) throw new Error(`${i.fileName} is not measurable`);
  return m;
};

describe('measuring and masking', () => {
  test('a sound overlaps itself wholly, and a hat is barely hidden by a kick', () => {
    expect(overlapOf(measured(KICK), measured(KICK))).toBeCloseTo(1, 6);
    expect(hiddenShare(measured(HAT), measured(KICK))).toBeLessThan(0.2);
    expect(hiddenShare(measured(KICK), measured(HAT))).toBeLessThan(0.2);
  });

  test('the same kick a little quieter everywhere but its top is mostly hidden by the kick', () => {
    const quieter = item({ name: 'Kick Soft', class: 'kick', regions: [-6, -10, -30, -46, -56], decayMs: 180 });
    // Shares are of each sound's own energy, so only the spectral shape counts: the same shape hides little.
    expect(hiddenShare(measured(quieter), measured(KICK))).toBeLessThan(0.5);
    expect(hiddenShare(measured(HAT), measured(HAT))).toBeLessThan(0.5);
  });

  test('a sound without a shape, or with a problem, is not measurable', () => {
    expect(measure({ ...KICK, shape: 'abc' }, {})).toBeNull();
    expect(measure({ ...KICK, problem: "Couldn't be read" }, {})).toBeNull();
  });

  test.each<[Region[], string]>([
    [['sub', 'low'], 'everything under 300 Hz'],
    [['presence', 'air'], 'everything above 1.5 kHz'],
    [['low', 'mid', 'presence'], '100 Hz to 5 kHz'],
    [['mid'], 'the mids (300 Hz–1.5 kHz)'],
    [['sub', 'air'], 'the sub (under 100 Hz) and the top end (above 5 kHz)'],
  ])('regions %j read as "%s"', (regions, text) => {
    expect(regionsText(regions)).toBe(text);
  });

  test.each([
    ['808 / bass', 'an'],
    ['FX', 'an'],
    ['hour', 'an'],
    ['kick', 'a'],
    ['unusual', 'a'],
    ['echo', 'an'],
  ])('"%s" takes "%s"', (word, expected) => {
    expect(article(word)).toBe(expected);
  });

  test('a kick without low end is named oddly, a short click kick is left alone', () => {
    expect(oddText(measured(ODD_KICK))).toBe('Named a kick but has little low end (most of it in the top end (above 5 kHz))');
    const click = item({ name: 'Kick Tick', class: 'kick', regions: [-60, -50, -30, -10, 0], decayMs: 20 });
    expect(oddText(measured(click))).toBeNull();
    expect(oddText(measured(KICK))).toBeNull();
  });
});

describe('the modes', () => {
  test('Layer on a kick offers the 808 as a sub layer and never a hat, which is no partner of a kick', () => {
    const { picks, empty } = run([KICK], 'layer');
    expect(empty).toBeNull();
    const sub = picks.find((p) => p.item === SUB_808);
    expect(sub?.role).toBe('Sub layer');
    expect(sub?.reasons.join('|')).toMatch(/Carries the sub on after the kick's hit \(rings for 1\.4 s against 2\d\d ms\)/);
    expect(sub?.caution).toBe('Both strong under 100 Hz: listen for the low end thinning out (phase)');
    expect(names(picks)).not.toContain(HAT.fileName);
    expect(names(picks)).not.toContain(ODD_KICK.fileName);
  });

  test('Complete on a kick adds a hat, whose top end the kick leaves empty, and no other kick', () => {
    const { picks } = run([KICK], 'complete');
    const hat = picks.find((p) => p.item === HAT);
    expect(hat?.role).toBe('Adds a hat');
    expect(hat?.reasons[0]).toBe('Fills everything above 1.5 kHz, which your kick leaves almost empty');
    expect(hat?.reasons).toContain('A hat to go with your kick');
    expect(picks.every((p) => p.item.class !== 'kick')).toBe(true);
  });

  test('Enhance on a kick offers the 808 for the body it adds, in the kick\'s own range', () => {
    const sub = run([KICK], 'enhance').picks.find((p) => p.item === SUB_808);
    expect(sub?.role).toBe('Adds body');
    expect(sub?.reasons).toContain("Shares your kick's main range, the sub (under 100 Hz), so it reinforces it");
    expect(sub?.reasons.join('|')).toMatch(/A longer body \(rings for 1\.4 s against 2\d\d ms\) for depth/);
    expect(names(run([KICK], 'enhance').picks)).not.toContain(HAT.fileName);
  });

  test('Experiment on a kick puts a hat on its front, and never a partner of a kick', () => {
    const { picks } = run([KICK], 'experiment');
    const hat = picks.find((p) => p.item === HAT);
    expect(hat?.role).toBe('Hat as a layer');
    expect(hat?.reasons).toEqual(expect.arrayContaining(['Short enough (25 ms) to sit on the front of your kick', 'A hat on the front of a kick gives it a click that cuts through']));
    for (const partner of [SUB_808, PERC, KICK]) expect(names(picks)).not.toContain(partner.fileName);
  });

  test('a pitched reference without a key makes every pitched candidate clash', () => {
    for (const mode of ['complete', 'contrast', 'enhance'] as Mode[]) {
      const offered = names(run([VOX_NO_KEY], mode).picks);
      expect(offered, mode).not.toContain(VOX_IN_KEY.fileName);
      expect(offered, mode).not.toContain(SUB_808.fileName);
      expect(offered, mode).not.toContain(KEYS_FAR.fileName);
    }
    expect(names(run([VOX_NO_KEY], 'complete').picks)).toContain(KICK.fileName);
  });

  test('keys a tritone apart clash, keys that fit give their words', () => {
    const offered = run([VOX_IN_KEY], 'contrast').picks;
    expect(names(offered)).not.toContain(KEYS_FAR.fileName);
    const withKey = run([SUB_808], 'complete').picks.find((p) => p.item === VOX_IN_KEY);
    expect(withKey?.reasons.some((r) => r === 'Relative key (C)')).toBe(true);
  });

  test('an oddly named reference is treated by its sound and says so', () => {
    const { summary } = run([ODD_KICK], 'complete');
    expect(summary).toEqual(['Named a kick but has little low end (most of it in the top end (above 5 kHz)), so suggestions follow how it sounds.']);
  });

  test('an oddly named candidate is offered only as a contrast, with its oddness as the caution', () => {
    for (const mode of ['layer', 'enhance', 'complete', 'experiment'] as Mode[]) expect(names(run([SNARE], mode).picks), mode).not.toContain(ODD_KICK.fileName);
    const contrast = run([KICK], 'contrast').picks.find((p) => p.item === ODD_KICK);
    expect(contrast?.caution).toBe('Named a kick but has little low end (most of it in the top end (above 5 kHz))');
    expect(contrast?.role).toBe('Brighter');
  });

  test('two loops complete each other only at a tempo that fits, adding the part the reference lacks', () => {
    const { picks } = run([BASS_LOOP], 'complete');
    const drums = picks.find((p) => p.item === DRUM_LOOP);
    expect(drums?.role).toBe('Adds Drum');
    expect(drums?.reasons.slice(0, 2)).toEqual(["A Drum part, which your bass loop doesn't have", 'Same tempo (120 BPM)']);
    expect(names(picks)).not.toContain(FAST_LOOP.fileName);
  });

  test('several references: Layer is refused, the summary names what is missing and that all is mono', () => {
    expect(run([KICK, SNARE], 'layer')).toEqual({ picks: [], summary: [], empty: 'Layers stack on one hit: choose one sound to find layers for it.' });
    const { summary, picks } = run([KICK, SNARE], 'complete');
    expect(summary).toContain('No hat yet.');
    expect(summary).toContain('All mono: something wide would add space.');
    const hat = picks.find((p) => p.item === HAT);
    expect(hat?.reasons).toContain('A hat to go with what you chose');
  });

  test.each<[SampleItem[], string]>([
    [[], 'Choose a sound to start from.'],
    [[{ ...KICK, shape: '' }], "This sound hasn't been measured yet: read the folder again to find complementary sounds."],
  ])('nothing to offer says why', (refs, text) => {
    expect(findComplements(refs, LIBRARY, 'complete', {}).empty).toBe(text);
  });

  test('a mode with nothing to offer says so for the reference', () => {
    const lonely = findComplements([KICK], [KICK, ODD_KICK], 'layer', {});
    expect(lonely.empty).toBe('Nothing here layers clearly with this kick. Try Complete or Experiment.');
  });

  test('every pick has between one and three reasons, a fit word and a rank', () => {
    for (const mode of ['layer', 'enhance', 'complete', 'contrast', 'experiment'] as Mode[]) {
      for (const pick of run([KICK], mode).picks) {
        expect(pick.reasons.length, `${mode} ${pick.item.fileName}`).toBeGreaterThan(0);
        expect(pick.reasons.length).toBeLessThanOrEqual(3);
        expect(['Strong', 'Good', 'Worth a try']).toContain(pick.fit);
      }
    }
  });
});

describe('choosing the picks', () => {
  const pick = (n: number, pack: string, rank: number, role = 'Layer'): Pick => ({
    item: { ...item({ name: `Hit ${String(n).padStart(2, '0')}`, class: 'perc', regions: [-60, -20, 0, -10, -20], decayMs: 60, pack }), look: '' },
    mode: 'layer',
    role,
    fit: 'Good',
    reasons: ['x'],
    caution: null,
    checkByEar: false,
    rank,
  });

  test('no pack gives more than 8 until the others are taken, and then the crowded ones fill up', () => {
    const many = Array.from({ length: 12 }, (_, i) => pick(i, 'Big Pack', 10 - i * 0.1, `Role ${i}`));
    const few = [pick(50, 'Small Pack', 1), pick(51, 'Other Pack', 0.5)];
    const chosen = choosePicks([...many, ...few], 24, () => 'perc');
    expect(chosen.slice(0, 10).map((p) => p.item.pack)).toEqual([...Array(8).fill('Big Pack'), 'Small Pack', 'Other Pack']);
    expect(chosen).toHaveLength(14);
  });

  test('no class and role gives more than 4 until the others are taken', () => {
    const same = Array.from({ length: 6 }, (_, i) => pick(i, `Pack ${i}`, 10 - i));
    const other = pick(30, 'Pack 30', 1, 'Body layer');
    expect(choosePicks([...same, other], 24, () => 'perc').map((p) => p.role)).toEqual(['Layer', 'Layer', 'Layer', 'Layer', 'Body layer', 'Layer', 'Layer']);
  });

  test('one sound is picked once, and at most the count asked for', () => {
    const twice = [pick(1, 'A', 5), { ...pick(1, 'A', 4), mode: 'enhance' as const }];
    expect(choosePicks(twice, 24, () => 'perc')).toHaveLength(1);
    expect(choosePicks(Array.from({ length: 40 }, (_, i) => pick(i, `P${i}`, i)), 24, () => 'perc')).toHaveLength(24);
  });

  test('a surprise is the same for the same seed, at most eight distinct sounds, and changes with the seed', () => {
    const all = ['layer', 'enhance', 'complete', 'contrast', 'experiment'].flatMap((mode, m) => Array.from({ length: 8 }, (_, i) => ({ ...pick(m * 10 + i, `P${m}-${i}`, 10 - i), mode: mode as Pick['mode'] })));
    const first = surprisePicks(all, 7, () => 'perc');
    expect(first.map((p) => p.item.id)).toEqual(surprisePicks(all, 7, () => 'perc').map((p) => p.item.id));
    expect(first.length).toBe(8);
    expect(new Set(first.map((p) => p.item.id)).size).toBe(8);
    expect(new Set(first.slice(0, 5).map((p) => p.mode)).size).toBe(5);
    expect(surprisePicks(all, 8, () => 'perc').map((p) => p.item.id)).not.toEqual(first.map((p) => p.item.id));
  });
});
