// The session's tracks as lanes: grouped, ordered the way the DAW session will open, and the edits the Arrange
// screen makes to them. Every edit answers a new decisions map; nothing here touches the page state.

import { estimateText, keyEstimateText, keyName, trackNameFromFile } from '../../common/format';
import { GROUPS, groupOf, type Group } from '../../common/groups';
import { PLAY_ALL_ID, groupPlayId } from '../../common/player';
import type { Asset, Confidence, Decision, Decisions, GroupId, MusicalKey, SessionMix, StereoPair, UserTerm } from '../../records/types';
import { joinedPairs, keptIds, trackFiles } from '../../app/derive';
import { bpmText } from './check';
import type { PageState } from '../../app/state';

export const MAX_NAME = 120;
export const MAX_INSTRUMENT = 60;

// The order instruments take within a group, before names decide.
export const INSTRUMENTS: readonly string[] = [
  'Kick', 'Snare', 'Toms', 'Hats', 'Cymbals', 'Overheads', 'Room', 'Percussion', 'Drums',
  'Bass DI', 'Bass Amp', 'Bass', 'Sub', '808',
  'Acoustic Guitar', 'Electric Guitar', 'Rhythm Guitar', 'Lead Guitar', 'Guitar',
  'Piano', 'Electric Piano', 'Rhodes', 'Wurlitzer', 'Organ', 'Clavinet', 'Keys',
  'Pad', 'Chords', 'Synth', 'Arp', 'Pluck', 'Sequence', 'Lead Synth',
  'Strings', 'Violin', 'Viola', 'Cello', 'Double Bass', 'Brass', 'Horns', 'Trumpet', 'Trombone', 'Saxophone',
  'Lead Vocal', 'Vocal', 'Backing Vocal', 'Harmony', 'Choir', 'Gang Vocal', 'Adlib',
];

const instrumentPlace = new Map(INSTRUMENTS.map((name, index) => [name.toLowerCase(), index]));

export interface Lane {
  id: string;
  // The track file: for a joined pair its left file, renamed for the pair.
  asset: Asset;
  // The right-hand file of a joined pair.
  partner: Asset | null;
  group: GroupId;
  name: string;
  instrument: string | null;
  edited: boolean;
}

export interface LaneGroup {
  group: Group;
  lanes: Lane[];
}

export interface LaneInputs {
  // The track files in arrival order (kept, without the right file of a joined pair).
  tracks: readonly Asset[];
  pairs: readonly StereoPair[];
  assets: ReadonlyMap<string, Asset>;
  decisions: Decisions;
  mix: SessionMix | null;
}

const natural = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// Top microphones before bottom ones: the words get a digit in front that sorts them.
export function sortName(name: string): string {
  return name
    .toLowerCase()
    .replace(/\b(top|up|upper)\b/g, '0$1')
    .replace(/\b(bottom|bot|btm|under|lower)\b/g, '1$1');
}

function extensionWithDot(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(dot) : '';
}

function laneOf(asset: Asset, pair: StereoPair | undefined, inputs: LaneInputs): Lane {
  const decision = inputs.decisions[asset.id];
  const file = pair ? { ...asset, fileName: `${pair.name}${extensionWithDot(asset.fileName)}` } : asset;
  const mixName = inputs.mix?.files[asset.relPath]?.name ?? null;
  const group = decision?.group ?? asset.label.group;
  const labelInstrument = asset.label.group === group ? asset.label.instrument : null;
  let instrument: string | null;
  if (decision?.instrument !== undefined) instrument = decision.instrument === '' ? null : decision.instrument;
  else instrument = labelInstrument && labelInstrument !== '' ? labelInstrument : null;
  return {
    id: asset.id,
    asset: file,
    partner: pair ? (inputs.assets.get(pair.right) ?? null) : null,
    group,
    name: decision?.name ?? (mixName && mixName !== '' ? mixName : trackNameFromFile(file.fileName)),
    instrument,
    edited: decision !== undefined,
  };
}

function laneInstrumentPlace(lane: Lane): number {
  const label = lane.asset.label;
  if (!label.instrument || label.group !== lane.group) return INSTRUMENTS.length;
  return instrumentPlace.get(label.instrument.toLowerCase()) ?? INSTRUMENTS.length;
}

