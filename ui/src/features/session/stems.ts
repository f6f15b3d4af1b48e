// The Send stems panel without its drawing: the choices it offers, the presets, the tempo and picture boxes, the
// request sent to `plan_stems` and `run_stems`, and the texts it shows for a plan, a run and a result.

import { countText, durationText, estimateText, keyEstimateText, sampleRateText, sizeText } from '../../common/format';
import { KEYS, readJson, type KeyValueStore } from '../../app/settings';
import type { MusicalKey } from '../../records/types';
import type { Lane } from './arrange';
import { bpmText, type Estimate } from './check';
import type { BuildTrack, SampleFormat } from './deliver';

export type StemGroup = 'drums' | 'percussion' | 'bass' | 'keys' | 'guitars' | 'synths' | 'stringsBrass' | 'vocals' | 'fx' | 'other';
export type StemsMode = 'grouped' | 'allChannels';

export const STEM_GROUPS: readonly StemGroup[] = ['drums', 'percussion', 'bass', 'keys', 'guitars', 'synths', 'stringsBrass', 'vocals', 'fx', 'other'];

export interface OutStem {
  name: string;
  groups: StemGroup[];
}

export interface AltMix {
  name: string;
  groups: StemGroup[];
  withoutLead: boolean;
  compareWith: string | null;
}

const allBut = (...left: StemGroup[]): StemGroup[] => STEM_GROUPS.filter((group) => !left.includes(group));

// The alternate mixes offered, each summed from the groups.
export const ALTERNATE_MIXES: readonly Omit<AltMix, 'compareWith'>[] = [
  { name: 'Full Mix', groups: [...STEM_GROUPS], withoutLead: false },
  { name: 'Instrumental', groups: allBut('vocals'), withoutLead: false },
  { name: 'No Drums', groups: allBut('drums', 'percussion'), withoutLead: false },
  { name: 'Underscore', groups: allBut('vocals', 'drums', 'percussion'), withoutLead: false },
  { name: 'No Lead Vocal', groups: [...STEM_GROUPS], withoutLead: true },
  { name: 'Drums & Bass', groups: ['drums', 'percussion', 'bass'], withoutLead: false },
  { name: 'Rhythm', groups: ['drums', 'percussion', 'bass', 'guitars', 'keys'], withoutLead: false },
  { name: 'Sparse', groups: ['keys', 'stringsBrass', 'fx'], withoutLead: false },
];

// Ticking replaces any entry of that name; unticking removes it.
export function toggleAlternate(chosen: readonly AltMix[], name: string, on: boolean): AltMix[] {
  const rest = chosen.filter((mix) => mix.name !== name);
  const offered = ALTERNATE_MIXES.find((mix) => mix.name === name);
  if (!on || !offered) return rest;
  return [...rest, { ...offered, groups: [...offered.groups], compareWith: null }];
}

export function setCompareWith(chosen: readonly AltMix[], name: string, assetId: string | null): AltMix[] {
  return chosen.map((mix) => (mix.name === name ? { ...mix, compareWith: assetId } : mix));
}

// null stands for the rate most files use.
export const STEM_RATES: readonly (number | null)[] = [null, 44100, 48000, 88200, 96000];

export function stemRateText(rate: number | null): string {
  return rate === null ? 'The rate most files use' : sampleRateText(rate);
}

const TONICS = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'] as const;

// Every minor key, then every major one.
export const KEYS_OFFERED: readonly MusicalKey[] = [
  ...TONICS.map((tonic) => ({ tonic, mode: 'minor' as const })),
  ...TONICS.map((tonic) => ({ tonic, mode: 'major' as const })),
];

// ---- presets ----------------------------------------------------------------------------------------------------

export interface StemPreset {
  id: string;
  name: string;
  about: string;
  mode: StemsMode;
  layout: OutStem[];
  writeStems: boolean;
  alternates: AltMix[];
  altNaming: string;
  sampleRate: number | null;
  format: SampleFormat;
  keepReference: boolean;
  zip: boolean;
  spec: Record<string, unknown> | null;
  asksPicture: boolean;
}

