// The page's working set: one source at a time, the files its scan found, the review and the user's choices.
// Changed only by the actions below, through `reduce`, so every screen sees one consistent record.

import { normaliseGroup } from '../common/groups';
import type {
  Asset,
  CleanChoices,
  Decision,
  Decisions,
  PreparedSource,
  ScanEvent,
  ScanStage,
  ScanSummary,
  SessionReview,
} from '../records/types';

export type ScreenId =
  | 'home'
  | 'prepare'
  | 'scan'
  | 'clean'
  | 'check'
  | 'arrange'
  | 'deliver'
  | 'stems'
  | 'cutdowns'
  | 'delivery'
  | 'given'
  | 'metadata'
  | 'samples'
  | 'library'
  | 'convert'
  | 'batch'
  | 'settings';

export const WORKFLOW_SCREENS: readonly ScreenId[] = ['scan', 'clean', 'check', 'arrange', 'deliver'];

export function isWorkflowScreen(screen: ScreenId): boolean {
  return WORKFLOW_SCREENS.includes(screen);
}

export interface SkippedItem {
  path: string;
  reason: string;
}

export interface PageState {
  screen: ScreenId;
  source: PreparedSource | null;
  scanning: boolean;
  stage: ScanStage | null;
  found: number;
  done: number;
  total: number;
  assets: ReadonlyMap<string, Asset>;
  arrival: readonly string[];
  seen: ReadonlySet<string>;
  skipped: readonly SkippedItem[];
  summary: ScanSummary | null;
  // The scan ended with a failure (the program closed, say) while files it had read stay on screen.
  scanCutShort: boolean;
  error: string | null;
  notice: string | null;
  decisions: Decisions;
  review: SessionReview | null;
  clean: CleanChoices;
  selectedId: string | null;
}

export function initialState(): PageState {
  return {
    screen: 'home',
    source: null,
    scanning: false,
    stage: null,
    found: 0,
    done: 0,
    total: 0,
    assets: new Map(),
    arrival: [],
    seen: new Set(),
    skipped: [],
    summary: null,
    scanCutShort: false,
    error: null,
    notice: null,
    decisions: {},
    review: null,
    clean: {},
    selectedId: null,
  };
}

export interface FileMove {
  assetId: string;
  from: string;
  to: string;
}

export type Action =
  | { type: 'scanStarted'; source: PreparedSource; keepAssets: boolean; stay: boolean }
  | { type: 'scanEvents'; events: readonly ScanEvent[] }
  | { type: 'scanFinished'; summary: ScanSummary }
  | { type: 'scanFailed'; message: string }
  | { type: 'openUndone'; before: PageState; message: string }
  | { type: 'projectLoaded'; decisions: Decisions; clean: CleanChoices }
  | { type: 'decisionsChanged'; decisions: Decisions }
  | { type: 'reviewLoaded'; review: SessionReview }
  | { type: 'cleanChanged'; clean: CleanChoices }
  | { type: 'select'; id: string | null }
  | { type: 'goTo'; screen: ScreenId }
  | { type: 'error'; message: string | null }
  | { type: 'notice'; message: string | null }
  | { type: 'filesMoved'; moves: readonly FileMove[] }
  | { type: 'assetsReplaced'; assets: readonly Asset[] }
  | { type: 'reset' };

function applyScanEvents(state: PageState, events: readonly ScanEvent[]): PageState {
  let { stage, found, done, total } = state;
  let assets: Map<string, Asset> | null = null;
  let arrival: string[] | null = null;
  let seen: Set<string> | null = null;
  let skipped: SkippedItem[] | null = null;
  for (const event of events) {
    switch (event.type) {
      case 'stage':
        stage = event.stage;
        break;
      case 'found':
        found = event.count;
        break;
      case 'progress':
        done = event.done;
        total = event.total;
        break;
      case 'skipped':
        skipped ??= [...state.skipped];
        skipped.push({ path: event.path, reason: event.reason });
        break;
      case 'relabel': {
        const current = (assets ?? state.assets).get(event.id);
        if (!current) break;
        assets ??= new Map(state.assets);
        assets.set(event.id, { ...current, label: event.label });
        break;
      }
      case 'asset': {
        const asset = event.asset;
        assets ??= new Map(state.assets);
        if (!assets.has(asset.id)) {
          arrival ??= [...state.arrival];
          arrival.push(asset.id);
        }
        assets.set(asset.id, asset);
        seen ??= new Set(state.seen);
        seen.add(asset.id);
        break;
      }
      default:
        break;
    }
  }
  return {
    ...state,
    stage,
    found,
    done,
    total,
    assets: assets ?? state.assets,
    arrival: arrival ?? state.arrival,
    seen: seen ?? state.seen,
    skipped: skipped ?? state.skipped,
  };
}

// How many of the files a finished scan counted the page never heard of: its messages were dropped on the way
// (a page that stopped reading while the scan ran). 0 while a scan runs, after a Stop, or before any.
export function unheardFiles(page: Pick<PageState, 'scanning' | 'summary' | 'seen'>): number {
  if (page.scanning || !page.summary || page.summary.cancelled) return 0;
  return Math.max(0, page.summary.files - page.seen.size);
}