export function compareLanes(a: Lane, b: Lane, decisions: Decisions): number {
  const orderA = decisions[a.id]?.order ?? null;
  const orderB = decisions[b.id]?.order ?? null;
  if (orderA !== orderB) {
    if (orderA === null) return 1;
    if (orderB === null) return -1;
    return orderA - orderB;
  }
  const byInstrument = laneInstrumentPlace(a) - laneInstrumentPlace(b);
  if (byInstrument !== 0) return byInstrument;
  const byName = natural.compare(sortName(a.name), sortName(b.name));
  if (byName !== 0) return byName;
  return natural.compare(a.asset.relPath, b.asset.relPath);
}

// The groups that have lanes, in the group table's order, each with its lanes in session order.
export function laneGroups(inputs: LaneInputs): LaneGroup[] {
  const pairByLeft = new Map(inputs.pairs.map((pair) => [pair.left, pair]));
  const byGroup = new Map<GroupId, Lane[]>();
  for (const asset of inputs.tracks) {
    const lane = laneOf(asset, pairByLeft.get(asset.id), inputs);
    const list = byGroup.get(lane.group) ?? [];
    list.push(lane);
    byGroup.set(lane.group, list);
  }
  const out: LaneGroup[] = [];
  for (const group of GROUPS) {
    const lanes = byGroup.get(group.id);
    if (lanes && lanes.length > 0) out.push({ group, lanes: lanes.sort((a, b) => compareLanes(a, b, inputs.decisions)) });
  }
  return out;
}

// The lanes of the page as it stands.
export function pageLanes(page: Pick<PageState, 'assets' | 'arrival' | 'review' | 'clean' | 'decisions'>, mix: SessionMix | null): LaneGroup[] {
  return laneGroups({
    tracks: trackFiles(page),
    pairs: joinedPairs(page.review, page.clean, keptIds(page)),
    assets: page.assets,
    decisions: page.decisions,
    mix,
  });
}

export function allLanes(groups: readonly LaneGroup[]): Lane[] {
  return groups.flatMap((entry) => entry.lanes);
}

function findLane(groups: readonly LaneGroup[], id: string): Lane | undefined {
  for (const entry of groups) {
    const lane = entry.lanes.find((candidate) => candidate.id === id);
    if (lane) return lane;
  }
  return undefined;
}

function withDecision(decisions: Decisions, lane: Lane, change: Partial<Decision>): Decision {
  const present = decisions[lane.id];
  return { ...present, group: lane.group, name: lane.name, order: present?.order ?? null, ...change };
}

// Puts the track at `index` of `group` (clamped); every lane of that group takes its new place as its order.
export function moveTrack(groups: readonly LaneGroup[], decisions: Decisions, id: string, group: GroupId, index: number): Decisions {
  const moved = findLane(groups, id);
  if (!moved) return decisions;
  const target = (groups.find((entry) => entry.group.id === group)?.lanes ?? []).filter((lane) => lane.id !== id);
  const at = Math.max(0, Math.min(target.length, Math.trunc(index)));
  target.splice(at, 0, moved);
  const next: Decisions = { ...decisions };
  target.forEach((lane, order) => {
    next[lane.id] = withDecision(decisions, lane, { group, order });
  });
  return next;
}

export function moveToGroup(groups: readonly LaneGroup[], decisions: Decisions, id: string, group: GroupId): Decisions {
  const size = groups.find((entry) => entry.group.id === group)?.lanes.length ?? 0;
  return moveTrack(groups, decisions, id, group, size);
}

// One place up (-1) or down (+1) within its group; nothing at either end.
export function nudgeTrack(groups: readonly LaneGroup[], decisions: Decisions, id: string, step: -1 | 1): Decisions {
  const entry = groups.find((candidate) => candidate.lanes.some((lane) => lane.id === id));
  if (!entry) return decisions;
  const index = entry.lanes.findIndex((lane) => lane.id === id);
  const to = index + step;
  if (to < 0 || to >= entry.lanes.length) return decisions;
  return moveTrack(groups, decisions, id, entry.group.id, to);
}