export interface PictureTexts {
  len: string;
  tc: string;
  fps: string;
}

// What the user chose on the form; a preset fills most of it.
export type StemsChoices = Pick<StemPreset, 'mode' | 'layout' | 'writeStems' | 'alternates' | 'altNaming' | 'sampleRate' | 'format' | 'keepReference' | 'zip' | 'spec'> & {
  preset: string | null;
  tempoText: string;
  key: MusicalKey | null;
  notes: string;
  nullAgainst: string;
  picture: PictureTexts | null;
};

export function initialChoices(): StemsChoices {
  return {
    preset: null,
    mode: 'allChannels',
    layout: [],
    writeStems: true,
    alternates: [],
    altNaming: '',
    sampleRate: 48000,
    format: 'i24',
    tempoText: '',
    key: null,
    zip: true,
    notes: '',
    nullAgainst: '',
    keepReference: false,
    picture: null,
    spec: null,
  };
}

// A preset copies its delivery settings in; one that asks for the picture turns it on, keeping what was typed.
// No preset ("Your own choices") only drops the spec.
export function applyPreset(choices: StemsChoices, preset: StemPreset | null): StemsChoices {
  if (!preset) return { ...choices, preset: null, spec: null };
  return {
    ...choices,
    preset: preset.id,
    mode: preset.mode,
    layout: preset.layout,
    writeStems: preset.writeStems,
    alternates: preset.alternates.map((mix) => ({ ...mix, compareWith: mix.compareWith ?? null })),
    altNaming: preset.altNaming,
    sampleRate: preset.sampleRate,
    format: preset.format,
    keepReference: preset.keepReference,
    zip: preset.zip,
    spec: preset.spec,
    picture: preset.asksPicture ? (choices.picture ?? { len: '', tc: '', fps: '' }) : choices.picture,
  };
}

function specName(spec: Record<string, unknown> | null): string | null {
  return spec && typeof spec.name === 'string' && spec.name.trim() !== '' ? spec.name : null;
}

