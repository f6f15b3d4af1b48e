// What the Clean screen works out from the files, the review and the clean choices: the problem rows, the state
// of each set of copies, the pairs on offer, the stem filter and the names suggested for tracks whose file names
// say nothing. Nothing here touches a file; every answer is a view of the page state.

import { countText, naturalCompare, trackNameFromFile } from '../../common/format';
import { groupOf } from '../../common/groups';
import type { Asset, CleanChoices, Confidence, CopyGroup, Decision, Decisions, GroupId, SessionReview, StereoPair } from '../../records/types';
import { groupKeeps, joinedPairs, problemFiles, type ProblemFile } from '../../app/derive';

export const KIND_TITLES: Record<CopyGroup['kind'], string> = {
  exact: 'Identical files',
  sameAudio: 'Same audio, different files',
  versions: 'Versions of one part',
  similar: 'Probably the same recording',
};

export const CONFIDENCE_BADGES: Record<Confidence, string> = { high: 'Sure', medium: 'Likely', low: 'Possible' };

export function fileInclude(clean: CleanChoices, id: string): boolean | null {
  const choice = clean[`file:${id}`];
  return choice?.keep === 'file' ? choice.include : null;
}

export interface ProblemRow extends ProblemFile {
  leftOut: boolean;
}

// Each problem file with whether it is left out: the user's choice when there is one, else the suggestion.
export function problemRows(files: readonly Asset[], clean: CleanChoices): ProblemRow[] {
  return problemFiles(files).map((problem) => {
    const include = fileInclude(clean, problem.asset.id);
    return { ...problem, leftOut: include === null ? problem.suggestLeaveOut : !include };
  });
}

export interface GroupState {
  kept: string[];
  decided: boolean;
  waiting: boolean;
  allKept: boolean;
  status: string;
}

export function groupState(group: CopyGroup, clean: CleanChoices): GroupState {
  const { kept, decided } = groupKeeps(group, clean);
  const waiting = !decided && group.confidence !== 'high';
  const n = group.members.length;
  const allKept = kept.length === n;
  const status = waiting ? 'Needs your choice' : allKept ? `Keeping all ${n}` : `Keeping ${kept.length} of ${n}`;
  return { kept, decided, waiting, allKept, status };
}

// The footer button of a copy group's card, and the choice it sets (undefined removes the group's choice).
export type GroupAction = { text: string; main: boolean; choice: CleanChoices[string] | undefined };

export function groupActions(group: CopyGroup, clean: CleanChoices): GroupAction[] {
  const state = groupState(group, clean);
  const n = group.members.length;
  const actions: GroupAction[] = [];
  if (state.waiting) actions.push({ text: 'Keep the suggested file', main: true, choice: { keep: 'one', keeper: group.keeper } });
  if (clean[group.id]?.keep === 'all') {
    actions.push({ text: group.confidence === 'high' ? "Use Vorn's suggestion" : 'Decide later', main: false, choice: undefined });
  } else {
    actions.push({ text: `Keep all ${n}`, main: false, choice: { keep: 'all' } });
  }
  return actions;
}

// The line under Clean's title.
export function cleanHeadline(review: SessionReview | null, problems: readonly ProblemRow[], clean: CleanChoices): string {
  if (!review) return 'Comparing files…';
  let text: string;
  if (review.groups.length === 0) {
    text = 'No copies or old versions. Nothing to tidy.';
  } else {
    let notKept = 0;
    for (const group of review.groups) notKept += group.members.length - groupKeeps(group, clean).kept.length;
    text = `${countText(review.groups.length, 'set')} of copies and versions. `;
    text += notKept > 0 ? `${countText(notKept, 'file')} set aside.` : 'Every file is kept for now.';
  }
  const leftOut = problems.filter((row) => row.leftOut).length;
  if (leftOut > 0) text += ` ${countText(leftOut, 'problem file')} left out.`;
  return text;
}

export function continueText(waiting: number): string {
  return waiting > 0 ? `Continue (${waiting} to decide)` : 'Continue to Check';
}

// The pairs Clean offers: both files kept. Each with whether it is joined.
export function offeredPairs(review: SessionReview | null, clean: CleanChoices, kept: ReadonlySet<string>): { pair: StereoPair; joined: boolean }[] {
  const joined = new Set(joinedPairs(review, clean, kept).map((pair) => pair.left));
  return (review?.pairs ?? [])
    .filter((pair) => kept.has(pair.left) && kept.has(pair.right))
    .map((pair) => ({ pair, joined: joined.has(pair.left) }));
}