// Where a dragged track lands: within its own group a place below its present one counts one less, as the track
// itself leaves its place.
export function dropIndex(groups: readonly LaneGroup[], id: string, group: GroupId, place: number): number {
  const entry = groups.find((candidate) => candidate.group.id === group);
  const present = entry ? entry.lanes.findIndex((lane) => lane.id === id) : -1;
  return present !== -1 && place > present ? place - 1 : place;
}

function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

export function renameTrack(groups: readonly LaneGroup[], decisions: Decisions, id: string, text: string): Decisions {
  const lane = findLane(groups, id);
  const name = collapse(text).slice(0, MAX_NAME);
  if (!lane || name === '') return decisions;
  return { ...decisions, [id]: withDecision(decisions, lane, { name }) };
}

export function setInstrument(groups: readonly LaneGroup[], decisions: Decisions, id: string, text: string): Decisions {
  const lane = findLane(groups, id);
  if (!lane) return decisions;
  return { ...decisions, [id]: withDecision(decisions, lane, { instrument: collapse(text).slice(0, MAX_INSTRUMENT) }) };
}

// Every lane's group, name and position written into the decisions, so they survive files moving on disk.
export function writeBackLanes(groups: readonly LaneGroup[], decisions: Decisions): Decisions {
  const next: Decisions = { ...decisions };
  for (const entry of groups) {
    entry.lanes.forEach((lane, order) => {
      next[lane.id] = withDecision(decisions, lane, { order });
    });
  }
  return next;
}

// ---- the naming-term offer ----------------------------------------------------------------------------------------

const NOT_TERMS = new Set(
  ('wav aif aiff mp3 flac m4a final mix master bounce bounced print stem stems track audio new old copy take edit ' +
    'edited the and for with version ver rev v1 v2 v3 bpm mono stereo left right dry wet consolidated untitled').split(' '),
);

// The words of a file name: without its extension, split where a lower-case letter meets an upper-case one.
export function fileNameWords(fileName: string): string[] {
  const dot = fileName.lastIndexOf('.');
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  return stem
    .replace(/(\p{Ll})(\p{Lu})/gu, '$1 $2')
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((word) => word !== '');
}

// The word worth remembering in a file name: the longest word of letters only, at least three long, that isn't
// a naming term already nor a word every file name carries. Null when there is none.
export function termWord(fileName: string, terms: readonly UserTerm[]): string | null {
  const known = new Set(terms.map((term) => term.term.trim().toLowerCase()));
  let best: string | null = null;
  for (const word of fileNameWords(fileName)) {
    if (word.length < 3 || !/^\p{L}+$/u.test(word) || known.has(word) || NOT_TERMS.has(word)) continue;
    if (best === null || word.length > best.length) best = word;
  }
  return best;
}

export interface TermOffer {
  word: string;
  group: GroupId;
  // The other files to move with it.
  others: string[];
}

// The offer after a track moved into `group` (from another group): null when there is nothing to remember.
export function termOffer(moved: Asset, group: GroupId, files: readonly Asset[], groupNow: (asset: Asset) => GroupId, terms: readonly UserTerm[]): TermOffer | null {
  if (group === 'unknown') return null;
  const word = termWord(moved.fileName, terms);
  if (word === null) return null;
  const others = files
    .filter((file) => file.id !== moved.id && file.audio !== null && groupNow(file) !== group && fileNameWords(file.fileName).includes(word))
    .map((file) => file.id);
  return { word, group, others };
}

export function termOfferText(offer: TermOffer): string {
  const head = `Always treat files with “${offer.word}” in the name as ${groupOf(offer.group).name}?`;
  const n = offer.others.length;
  return n > 0
    ? `${head} That also moves ${n} other ${n === 1 ? 'file' : 'files'} here now.`
    : `${head} Vorn will use it on every scan from now on.`;
}

// ---- texts ----------------------------------------------------------------------------------------------------------

export function arrangeSummary(lanes: number, groups: number): string {
  return `${lanes} ${lanes === 1 ? 'track' : 'tracks'} in ${groups} ${groups === 1 ? 'group' : 'groups'}, in the order your session will open. Drag to reorder, or press 1–8 to change a track’s group.`;
}

export function lanesSubtitle(lane: Lane): string {
  if (lane.asset.kind === 'midi') return lane.instrument ? `MIDI · ${lane.instrument}` : 'MIDI';
  if (lane.partner) return 'Stereo, joined from L + R';
  return lane.instrument ?? lane.asset.fileName;
}

