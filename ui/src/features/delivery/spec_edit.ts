// Edits of a delivery spec, one function per control of the rule editor: each takes the spec and the control's
// value and gives the new spec, leaving the old one as it was. A number box sends null for an empty box; the
// limits a rule can't go past (a tolerance below zero, a correlation outside -1..+1) are kept here.

import type {
  AppliesTo,
  DeliverySpec,
  LoudnessPreset,
  LoudnessRule,
  MetadataRules,
  QualityRules,
  QualityScope,
  RuleId,
  RuleSeverity,
  TagField,
  TruePeakRule,
  VersionKind,
} from '../../records/delivery_records';
import { VERSION_KINDS } from './delivery_words';
import { lastPart } from '../../common/format';

export const DEFAULT_NULL_LIMIT_DB = -50;
const OWN_TARGET_LUFS = -16;
const OWN_TOLERANCE_LU = 1;
const OWN_TRUE_PEAK_DBTP = -1;

export function blankSpec(): DeliverySpec {
  return {
    vornspec: 1,
    name: 'New delivery spec',
    revision: 1,
    author: '',
    notes: '',
    audio: { sampleRates: [], bitDepths: [], formats: [], channels: [] },
    naming: null,
    versions: [],
    requireStems: false,
    loudness: null,
    truePeak: null,
    maxLengthVarianceSecs: null,
    nullTest: null,
  };
}

export interface SpecChoice {
  spec: DeliverySpec;
  fromProfile: boolean;
}

// The profile's specs, then every example not named like one of them.
export function specChoices(profileSpecs: readonly DeliverySpec[], examples: readonly DeliverySpec[]): SpecChoice[] {
  const names = new Set(profileSpecs.map((spec) => spec.name));
  return [...profileSpecs.map((spec) => ({ spec, fromProfile: true })), ...examples.filter((spec) => !names.has(spec.name)).map((spec) => ({ spec, fromProfile: false }))];
}

// What a number box holds: a finite number (a whole one in a box of whole numbers), or null for anything else. A
// decimal comma, as typed on a German or French keyboard, is the point in a box that takes fractions ("-1,5" dBTP);
// in a box of whole numbers a comma would be a thousands separator, and is refused rather than guessed at.
export function boxNumber(text: string, whole = false): number | null {
  let trimmed = text.trim();
  if (!whole && /^[-+]?\d*,\d+$/.test(trimmed)) trimmed = trimmed.replace(',', '.');
  if (!/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(trimmed)) return null;
  const value = Number(trimmed);
  if (!Number.isFinite(value) || (whole && !Number.isInteger(value))) return null;
  return value;
}

// The value ticked on or off; the list stays in the vocabulary's order.
export function toggled<T>(list: readonly T[], value: T, on: boolean, order: readonly T[]): T[] {
  const next = list.filter((item) => item !== value);
  if (on) next.push(value);
  return order.filter((item) => next.includes(item)).concat(next.filter((item) => !order.includes(item)));
}