// "Every stem" filter: each word of the text must occur in the stem's path, group name, instrument or, for a
// removed stem, the word "removed".
export function stemMatches(asset: Asset, instrument: string | null, removed: boolean, text: string): boolean {
  const words = text.toLowerCase().split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return true;
  const haystack = [asset.relPath, groupOf(asset.label.group).name, instrument ?? '', removed ? 'removed' : '']
    .join('\n')
    .toLowerCase();
  return words.every((word) => haystack.includes(word));
}

export function removedStatus(removed: number, total: number): string {
  return removed > 0 ? `${removed} of ${total} removed` : `All ${total} in`;
}

// ---- names -------------------------------------------------------------------------------------------------------

export const MAX_TRACK_NAME = 120;
export const MAX_PREFIX = 8;

// A track name as the user typed it: trimmed, runs of white space made one space, at most 120 characters.
export function tidyTrackName(text: string): string {
  return text.trim().replace(/\s+/g, ' ').slice(0, MAX_TRACK_NAME).trim();
}

// The "Start names with" field keeps upper-case letters and digits only.
export function prefixInput(text: string): string {
  return text.toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, MAX_PREFIX);
}

const FILLER_WORDS = new Set([
  'stems', 'stem', 'multitracks', 'multitrack', 'multis', 'tracks', 'track', 'bounce', 'bounces', 'bounced', 'final',
  'finals', 'mix', 'mixes', 'export', 'exports', 'exported', 'files', 'audio', 'session', 'sessions', 'wav', 'wavs',
  'aif', 'aiff', 'raw', 'new', 'copy', 'master', 'masters', 'for', 'to', 'and',
]);
const ARTICLES = new Set(['the', 'a', 'an', 'of']);

function alnum(text: string): string {
  return text.replace(/[^\p{L}\p{N}]/gu, '');
}

// A folder's initials: the default name prefix when none is stored and the studio profile gives none.
export function folderInitials(folder: string): string {
  const cleaned = folder
    .replace(/\.zip$/i, '')
    .replace(/\([^)]*\)|\[[^\]]*\]|\{[^}]*\}/g, ' ')
    .replace(/[_.-]/g, ' ');
  let words = cleaned
    .split(/\s+/)
    .filter((word) => /\p{L}/u.test(word) && !/^v\d+$/i.test(word) && !FILLER_WORDS.has(word.toLowerCase()));
  if (words.length === 0) return '';
  if (words.length === 1) return alnum(words[0] ?? '').slice(0, 3).toUpperCase();
  if (words.length > 2) words = words.filter((word) => !ARTICLES.has(word.toLowerCase()));
  return words
    .map((word) => alnum(word).charAt(0))
    .join('')
    .slice(0, 4)
    .toUpperCase();
}

// The folder's name prefix: the one stored for its root (even empty), else the studio profile's, else its initials.
export function namePrefixOf(root: string, folder: string, stored: Readonly<Record<string, string>>, studioPrefix: string | null): string {
  const own = stored[root];
  if (own !== undefined) return own;
  const studio = studioPrefix?.trim() ?? '';
  return studio !== '' ? studio : folderInitials(folder);
}

// The studio profile's naming prefix, when it has one.
export function studioNamePrefix(profile: Record<string, unknown> | null): string | null {
  const naming = profile?.naming;
  if (typeof naming !== 'object' || naming === null) return null;
  const prefix = (naming as { namePrefix?: unknown }).namePrefix;
  return typeof prefix === 'string' ? prefix : null;
}

const GROUP_WORDS: Record<GroupId, string> = {
  drums: 'Drums',
  bass: 'Bass',
  guitars: 'Guitar',
  keys: 'Keys',
  synths: 'Synth',
  stringsBrass: 'Strings',
  vocals: 'Vocal',
  fx: 'FX',
  reference: 'Reference',
  unknown: 'Track',
};

export interface NameContext {
  decisions: Decisions;
  // Mixer track names a DAWproject source gave, by relative path.
  mixNames: Readonly<Record<string, string>>;
  // The names of joined pairs, by the left file's id.
  pairNames: Readonly<Record<string, string>>;
}