export interface FactShown {
  value: string;
  source: string | null;
}

interface Estimate<T> {
  value: T;
  confidence: string;
  source: string;
}

function confidenceOf(estimate: Estimate<unknown>): Confidence {
  return estimate.confidence === 'high' || estimate.confidence === 'medium' ? estimate.confidence : 'low';
}

function isEstimate(value: unknown): value is Estimate<unknown> {
  return typeof value === 'object' && value !== null && 'value' in value && typeof (value as { source?: unknown }).source === 'string';
}

// The value most files name; a tie goes to the one seen first.
function mostCommon<T>(values: readonly T[], keyOf: (value: T) => string): T | null {
  const counts = new Map<string, { value: T; count: number }>();
  for (const value of values) {
    const entry = counts.get(keyOf(value));
    if (entry) entry.count += 1;
    else counts.set(keyOf(value), { value, count: 1 });
  }
  let best: { value: T; count: number } | null = null;
  for (const entry of counts.values()) if (!best || entry.count > best.count) best = entry;
  return best?.value ?? null;
}

const CONFIRMED_SOURCE = 'you confirmed it on Check';

// The tempo the session opens with: the one confirmed on Check, else Vorn's estimate and how sure it is, else the
// one most file names give.
export function tempoShown(estimate: unknown, files: readonly Asset[], confirmed: number | null = null): FactShown {
  if (confirmed !== null) return { value: bpmText(confirmed), source: CONFIRMED_SOURCE };
  if (isEstimate(estimate) && typeof estimate.value === 'number') {
    return { value: estimateText(bpmText(estimate.value), confidenceOf(estimate)), source: estimate.source };
  }
  const found = mostCommon(files.map((file) => file.tempoBpm).filter((bpm): bpm is number => typeof bpm === 'number'), String);
  return found === null ? { value: 'Not found', source: null } : { value: bpmText(found), source: 'from the file names' };
}

export function keyShown(estimate: unknown, files: readonly Asset[], confirmed: MusicalKey | null = null): FactShown {
  if (confirmed !== null) return { value: keyName(confirmed), source: CONFIRMED_SOURCE };
  if (isEstimate(estimate) && typeof estimate.value === 'object' && estimate.value !== null) {
    return { value: keyEstimateText(estimate.value as MusicalKey, confidenceOf(estimate)), source: estimate.source };
  }
  const found = mostCommon(files.map((file) => file.key).filter((key): key is MusicalKey => key !== null), keyName);
  return found === null ? { value: 'Not found', source: null } : { value: keyName(found), source: 'from the file names' };
}

// The files a lane drags out: its own, then its partner's.
export function laneFiles(lanes: readonly Lane[]): string[] {
  return lanes.flatMap((lane) => (lane.partner ? [lane.asset.absPath, lane.partner.absPath] : [lane.asset.absPath]));
}

// ---- playing together -----------------------------------------------------------------------------------------------

export { PLAY_ALL_ID, groupPlayId };

// The files a set of lanes sounds with: each joined pair as both of its files.
export function laneSounds(lanes: readonly Lane[]): Asset[] {
  return lanes.flatMap((lane) => (lane.partner ? [lane.asset, lane.partner] : [lane.asset]));
}

// "Playing everything · 3 of 5 tracks" while a group or everything plays together; null otherwise.
export function playingText(playingId: string | null, groups: readonly LaneGroup[], muted: Readonly<Record<string, boolean>>): string | null {
  let lanes: Lane[];
  let what: string;
  if (playingId === PLAY_ALL_ID) {
    lanes = allLanes(groups);
    what = 'everything';
  } else {
    const entry = groups.find((candidate) => groupPlayId(candidate.group.id) === playingId);
    if (!entry) return null;
    lanes = entry.lanes;
    what = entry.group.name;
  }
  const heard = lanes.filter((lane) => muted[lane.id] !== true).length;
  return `Playing ${what} · ${heard} of ${lanes.length} ${lanes.length === 1 ? 'track' : 'tracks'}`;
}

// Minutes and whole seconds ("3:05"), as the transport shows them.
export { clockText } from '../../common/player';