export function presetHint(preset: StemPreset | null): string {
  if (!preset) return "Pick who it's for to fill in everything below, with the check that goes with it.";
  const name = specName(preset.spec);
  // A preset without a spec has no check to put in the folder.
  return name ? `${preset.about} Change anything below; the check "${name}" goes in the folder.` : `${preset.about} Change anything below.`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isStemGroup = (value: unknown): value is StemGroup => STEM_GROUPS.includes(value as StemGroup);
const isFormat = (value: unknown): value is SampleFormat => value === 'i16' || value === 'i24' || value === 'f32';

function readGroups(value: unknown): StemGroup[] {
  return Array.isArray(value) ? value.filter(isStemGroup) : [];
}

// The presets as `stem_presets` answers them; an entry that can't be read is left out.
export function readPresets(answer: unknown): StemPreset[] {
  if (!Array.isArray(answer)) return [];
  const presets: StemPreset[] = [];
  for (const item of answer) {
    if (!isRecord(item) || typeof item.id !== 'string' || typeof item.name !== 'string') continue;
    presets.push({
      id: item.id,
      name: item.name,
      about: typeof item.about === 'string' ? item.about : '',
      mode: item.mode === 'grouped' ? 'grouped' : 'allChannels',
      layout: Array.isArray(item.layout)
        ? item.layout.filter(isRecord).map((stem) => ({ name: typeof stem.name === 'string' ? stem.name : '', groups: readGroups(stem.groups) }))
        : [],
      writeStems: item.writeStems !== false,
      alternates: Array.isArray(item.alternates)
        ? item.alternates.filter(isRecord).map((mix) => ({
            name: typeof mix.name === 'string' ? mix.name : '',
            groups: readGroups(mix.groups),
            withoutLead: mix.withoutLead === true,
            compareWith: typeof mix.compareWith === 'string' ? mix.compareWith : null,
          }))
        : [],
      altNaming: typeof item.altNaming === 'string' ? item.altNaming : '',
      sampleRate: typeof item.sampleRate === 'number' && item.sampleRate > 0 ? item.sampleRate : null,
      format: isFormat(item.format) ? item.format : 'i24',
      keepReference: item.keepReference === true,
      zip: item.zip !== false,
      spec: isRecord(item.spec) ? item.spec : null,
      asksPicture: item.asksPicture === true,
    });
  }
  return presets.sort((a, b) => a.name.localeCompare(b.name));
}

// ---- the tempo and the picture length ---------------------------------------------------------------------------

export const MIN_TEMPO = 30;
export const MAX_TEMPO = 300;

export type TempoEntry = { kind: 'empty' } | { kind: 'bad' } | { kind: 'ok'; bpm: number };

// Typed numbers take a comma as the decimal point, as many keyboards write it.
function decimalText(text: string): string {
  return text.trim().replace(',', '.');
}

const PLAIN_NUMBER = /^(\d+(\.\d*)?|\.\d+)$/;

export function readTempo(text: string): TempoEntry {
  const cleaned = decimalText(text);
  if (cleaned === '') return { kind: 'empty' };
  if (!PLAIN_NUMBER.test(cleaned)) return { kind: 'bad' };
  const bpm = Number(cleaned);
  return bpm >= MIN_TEMPO && bpm <= MAX_TEMPO ? { kind: 'ok', bpm } : { kind: 'bad' };
}

// "1:30" or "2:05.5" as minutes and seconds, else a plain number of seconds; only a length above 0 counts.
export function readPictureLength(text: string): number | null {
  const cleaned = decimalText(text);
  const clock = /^(\d+):(\d+(?:\.\d*)?)$/.exec(cleaned);
  const secs = clock ? Number(clock[1]) * 60 + Number(clock[2]) : PLAIN_NUMBER.test(cleaned) ? Number(cleaned) : NaN;
  return Number.isFinite(secs) && secs > 0 ? secs : null;
}

export function pictureLengthBad(picture: PictureTexts | null): boolean {
  return picture !== null && picture.len.trim() !== '' && readPictureLength(picture.len) === null;
}

export function tempoPlaceholder(confirmed: number | null, estimate: Estimate<number> | null): string {
  if (confirmed !== null) return String(confirmed);
  if (estimate) return String(Math.round(estimate.value * 10) / 10);
  return 'e.g. 124';
}

export function tempoHint(text: string, confirmed: number | null, estimate: Estimate<number> | null): string {
  const entry = readTempo(text);
  if (entry.kind === 'bad') return 'Between 30 and 300, please.';
  if (entry.kind === 'ok') return 'Yours: used in every name.';
  if (confirmed !== null) return 'You confirmed it on Check: used in every name.';
  if (estimate) return `${estimateText(bpmText(estimate.value), estimate.confidence)}. Type to set your own.`;
  return "Vorn couldn't tell. Type it to put it in the names.";
}

export function keyFirstOption(confirmed: MusicalKey | null, estimate: Estimate<MusicalKey> | null): string {
  if (confirmed) return `Confirmed on Check: ${confirmed.tonic} ${confirmed.mode}`;
  if (estimate) return keyEstimateText(estimate.value, estimate.confidence);
  return 'Not set';
}

// ---- the request ----------------------------------------------------------------------------------------------

// The picture the stems are cut to.
export interface PictureInfo {
  lengthSecs: number | null;
  startTimecode: string;
  frameRate: string; // text: "29.97 drop" is a rate
}

export interface StemsRequest {
  projectName: string;
  destination: string;
  sampleRate: number | null;
  format: SampleFormat;
  tracks: BuildTrack[];
  setAside: string[];
  tempo: number | null;
  key: MusicalKey | null;
  genre: string | null;
  mood: string | null;
  zip: boolean;
  notes: string;
  mode: StemsMode;
  layout: OutStem[];
  writeStems: boolean;
  alternates: AltMix[];
  altNaming: string;
  nullAgainst: string | null;
  keepReference: boolean;
  picture: PictureInfo | null;
  spec: Record<string, unknown> | null;
  preset: string | null;
  tags: Record<string, string> | null;
}

export interface StemsHost {
  projectName: string;
  destination: string | null;
  tracks: readonly BuildTrack[];
  setAside: readonly string[];
  confirmed: { tempo: number | null; key: MusicalKey | null; genre: string | null; mood: string | null };
  presets: readonly StemPreset[];
  trackTags: Record<string, string> | null;
}

// The lanes as the tracks of a delivery, in order; a joined pair names its right-hand file.
export function tracksOf(lanes: readonly Lane[]): BuildTrack[] {
  return lanes.map((lane) => ({ assetId: lane.id, name: lane.name, group: lane.group, ...(lane.partner ? { pairWith: lane.partner.id } : {}) }));
}

// The project's name: the folder's, or the zip's without its ending.
export function stemsProjectName(folder: string): string {
  return folder.replace(/\.zip$/i, '');
}

// No request until a destination is known. The typed tempo wins when it is valid; an empty box falls back to the
// tempo confirmed on Check, never to Vorn's estimate.
export function stemsRequest(choices: StemsChoices, host: StemsHost): StemsRequest | null {
  if (!host.destination) return null;
  const tempo = readTempo(choices.tempoText);
  const preset = host.presets.find((entry) => entry.id === choices.preset) ?? null;
  return {
    projectName: host.projectName,
    destination: host.destination,
    sampleRate: choices.sampleRate,
    format: choices.format,
    tracks: [...host.tracks],
    setAside: [...host.setAside],
    tempo: tempo.kind === 'ok' ? tempo.bpm : tempo.kind === 'empty' ? host.confirmed.tempo : null,
    key: choices.key ?? host.confirmed.key,
    genre: host.confirmed.genre,
    mood: host.confirmed.mood,
    zip: choices.zip,
    notes: choices.notes,
    mode: choices.mode,
    layout: choices.layout,
    writeStems: choices.writeStems,
    alternates: choices.mode === 'grouped' ? choices.alternates : [],
    altNaming: choices.altNaming,
    nullAgainst: choices.nullAgainst === '' ? null : choices.nullAgainst,
    keepReference: choices.keepReference,
    picture: choices.picture
      ? { lengthSecs: readPictureLength(choices.picture.len), startTimecode: choices.picture.tc, frameRate: choices.picture.fps }
      : null,
    spec: choices.spec,
    preset: preset?.name ?? null,
    tags: host.trackTags,
  };
}

// The genre and mood stored for the folder beside its confirmed tempo and key.
export function confirmedStyle(store: KeyValueStore, root: string): { genre: string | null; mood: string | null } {
  const all = readJson<Record<string, unknown>>(store, KEYS.confirmedSession, {}, isRecord);
  const entry = isRecord(all[root]) ? all[root] : {};
  const text = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value : null);
  return { genre: text(entry.genre), mood: text(entry.mood) };
}

