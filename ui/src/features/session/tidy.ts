// The tidy of a folder in place without its drawing: the request for this project and for an archive of song
// projects, and the texts the panel shows for a plan, an archive review, a run and an undo.

import { countText, sizeText } from '../../common/format';
import type { Confidence } from '../../records/types';
import type { BuildTrack } from './deliver';
import { lastPart } from '../../app/derive';

export interface TidyRequest {
  tracks: BuildTrack[];
  setAside: string[];
  groupFolders: boolean;
  numberFiles: boolean;
  style?: { names: Record<string, string>; colours: Record<string, string> };
}

export interface TidyLayout {
  groupFolders: boolean;
  numberFiles: boolean;
}

// The studio's group names go along only when it has any; the tidy uses nothing else of the style.
export function tidyRequest(
  tracks: readonly BuildTrack[],
  setAside: readonly string[],
  layout: TidyLayout,
  style: { names: Record<string, string>; colours: Record<string, string> },
): TidyRequest {
  const request: TidyRequest = { tracks: [...tracks], setAside: [...setAside], groupFolders: layout.groupFolders, numberFiles: layout.numberFiles };
  if (Object.keys(style.names).length > 0) request.style = style;
  return request;
}

// The archive's ticked files go into "Set aside", keeping their folders; nothing is renamed or numbered.
export function archiveRequest(ticked: readonly string[]): TidyRequest {
  return { tracks: [], setAside: [...ticked], groupFolders: false, numberFiles: false };
}

export interface TidyMove {
  assetId: string;
  from: string;
  to: string;
  size: number;
  setAside: boolean;
  // In a run's plan only: the file system's number for the file and its last-write time.
  fileId?: string;
  modified?: number;
}

export interface TidyPlan {
  moves: TidyMove[];
  unchanged: number;
  untouched: number;
  notes: string[];
}

export interface TidyRunAnswer {
  moved: number;
  logPath: string; // the record of the moves an undo reads
  moves: TidyMove[];
}

export interface TidyUndoAnswer {
  restored: number;
  skipped: string[];
  moves: TidyMove[];
}

export function tidyPreviewLine(plan: TidyPlan): string {
  const renamed = plan.moves.filter((move) => !move.setAside).length;
  const setAside = plan.moves.length - renamed;
  let line = '';
  const add = (part: string) => {
    line += line === '' ? part : `, ${part}`;
  };
  if (renamed > 0) add(`${countText(renamed, 'file')} renamed`);
  if (setAside > 0) add(`${setAside} moved to “Set aside”`);
  if (plan.unchanged > 0) add(`${plan.unchanged} already right`);
  if (plan.untouched > 0) add(`${plan.untouched} other files left as they are`);
  return `${line}.`;
}

export function tidyQuestion(moves: number): string {
  return `Rename ${countText(moves, 'file')} in your folder?`;
}

export function tidiedText(moved: number): string {
  return `${countText(moved, 'file')} renamed or moved. Nothing was deleted. Vorn kept a log, so you can undo this later too.`;
}

export function archiveTidiedText(moved: number): string {
  return `${countText(moved, 'file')} moved into “Set aside”, keeping their folders. Nothing was deleted, and Vorn kept a log, so you can undo this later too.`;
}

export function putBackText(answer: Pick<TidyUndoAnswer, 'restored' | 'skipped'>, archive: boolean): string {
  const put = `Put back ${countText(answer.restored, 'file')}.`;
  if (answer.skipped.length > 0) return `${put} ${answer.skipped.length} changed since and stayed where they are.`;
  return `${put} ${archive ? 'The archive is as it was.' : 'The folder is as it was.'}`;
}

// ---- the archive review ------------------------------------------------------------------------------------------

export type ArchiveItemKind = 'oldBounce' | 'duplicateBounce' | 'oldVersion' | 'duplicate' | 'similar';

export interface ArchiveItem {
  assetId: string;
  relPath: string;
  kind: ArchiveItemKind;
  confidence: Confidence;
  reason: string;
  keeper: string;
  bytes: number;
  suggested: boolean;
}

// The project's final mix as the review tells it.
export interface FinalBounce {
  assetId: string;
  relPath: string;
  reason: string;
  confidence: Confidence;
}

export interface ArchiveProject {
  name: string;
  folder: string;
  files: number;
  finalBounce: FinalBounce | null;
  items: ArchiveItem[];
}

export interface ArchiveReview {
  projects: ArchiveProject[];
  suggestedBytes: number;
  notes: string[];
}

const KIND_NAMES: Record<ArchiveItemKind, string> = {
  oldBounce: 'Older bounce',
  duplicateBounce: 'Copy of a bounce',
  oldVersion: 'Older version',
  duplicate: 'Copy',
  similar: 'Maybe the same',
};

const SURENESS: Record<Confidence, string> = { high: '', medium: ' (likely)', low: ' (a guess)' };

export function archiveItemText(item: ArchiveItem): string {
  return `${KIND_NAMES[item.kind]}${SURENESS[item.confidence]}: ${item.reason}`;
}

export function keeperText(item: ArchiveItem): string {
  return `keeps ${lastPart(item.keeper)}`;
}

export function finalBounceText(project: ArchiveProject): string {
  const bounce = project.finalBounce;
  if (!bounce) return 'No bounce of the whole song found.';
  return `Final bounce: ${bounce.relPath}${SURENESS[bounce.confidence]}. ${bounce.reason}`;
}

// The files ticked when a review arrives: those it suggests setting aside.
export function suggestedIds(review: ArchiveReview): string[] {
  return review.projects.flatMap((project) => project.items.filter((item) => item.suggested).map((item) => item.assetId));
}

export function projectsLine(review: ArchiveReview, ticked: ReadonlySet<string>): string {
  const items = review.projects.flatMap((project) => project.items);
  const chosen = items.filter((item) => ticked.has(item.assetId));
  const line = `${countText(review.projects.length, 'project')} · ${countText(chosen.length, 'file')} ticked`;
  return chosen.length > 0 ? `${line}, ${sizeText(chosen.reduce((sum, item) => sum + item.bytes, 0))}` : line;
}

export function setAsideButtonText(ticked: number, running: boolean): string {
  return running ? 'Setting aside…' : `Set aside ${countText(ticked, 'file')}`;
}

export function setAsideQuestion(ticked: number): string {
  return `Move ${countText(ticked, 'file')} into “Set aside”?`;
}