function finishScan(state: PageState, summary: ScanSummary): PageState {
  const recovered = summary.recovered ?? [];
  const notice = recovered.length > 0 ? recovered.join(' ') : state.notice;
  const ended = { ...state, scanning: false, stage: 'done' as const, summary, notice };
  if (summary.cancelled) return ended;
  // Files whose messages never reached the page (a stream that fell behind) can't be told from files gone.
  if (unheardFiles(ended) > 0) return ended;
  // Files that weren't seen this time are gone from disk.
  const arrival = state.arrival.filter((id) => state.seen.has(id));
  if (arrival.length === state.arrival.length) return ended;
  const assets = new Map<string, Asset>();
  for (const id of arrival) {
    const asset = state.assets.get(id);
    if (asset) assets.set(id, asset);
  }
  const selectedId = state.selectedId !== null && assets.has(state.selectedId) ? state.selectedId : null;
  return { ...ended, assets, arrival, selectedId };
}

export function normaliseDecisions(decisions: Record<string, unknown>): Decisions {
  const out: Decisions = {};
  for (const [id, value] of Object.entries(decisions)) {
    if (typeof value !== 'object' || value === null) continue;
    const raw = value as Partial<Record<keyof Decision, unknown>>;
    const decision: Decision = {
      group: normaliseGroup(raw.group),
      name: typeof raw.name === 'string' ? raw.name : '',
      order: typeof raw.order === 'number' ? raw.order : null,
    };
    if (typeof raw.instrument === 'string' && raw.instrument !== '') decision.instrument = raw.instrument;
    out[id] = decision;
  }
  return out;
}

// The path of `to` below `root`, with the root's own separator.
export function joinRoot(root: string, to: string): string {
  const backslash = root.includes('\\') && !root.includes('/');
  const separator = backslash ? '\\' : '/';
  const relative = backslash ? to.replace(/\//g, '\\') : to;
  return root.endsWith(separator) ? `${root}${relative}` : `${root}${separator}${relative}`;
}

function moveFiles(state: PageState, moves: readonly FileMove[]): PageState {
  if (!state.source) return state;
  const root = state.source.root;
  let assets: Map<string, Asset> | null = null;
  for (const move of moves) {
    const asset = (assets ?? state.assets).get(move.assetId);
    if (!asset || asset.relPath !== move.from) continue;
    assets ??= new Map(state.assets);
    const parts = move.to.split(/[\\/]/);
    assets.set(move.assetId, {
      ...asset,
      relPath: move.to,
      absPath: joinRoot(root, move.to),
      fileName: parts[parts.length - 1] ?? move.to,
    });
  }
  return assets ? { ...state, assets } : state;
}

// Records that stand in for files the page holds (a converted file in place of its source); any other is ignored.
function replaceAssets(state: PageState, replacements: readonly Asset[]): PageState {
  const held = replacements.filter((asset) => state.assets.has(asset.id));
  if (held.length === 0) return state;
  const assets = new Map(state.assets);
  for (const asset of held) assets.set(asset.id, asset);
  return { ...state, assets };
}

export function reduce(state: PageState, action: Action): PageState {
  switch (action.type) {
    case 'scanStarted': {
      const next: PageState = {
        ...state,
        screen: action.stay ? state.screen : 'scan',
        source: action.source,
        scanning: true,
        stage: 'finding',
        found: 0,
        done: 0,
        total: 0,
        seen: new Set(),
        skipped: [],
        summary: null,
        scanCutShort: false,
        error: null,
      };
      if (action.keepAssets) return next;
      return { ...next, assets: new Map(), arrival: [], decisions: {}, review: null, clean: {}, selectedId: null };
    }
    case 'scanEvents':
      return action.events.length === 0 ? state : applyScanEvents(state, action.events);
    case 'scanFinished':
      return finishScan(state, action.summary);
    case 'scanFailed': {
      const stays = state.arrival.length > 0 || state.screen === 'cutdowns';
      return {
        ...state,
        scanning: false,
        stage: null,
        error: action.message,
        screen: stays ? state.screen : 'home',
        scanCutShort: state.arrival.length > 0,
      };
    }
    // The scan of what was being opened failed before it read a file (refused while another scan runs, say): the
    // page goes back to what it held before, so the folder that was open stays open, with the reason.
    case 'openUndone':
      return { ...action.before, error: action.message };
    case 'projectLoaded':
      return { ...state, decisions: normaliseDecisions(action.decisions), clean: action.clean };
    case 'decisionsChanged':
      return { ...state, decisions: action.decisions };
    case 'reviewLoaded':
      return { ...state, review: action.review };
    case 'cleanChanged':
      return { ...state, clean: action.clean };
    case 'select':
      return { ...state, selectedId: action.id };
    case 'goTo':
      return { ...state, screen: action.screen };
    case 'error':
      return { ...state, error: action.message };
    case 'notice':
      return { ...state, notice: action.message };
    case 'filesMoved':
      return moveFiles(state, action.moves);
    case 'assetsReplaced':
      return replaceAssets(state, action.assets);
    case 'reset':
      return initialState();
    default:
      return state;
  }
}