// The name a track shows now: the user's, else the mixer's, else the joined pair's, else from its file name.
export function presentName(asset: Asset, context: NameContext): string {
  const decided = context.decisions[asset.id]?.name;
  if (decided) return decided;
  return context.mixNames[asset.relPath] ?? context.pairNames[asset.id] ?? trackNameFromFile(asset.fileName);
}

function renamedByUser(asset: Asset, decisions: Decisions): boolean {
  const name = decisions[asset.id]?.name;
  return name !== undefined && name !== '' && name !== trackNameFromFile(asset.fileName);
}

export interface NameSuggestion {
  asset: Asset;
  present: string;
  suggested: string;
}

// Names for the tracks whose label came from the sound or from nothing, numbered within each base name and never
// clashing with another track's name.
export function suggestedNames(tracks: readonly Asset[], context: NameContext, prefix: string): NameSuggestion[] {
  const audio = tracks.filter((asset) => asset.kind === 'audio' && asset.audio !== null);
  const candidates = audio.filter(
    (asset) =>
      (asset.label.source === 'audio' || asset.label.source === 'none') &&
      asset.label.group !== 'unknown' &&
      context.mixNames[asset.relPath] === undefined &&
      !renamedByUser(asset, context.decisions),
  );
  const candidateIds = new Set(candidates.map((asset) => asset.id));
  const taken = new Set(audio.filter((asset) => !candidateIds.has(asset.id)).map((asset) => presentName(asset, context).toLowerCase()));
  const lead = prefix === '' ? '' : `${prefix} - `;

  const byBase = new Map<string, Asset[]>();
  for (const asset of [...candidates].sort((a, b) => naturalCompare(a.fileName, b.fileName))) {
    const instrument = asset.label.instrument?.trim();
    const base = instrument && asset.label.source !== 'audio' ? instrument : GROUP_WORDS[asset.label.group];
    const list = byBase.get(base) ?? [];
    list.push(asset);
    byBase.set(base, list);
  }

  const out: NameSuggestion[] = [];
  for (const [base, assets] of byBase) {
    let counter = 0;
    for (const asset of assets) {
      let name = `${lead}${base}`;
      if (assets.length > 1 || taken.has(name.toLowerCase())) {
        do {
          counter += 1;
          name = `${lead}${base} ${counter}`;
        } while (taken.has(name.toLowerCase()));
      }
      taken.add(name.toLowerCase());
      const present = presentName(asset, context);
      if (name !== present) out.push({ asset, present, suggested: name });
    }
  }
  return out;
}

// The decisions after renaming: each named file keeps its group, place and instrument, or takes its label's.
export function renamedDecisions(decisions: Decisions, renames: readonly { asset: Asset; name: string }[]): Decisions {
  const next: Decisions = { ...decisions };
  for (const { asset, name } of renames) {
    const tidy = tidyTrackName(name);
    if (tidy === '') continue;
    const current: Decision | undefined = decisions[asset.id];
    next[asset.id] = current ? { ...current, name: tidy } : { group: asset.label.group, name: tidy, order: null };
  }
  return next;
}

export function nameTracksNote(n: number): string {
  return `${countText(n, 'file name')} ${n === 1 ? 'says' : 'say'} nothing about what’s inside. These names come from what Vorn heard; change any before you use them.`;
}

// ---- waveforms on one time scale ------------------------------------------------------------------------------

// The longest length among a group's files, in seconds; null when none has a known length.
export function longestSecs(files: readonly (Asset | undefined)[]): number | null {
  let longest: number | null = null;
  for (const file of files) {
    const secs = file?.audio?.durationSecs;
    if (typeof secs === 'number' && Number.isFinite(secs) && secs > 0 && (longest === null || secs > longest)) longest = secs;
  }
  return longest;
}

// The share of the group's waveform column a file's waveform takes, so one second is as wide on every row; a file
// of unknown length fills the column. Never narrower than 2 % so even a click stays visible.
export function waveShare(asset: Asset, longest: number | null): number {
  const secs = asset.audio?.durationSecs;
  if (longest === null || typeof secs !== 'number' || !Number.isFinite(secs) || secs <= 0) return 1;
  return Math.min(1, Math.max(0.02, secs / longest));
}
