// Values worked out from the page state: which files are problems, which the clean choices set aside, which
// become tracks, and what still waits for the user. Pure, so each screen can recompute them when their inputs
// change.

import type { Asset, CleanChoice, CleanChoices, CopyGroup, SessionReview, StereoPair } from '../records/types';
import { fileOrderCompare } from '../common/format';
import { filesNeedingLook, findingLists } from '../features/session/check';
import type { PageState } from './state';

// The folder's files by track number, then in natural order of their paths, whatever order the scan measured them
// in.
export function filesOf(state: Pick<PageState, 'assets' | 'arrival'>): Asset[] {
  const files: Asset[] = [];
  for (const id of state.arrival) {
    const asset = state.assets.get(id);
    if (asset) files.push(asset);
  }
  return files.sort((a, b) => fileOrderCompare(a.relPath, b.relPath));
}

// A file that can become a track: audio with readable facts, or MIDI.
export function canBeTrack(asset: Asset): boolean {
  return (asset.kind === 'audio' && asset.audio !== null) || asset.kind === 'midi';
}

export interface ProblemFile {
  asset: Asset;
  reason: string;
  suggestLeaveOut: boolean;
}

const PROBLEM_RULES: readonly { test: (asset: Asset) => boolean; reason: string; leaveOut: boolean }[] = [
  { test: (a) => hasIssue(a, 'empty'), reason: 'Empty: no audio in the file', leaveOut: true },
  { test: (a) => hasIssue(a, 'unreadable'), reason: "Can't be read", leaveOut: true },
  { test: (a) => hasIssue(a, 'unsupported'), reason: "A format Vorn can't play or convert", leaveOut: true },
  { test: (a) => a.stats?.silent === true, reason: 'Silent for its whole length', leaveOut: true },
  { test: (a) => hasIssue(a, 'truncated'), reason: 'Cut short: shorter than its header says', leaveOut: false },
];

function hasIssue(asset: Asset, code: string): boolean {
  return asset.issues.some((issue) => issue.code === code);
}

export function problemFiles(files: readonly Asset[]): ProblemFile[] {
  const out: ProblemFile[] = [];
  for (const asset of files) {
    if (asset.kind !== 'audio') continue;
    const rule = PROBLEM_RULES.find((candidate) => candidate.test(asset));
    if (rule) out.push({ asset, reason: rule.reason, suggestLeaveOut: rule.leaveOut });
  }
  return out;
}

function fileChoice(clean: CleanChoices, id: string): boolean | null {
  const choice: CleanChoice | undefined = clean[`file:${id}`];
  return choice && choice.keep === 'file' ? choice.include : null;
}

// The members a copy group keeps, and whether the user has decided it.
export function groupKeeps(group: CopyGroup, clean: CleanChoices): { kept: string[]; decided: boolean } {
  const choice = clean[group.id];
  if (choice?.keep === 'all') return { kept: [...group.members], decided: true };
  if (choice?.keep === 'one' && group.members.includes(choice.keeper)) return { kept: [choice.keeper], decided: true };
  if (group.confidence === 'high') return { kept: [group.keeper], decided: false };
  return { kept: [...group.members], decided: false };
}

// Groups undecided and not sure: Clean's count.
export function waitingGroups(review: SessionReview | null, clean: CleanChoices): CopyGroup[] {
  if (!review) return [];
  return review.groups.filter((group) => !groupKeeps(group, clean).decided && group.confidence !== 'high');
}

export function setAsideIds(files: readonly Asset[], review: SessionReview | null, clean: CleanChoices): Set<string> {
  const out = new Set<string>();
  const problems = problemFiles(files);
  const problemIds = new Set(problems.map((problem) => problem.asset.id));
  for (const problem of problems) {
    const include = fileChoice(clean, problem.asset.id);
    if (include === false || (include === null && problem.suggestLeaveOut)) out.add(problem.asset.id);
  }
  for (const asset of files) {
    if (!problemIds.has(asset.id) && fileChoice(clean, asset.id) === false) out.add(asset.id);
  }
  for (const group of review?.groups ?? []) {
    const { kept } = groupKeeps(group, clean);
    if (kept.length === group.members.length) continue;
    for (const member of group.members) {
      if (!kept.includes(member) && fileChoice(clean, member) !== true) out.add(member);
    }
  }
  return out;
}