// An object with the key set, or without it for null.
function withOptional<T extends object, K extends keyof T>(record: T, key: K, value: T[K] | null): T {
  const next = { ...record };
  if (value === null || value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

function atLeastZero(value: number | null): number | null {
  return value === null ? null : Math.max(0, value);
}

export function setNaming(spec: DeliverySpec, pattern: string): DeliverySpec {
  if (pattern.trim() === '') return { ...spec, naming: null };
  return { ...spec, naming: { pattern, includeStems: spec.naming?.includeStems ?? false } };
}

export function setIncludeStems(spec: DeliverySpec, on: boolean): DeliverySpec {
  return spec.naming ? { ...spec, naming: { ...spec.naming, includeStems: on } } : spec;
}

export function toggleVersion(spec: DeliverySpec, kind: VersionKind, on: boolean): DeliverySpec {
  return { ...spec, versions: toggled(spec.versions, kind, on, VERSION_KINDS) };
}

export function setLengthVarianceSecs(spec: DeliverySpec, value: number | null): DeliverySpec {
  return { ...spec, maxLengthVarianceSecs: atLeastZero(value) };
}

export function setLengthVarianceFrames(spec: DeliverySpec, value: number | null): DeliverySpec {
  return withOptional(spec, 'maxLengthVarianceFrames', value === null ? null : Math.max(0, Math.round(value)));
}

export function setNullTest(spec: DeliverySpec, on: boolean): DeliverySpec {
  return { ...spec, nullTest: on ? { maxResidualDb: DEFAULT_NULL_LIMIT_DB } : null };
}

export function setNullLimit(spec: DeliverySpec, value: number | null): DeliverySpec {
  return { ...spec, nullTest: { maxResidualDb: value ?? DEFAULT_NULL_LIMIT_DB } };
}

export function setStemsTogether(spec: DeliverySpec, on: boolean): DeliverySpec {
  return withOptional(spec, 'stemsStartTogether', on ? { toleranceFrames: 0 } : null);
}

// What the loudness select shows: none, a preset's id, or own numbers.
export type LoudnessChoice = { kind: 'none' } | { kind: 'preset'; preset: LoudnessPreset } | { kind: 'own' };

export function loudnessChoice(spec: DeliverySpec, presets: readonly LoudnessPreset[]): LoudnessChoice {
  const rule = spec.loudness;
  if (!rule) return { kind: 'none' };
  const ceiling = spec.truePeak ? spec.truePeak.maxDbtp : null;
  const preset = presets.find(
    (preset) =>
      preset.targetLufs === rule.targetLufs &&
      preset.toleranceLu === rule.toleranceLu &&
      (preset.truePeakMaxDbtp ?? null) === ceiling &&
      (rule.preset === null || rule.preset === preset.id),
  );
  return preset ? { kind: 'preset', preset } : { kind: 'own' };
}

export function chooseNoLoudness(spec: DeliverySpec): DeliverySpec {
  return { ...spec, loudness: null, truePeak: null };
}

export function choosePreset(spec: DeliverySpec, preset: LoudnessPreset): DeliverySpec {
  const loudness: LoudnessRule = {
    ...(spec.loudness ?? {}),
    preset: preset.id,
    targetLufs: preset.targetLufs,
    toleranceLu: preset.toleranceLu,
    appliesTo: spec.loudness?.appliesTo ?? 'mixes',
  };
  const truePeak: TruePeakRule = { ...(spec.truePeak ?? {}), maxDbtp: preset.truePeakMaxDbtp, appliesTo: spec.truePeak?.appliesTo ?? 'mixes' };
  return { ...spec, loudness, truePeak };
}

export function chooseOwnNumbers(spec: DeliverySpec): DeliverySpec {
  const loudness: LoudnessRule = spec.loudness
    ? { ...spec.loudness, preset: null }
    : { preset: null, targetLufs: OWN_TARGET_LUFS, toleranceLu: OWN_TOLERANCE_LU, appliesTo: 'mixes' };
  return { ...spec, loudness, truePeak: spec.truePeak ?? { maxDbtp: OWN_TRUE_PEAK_DBTP, appliesTo: loudness.appliesTo } };
}

export function setLoudnessAppliesTo(spec: DeliverySpec, appliesTo: AppliesTo): DeliverySpec {
  return {
    ...spec,
    loudness: spec.loudness ? { ...spec.loudness, appliesTo } : null,
    truePeak: spec.truePeak ? { ...spec.truePeak, appliesTo } : null,
  };
}

// The target and tolerance are the user's own once typed: no preset stands behind them any more.
export function setTarget(spec: DeliverySpec, value: number | null): DeliverySpec {
  if (!spec.loudness || value === null) return spec;
  return { ...spec, loudness: { ...spec.loudness, targetLufs: value, preset: null } };
}

export function setTolerance(spec: DeliverySpec, value: number | null): DeliverySpec {
  if (!spec.loudness || value === null) return spec;
  return { ...spec, loudness: { ...spec.loudness, toleranceLu: Math.max(0, value), preset: null } };
}

export function setTruePeakMax(spec: DeliverySpec, value: number | null): DeliverySpec {
  if (value === null) return { ...spec, truePeak: null };
  return { ...spec, truePeak: { ...(spec.truePeak ?? {}), maxDbtp: value, appliesTo: spec.truePeak?.appliesTo ?? spec.loudness?.appliesTo ?? 'mixes' } };
}

export function setTruePeakTolerance(spec: DeliverySpec, value: number | null): DeliverySpec {
  if (!spec.truePeak) return spec;
  const tolerance = Math.max(0, value ?? 0);
  return { ...spec, truePeak: withOptional(spec.truePeak, 'toleranceDb', tolerance === 0 ? null : tolerance) };
}

type LoudnessLimit = 'maxShortTermLufs' | 'minRangeLu' | 'maxRangeLu';

export function setLoudnessLimit(spec: DeliverySpec, key: LoudnessLimit, value: number | null): DeliverySpec {
  if (!spec.loudness) return spec;
  const kept = key === 'maxShortTermLufs' ? value : atLeastZero(value);
  return { ...spec, loudness: withOptional(spec.loudness, key, kept) };
}

export function setDialogueGated(spec: DeliverySpec, on: boolean): DeliverySpec {
  if (!spec.loudness) return spec;
  return { ...spec, loudness: withOptional(spec.loudness, 'dialogueGated', on ? true : null) };
}

// An absent set of signal checks edits as every check off, for every file.
export function qualityOf(spec: DeliverySpec): QualityRules {
  return spec.quality ?? { noClipping: false, noSilentFiles: false, noLimiting: false, noDualMono: false, appliesTo: 'all' };
}

type QualitySwitch = 'noClipping' | 'noLimiting' | 'noSilentFiles' | 'noDualMono';
type QualityLimit = 'minHeadroomDb' | 'maxDcOffsetPct' | 'minCorrelation';

export function setQualitySwitch(spec: DeliverySpec, key: QualitySwitch, on: boolean): DeliverySpec {
  return { ...spec, quality: { ...qualityOf(spec), [key]: on } };
}

export function setQualityLimit(spec: DeliverySpec, key: QualityLimit, value: number | null): DeliverySpec {
  const kept = value === null ? null : key === 'minCorrelation' ? Math.min(1, Math.max(-1, value)) : Math.max(0, value);
  return { ...spec, quality: withOptional(qualityOf(spec), key, kept) };
}

export function setQualityScope(spec: DeliverySpec, appliesTo: QualityScope): DeliverySpec {
  return { ...spec, quality: { ...qualityOf(spec), appliesTo } };
}

export function metadataOf(spec: DeliverySpec): MetadataRules {
  return spec.metadata ?? { required: [], requiredOnStems: false, validCodes: false, sameAcrossVersions: [] };
}

// Ticking appends (after removing any copy), unticking removes: the tag lists keep the order they were ticked in.
function ticked(list: readonly TagField[], field: TagField, on: boolean): TagField[] {
  const next = list.filter((item) => item !== field);
  return on ? [...next, field] : next;
}

export function toggleRequiredTag(spec: DeliverySpec, field: TagField, on: boolean): DeliverySpec {
  const metadata = metadataOf(spec);
  return { ...spec, metadata: { ...metadata, required: ticked(metadata.required, field, on) } };
}

export function toggleSameAcross(spec: DeliverySpec, field: TagField, on: boolean): DeliverySpec {
  const metadata = metadataOf(spec);
  return { ...spec, metadata: { ...metadata, sameAcrossVersions: ticked(metadata.sameAcrossVersions, field, on) } };
}

export function setMetadataSwitch(spec: DeliverySpec, key: 'requiredOnStems' | 'validCodes', on: boolean): DeliverySpec {
  return { ...spec, metadata: { ...metadataOf(spec), [key]: on } };
}

// Must pass is the default, so it is kept as no entry at all.
export function setSeverity(spec: DeliverySpec, rule: RuleId, severity: RuleSeverity): DeliverySpec {
  const map = { ...(spec.severity ?? {}) };
  if (severity === 'warningOnly') map[rule] = 'warningOnly';
  else delete map[rule];
  return withOptional(spec, 'severity', Object.keys(map).length > 0 ? map : null);
}

// The rules the spec uses, in the order the severity selects list them.
export function rulesInUse(spec: DeliverySpec): RuleId[] {
  const rules: RuleId[] = [];
  const add = (rule: RuleId, used: boolean) => {
    if (used) rules.push(rule);
  };
  const { audio, loudness, quality, audiobook: book, metadata } = spec;
  add('format', audio.formats.length > 0);
  add('sampleRate', audio.sampleRates.length > 0);
  add('bitDepth', audio.bitDepths.length > 0);
  add('channels', audio.channels.length > 0);
  add('naming', spec.naming !== null);
  add('loudness', loudness !== null);
  add('shortTermLoudness', loudness?.maxShortTermLufs !== undefined && loudness !== null);
  add('loudnessRange', loudness !== null && (loudness.minRangeLu !== undefined || loudness.maxRangeLu !== undefined));
  add('truePeak', spec.truePeak !== null);
  add('headroom', quality?.minHeadroomDb !== undefined);
  add('clipping', quality?.noClipping === true);
  add('limiting', quality?.noLimiting === true);
  add('dcOffset', quality?.maxDcOffsetPct !== undefined);
  add('silence', quality?.noSilentFiles === true);
  add('dualMono', quality?.noDualMono === true);
  add('phase', quality?.minCorrelation !== undefined);
  add('versions', spec.versions.length > 0);
  add('stems', spec.requireStems);
  add('stemsTogether', spec.stemsStartTogether !== undefined);
  add('lengthVariance', spec.maxLengthVarianceSecs !== null || spec.maxLengthVarianceFrames !== undefined);
  add('nullTest', spec.nullTest !== null);
  if (book) {
    add('rms', book.rmsMinDb !== undefined || book.rmsMaxDb !== undefined);
    add('peakLevel', book.peakMaxDb !== undefined);
    add('noiseFloor', book.noiseFloorMaxDb !== undefined);
    add('digitalSilence', book.noDigitalSilence);
    add('roomTone', book.headRoomTone !== undefined || book.tailRoomTone !== undefined);
    add('pauses', book.maxPauseSecs !== undefined);
    add('bitRate', book.mp3ConstantBitRate || book.mp3MinKbps !== undefined);
    add('fileLength', book.maxFileSecs !== undefined);
    add('fileSize', book.maxFileMb !== undefined || book.maxBookMb !== undefined);
    add('consistency', book.consistent || book.maxRmsSpreadDb !== undefined);
    add('credits', book.openingCredits || book.closingCredits);
    add('retailSample', book.retailSample !== undefined || book.noRetailSample);
    add('chapterNumbering', book.chapterNumbering);
    add('bookNaming', book.naming !== undefined);
  }
  if (metadata) {
    add('metadataRequired', metadata.required.length > 0);
    add('metadataCodes', metadata.validCodes);
    add('metadataConsistent', metadata.sameAcrossVersions.length > 0);
  }
  return rules;
}

// What is sent to be saved: a changed spec goes out one revision up, an unchanged one as it is.
export function specToSave(spec: DeliverySpec, changed: boolean): DeliverySpec {
  return changed ? { ...spec, revision: spec.revision + 1 } : spec;
}

// The file a spec saved at `path` is in: the program ends its name in ".vornspec", exactly so, in place of any
// other extension.
export function savedSpecFile(path: string): string {
  const name = lastPart(path);
  if (name.endsWith('.vornspec')) return name;
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.vornspec`;
}

export function savedNote(saved: DeliverySpec, original: DeliverySpec | null, path: string): string {
  const marked = saved.origin?.changedByYou === true && original?.origin?.changedByYou !== true;
  const note = `Saved as ${savedSpecFile(path)} (revision ${saved.revision}).`;
  return marked ? `${note} It's marked "changed by you", so it isn't passed off as the original.` : note;
}

// While edited, a spec whose original came from somewhere (and isn't yet marked as changed) warns that saving marks it.
export function marksChangedOnSave(changed: boolean, original: DeliverySpec | null): boolean {
  return changed && original?.origin !== undefined && original.origin.changedByYou !== true;
}

// The share box of the spec card: the saved spec it shares and its message, or closed. `shares` counts the boxes
// opened, so that each share starts without the package or note of the one before; `picks` counts the specs
// chosen or opened, so that a share asked for before another spec was chosen never opens on the old one.
export interface ShareState {
  open: { saved: DeliverySpec; message: string } | null;
  shares: number;
  picks: number;
}

export type ShareAction =
  | { type: 'shared'; saved: DeliverySpec; message: string; picks: number }
  | { type: 'message'; message: string }
  | { type: 'close' }
  | { type: 'picked' };

export function initialShare(): ShareState {
  return { open: null, shares: 0, picks: 0 };
}

export function shareReduce(state: ShareState, action: ShareAction): ShareState {
  switch (action.type) {
    case 'shared':
      if (action.picks !== state.picks) return state;
      return { ...state, open: { saved: action.saved, message: action.message }, shares: state.shares + 1 };
    case 'message':
      return state.open ? { ...state, open: { ...state.open, message: action.message } } : state;
    case 'close':
      return { ...state, open: null };
    case 'picked':
      return { ...state, open: null, picks: state.picks + 1 };
  }
}