// ---- the plan, the run and the result ------------------------------------------------------------------------

export interface PlannedStem {
  assetId: string;
  name: string;
  sourceRel: string;
  file: string;
  leadSecs: number;
  changes: string | null;
  // The grouped stem the track is summed into; only in a grouped delivery.
  goesInto?: string;
}

export interface PlannedMix {
  name: string;
  file: string;
  tracks: string[];
  compareWith?: string;
}

export interface StemsPlan {
  folderName: string;
  outDir: string;
  mode: StemsMode;
  stems: PlannedStem[];
  grouped: PlannedMix[];
  alternates: PlannedMix[];
  lengthSecs: number;
  sampleRate: number;
  format: SampleFormat;
  tempo: number | null;
  tempoSource: string | null;
  key: MusicalKey | null;
  keySource: string | null;
  genre: string | null;
  mood: string | null;
  totalBytes: number;
  spaceShort: boolean;
  zip: boolean;
  notes: string[];
  nullAgainst: string | null;
  picture: PictureInfo | null;
  specFile: string | null;
  preset: string | null;
  tags: Record<string, string> | null;
}

// How loud the stems came out summed, with the samples and spans (start, end in seconds) over full scale.
export interface StemSum {
  file: string;
  peakDbfs: number;
  overSamples: number;
  overSpans: [number, number][];
  said: string;
}