function pairJoined(pair: StereoPair, clean: CleanChoices): boolean {
  const choice = clean[`pair:${pair.left}`];
  return choice && choice.keep === 'pair' ? choice.join : pair.confidence === 'high';
}

export function joinedPairs(review: SessionReview | null, clean: CleanChoices, kept: ReadonlySet<string>): StereoPair[] {
  return (review?.pairs ?? []).filter((pair) => kept.has(pair.left) && kept.has(pair.right) && pairJoined(pair, clean));
}

// The files that become the session's tracks: kept, the right half of each joined pair folded into its left.
export function trackFiles(state: Pick<PageState, 'assets' | 'arrival' | 'review' | 'clean'>): Asset[] {
  const files = filesOf(state);
  const aside = setAsideIds(files, state.review, state.clean);
  const kept = new Set(files.filter((asset) => !aside.has(asset.id)).map((asset) => asset.id));
  const rights = new Set(joinedPairs(state.review, state.clean, kept).map((pair) => pair.right));
  return files.filter((asset) => kept.has(asset.id) && !rights.has(asset.id) && canBeTrack(asset));
}

export function trackCount(state: Pick<PageState, 'assets' | 'arrival' | 'review' | 'clean'>): number {
  return trackFiles(state).length;
}

// Files with findings above info level that the user hasn't dismissed, leaving out files set aside: Check's count.
export function filesToCheck(state: Pick<PageState, 'assets' | 'arrival' | 'review' | 'clean'>): number {
  const files = filesOf(state);
  const { shown } = findingLists(files, state.review, state.clean, setAsideIds(files, state.review, state.clean));
  return filesNeedingLook(shown);
}

// The clean choices that still mean something for this review.
export function prunedClean(clean: CleanChoices, review: SessionReview): CleanChoices {
  const groupIds = new Set(review.groups.map((group) => group.id));
  const out: CleanChoices = {};
  for (const [key, choice] of Object.entries(clean)) {
    if (groupIds.has(key) || key.startsWith('file:') || key.startsWith('dismiss:') || key.startsWith('pair:')) {
      out[key] = choice;
    }
  }
  return out;
}

export function emptyReview(): SessionReview {
  return { groups: [], findings: [], pairs: [], session: { tempo: null, key: null, sampleRate: null, warnings: [] } };
}

// The folder's name as the page shows it: the archive's name when it came from one.
export function folderName(source: { root: string; fromZip: string | null } | null): string {
  if (!source) return '';
  return lastPart(source.fromZip ?? source.root);
}

export function lastPart(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== '');
  return parts[parts.length - 1] ?? path;
}

export function issuesAboveInfo(asset: Asset): boolean {
  return asset.issues.some((issue) => issue.severity !== 'info');
}

export interface Derived {
  files: Asset[];
  tracks: number;
  toCheck: number;
  waiting: number;
  anyTrack: boolean;
}

let lastInputs: Pick<PageState, 'assets' | 'arrival' | 'review' | 'clean'> | null = null;
let lastDerived: Derived | null = null;

// The derived values every screen of a render shares, worked out again only when the files, the review or the
// clean choices change: moving the selection through 20,000 files then costs nothing here.
export function derived(state: Pick<PageState, 'assets' | 'arrival' | 'review' | 'clean'>): Derived {
  if (
    lastDerived &&
    lastInputs &&
    lastInputs.assets === state.assets &&
    lastInputs.arrival === state.arrival &&
    lastInputs.review === state.review &&
    lastInputs.clean === state.clean
  ) {
    return lastDerived;
  }
  const files = filesOf(state);
  lastInputs = { assets: state.assets, arrival: state.arrival, review: state.review, clean: state.clean };
  lastDerived = {
    files,
    tracks: trackCount(state),
    toCheck: filesToCheck(state),
    waiting: waitingGroups(state.review, state.clean).length,
    anyTrack: files.some(canBeTrack),
  };
  return lastDerived;
}