// One null test: null where it couldn't be run.
export interface StemNullTest {
  what: string;
  residualDb: number | null;
  passed: boolean | null;
  said: string;
}

export interface StemsResult {
  outDir: string;
  files: number;
  bytes: number;
  sheetPath: string;
  zipPath: string | null;
  specPath: string | null;
  sums: StemSum[];
  nullTests: StemNullTest[];
  notes: string[];
}

export type StemsEvent =
  | { type: 'started'; total: number }
  | { type: 'file'; done: number; total: number; name: string }
  | { type: 'finishing' }
  | { type: 'zipping'; done: number; total: number };

export type StemsRun =
  | { kind: 'idle' }
  | { kind: 'running'; done: number; total: number; zipping: number | null }
  | { kind: 'done'; result: StemsResult }
  | { kind: 'undone' };

export function previewHeader(plan: StemsPlan): string {
  const count =
    plan.mode === 'grouped' ? countText(plan.grouped.length + plan.alternates.length, 'file') : countText(plan.stems.length, 'stem');
  return `${count}, ${durationText(plan.lengthSecs)} each, ${sampleRateText(plan.sampleRate)} · ${sizeText(plan.totalBytes)} into “${plan.folderName}”`;
}

export function mixRowText(mix: PlannedMix): string {
  return `${mix.name}: ${mix.tracks.join(', ')}`;
}

export function mixFileText(mix: PlannedMix): string {
  return mix.compareWith ? `${mix.file} compared with ${mix.compareWith}` : mix.file;
}

export function stemFileText(stem: PlannedStem): string {
  return stem.leadSecs > 0 ? `${stem.file} starts ${stem.leadSecs.toFixed(2)} s in` : stem.file;
}

export function canSend(plan: StemsPlan | null, choices: StemsChoices): boolean {
  if (!plan || plan.stems.length === 0 || plan.spaceShort) return false;
  return readTempo(choices.tempoText).kind !== 'bad' && !pictureLengthBad(choices.picture);
}

// A progress message applied to a running send; others are ignored.
export function runProgress(run: StemsRun, event: StemsEvent): StemsRun {
  if (run.kind !== 'running') return run;
  if (event.type === 'file') return { ...run, done: event.done, total: event.total };
  if (event.type === 'zipping') return { ...run, zipping: event.total > 0 ? Math.round((event.done / event.total) * 100) : 0 };
  return run;
}

export function runStatusText(run: Extract<StemsRun, { kind: 'running' }>): string {
  if (run.zipping !== null) return `Zipping… ${run.zipping}%`;
  return `Writing ${Math.min(run.done + 1, run.total)} of ${run.total}…`;
}

export function resultLine(result: StemsResult): string {
  let line = `${countText(result.files, 'file')}, ${sizeText(result.bytes)}, all from bar 1 and the same length, with an info sheet.`;
  if (result.zipPath) line += ' The zip is beside the folder.';
  line += ' Nothing in your original folder was changed.';
  if (result.specPath) line += ' The check that goes with them is in the folder as a .vornspec: open it on Delivery to check the folder.';
  return line;
}

export function undoQuestion(result: StemsResult): string {
  return `Remove the stems folder? Only what Vorn wrote is removed${result.zipPath ? '; the zip stays' : ''}.`;
}

// What the clip and null checks found, worth a line each.
export function checkLines(result: StemsResult): string[] {
  const over = result.sums.filter((sum) => sum.overSamples > 0).map((sum) => `${sum.file}: ${sum.said}`);
  const clips = result.sums.length > 0 && over.length === 0 ? ['Clip check: no sum goes over full scale.'] : over;
  return [...clips, ...result.nullTests.map((test) => test.said), ...result.notes];
}

export function stemsIntro(run: StemsRun): string {
  return run.kind === 'undone'
    ? 'Stems removed. Nothing else was touched.'
    : 'Stems for a mixer, a collaborator or a label: every one from bar 1 and the same length, one rate and depth, named with the tempo and key.';
}
