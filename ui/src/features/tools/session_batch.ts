// The session batch: many folders or zips, each taken unattended through Scan, Clean, Arrange and Deliver with
// only the choices Vorn is sure of, and bounced with one delivery profile. The jobs, the texts of their rows, and
// one job's run against the bridge.

import type { Bridge } from '../../bridge/api';
import { Channel, errorText } from '../../bridge/bridge';
import type { BuildEvent } from '../../bridge/deliver_api';
import { countText, lastPart } from '../../common/format';
import type { ScanEvent, ScanSummary, UserTerm } from '../../records/types';
import { allLanes, pageLanes } from '../session/arrange';
import { buildRequest, chosenVideo, type BuildOutcome, type BuildProfile, type BuildRequest } from '../session/deliver';
import { filesOf, prunedClean, setAsideIds, waitingGroups } from '../../app/derive';
import { initialState, reduce, type PageState } from '../../app/state';

export type JobStage = 'waiting' | 'scanning' | 'cleaning' | 'planning' | 'building' | 'done' | 'failed' | 'stopped';

export interface SessionBatchJob {
  id: string;
  path: string;
  name: string;
  stage: JobStage;
  done: number;
  total: number;
  error: string | null;
  result: BuildOutcome | null;
  tracks: number;
  leftOut: number;
  toCheck: number;
  unknown: number;
}

export const STAGE_LABELS: Record<JobStage, string> = {
  waiting: 'Waiting',
  scanning: 'Listening',
  cleaning: 'Cleaning',
  planning: 'Planning',
  building: 'Building',
  done: 'Built',
  failed: 'Failed',
  stopped: 'Stopped',
};

export const NO_AUDIO = 'No audio Vorn can use in this folder.';
export const SPACE_SHORT = 'Not enough free space where the session goes.';
export const EMPTY_LIST = 'Drop folders or zips here, or add them one by one.';
// A served page can't take a drop.
export const EMPTY_LIST_SERVED = 'Add folders or zips one by one.';
export const WAIT_FOR_SCAN = 'Wait for the folder being scanned to finish.';

// The path's last part, without a .zip or .dawproject ending in any case.
export function jobName(path: string): string {
  return lastPart(path).replace(/\.(zip|dawproject)$/i, '');
}

export function randomId(random: () => number = Math.random): string {
  let id = '';
  for (let i = 0; i < 8; i += 1) id += Math.floor(random() * 36).toString(36);
  return id;
}

export function newJob(path: string, id: string): SessionBatchJob {
  return { id, path, name: jobName(path), stage: 'waiting', done: 0, total: 0, error: null, result: null, tracks: 0, leftOut: 0, toCheck: 0, unknown: 0 };
}

// The jobs with the new paths added after them; a path already listed is skipped.
export function withPaths(jobs: readonly SessionBatchJob[], paths: readonly string[], makeId: () => string = randomId): SessionBatchJob[] {
  const out = [...jobs];
  for (const path of paths) {
    if (!out.some((job) => job.path === path)) out.push(newJob(path, makeId()));
  }
  return out;
}

// What the side bar's badge counts: jobs still to run.
export function waitingCount(jobs: readonly SessionBatchJob[]): number {
  return jobs.filter((job) => job.stage !== 'done' && job.stage !== 'failed' && job.stage !== 'stopped').length;
}

export function runButtonText(jobs: readonly SessionBatchJob[]): string {
  if (jobs.length > 0 && jobs.every((job) => job.stage === 'done')) return 'All built';
  const left = jobs.filter((job) => job.stage !== 'done').length;
  const started = jobs.some((job) => job.stage === 'done' || job.stage === 'failed');
  return started ? `Run the ${left} left` : `Run ${countText(jobs.length, 'folder')}`;
}

function worthALook(job: SessionBatchJob): boolean {
  return job.stage === 'done' && (job.toCheck > 0 || job.unknown > 0);
}

export function footText(jobs: readonly SessionBatchJob[]): string {
  const built = jobs.filter((job) => job.stage === 'done').length;
  const failed = jobs.filter((job) => job.stage === 'failed').length;
  const look = jobs.filter(worthALook).length;
  let text = `${built} of ${jobs.length} sessions built`;
  if (failed) text += ` · ${failed} failed`;
  if (look) text += ` · ${look} worth a look`;
  return text;
}

export function jobDetail(job: SessionBatchJob): string {
  switch (job.stage) {
    case 'failed':
      return job.error ?? 'Something went wrong.';
    case 'waiting':
      return job.path;
    case 'scanning':
      return job.total > 0 ? `${job.done} of ${job.total} files` : 'Finding files…';
    case 'building':
      return `${job.done} of ${job.total} files written`;
    default: {
      let text = countText(job.tracks, 'track');
      if (job.leftOut) text += ` · ${job.leftOut} left out`;
      if (job.toCheck) text += ` · ${countText(job.toCheck, 'choice')} kept for you to check`;
      if (job.unknown) text += ` · ${job.unknown} unnamed`;
      if (job.result?.verified) text += ` · ${job.result.verified} copies verified`;
      return text;
    }
  }
}

// The bar under a row while its scan or bounce runs with a known total; null for none.
export function jobShare(job: SessionBatchJob): number | null {
  if ((job.stage !== 'scanning' && job.stage !== 'building') || job.total <= 0) return null;
  return Math.min(1, job.done / job.total);
}

// ---- one job's run ---------------------------------------------------------------------------------------------

export interface JobContext {
  bridge: Bridge;
  terms: UserTerm[];
  // The settings' destination, or null to ask the program for its default.
  destination: string | null;
  profile: BuildProfile;
  stopped: () => boolean;
  update: (job: SessionBatchJob) => void;
  // How long the scan's messages may stay quiet after its answer before the job goes on without the rest.
  quietMs?: number;
}

class Stopped extends Error {}
// A job's own failure, whose message is the row's text.
class JobFailure extends Error {}

function awaitScanEnd(seen: Promise<void>, heard: () => number, quietMs: number): Promise<void> {
  return new Promise((resolve) => {
    let counted = heard();
    const quiet = () => {
      if (heard() === counted) return resolve();
      counted = heard();
      timer = setTimeout(quiet, quietMs);
    };
    let timer = setTimeout(quiet, quietMs);
    void seen.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

// What Clean and Arrange would make of the scanned folder with only their sure suggestions: the tracks, the files
// set aside, and the counts the row shows.
export function cleanedFolder(page: PageState): { lanes: ReturnType<typeof allLanes>; setAside: string[]; toCheck: number; unknown: number; video: string | null } {
  const files = filesOf(page);
  const lanes = allLanes(pageLanes(page, null));
  const setAside = [...setAsideIds(files, page.review, page.clean)];
  const video = chosenVideo(
    files.filter((file) => file.kind === 'video'),
    { kind: 'auto' },
  );
  return { lanes, setAside, toCheck: waitingGroups(page.review, page.clean).length, unknown: lanes.filter((lane) => lane.group === 'unknown').length, video };
}

// Runs one job to its end; every change of the job goes to `update`. Never rejects: a failure ends on the row.
export async function runJob(start: SessionBatchJob, context: JobContext): Promise<SessionBatchJob> {
  const { bridge } = context;
  let job: SessionBatchJob = { ...start, stage: 'scanning', done: 0, total: 0, error: null, result: null, tracks: 0, leftOut: 0, toCheck: 0, unknown: 0 };
  const set = (change: Partial<SessionBatchJob>) => {
    job = { ...job, ...change };
    context.update(job);
  };
  const check = () => {
    if (context.stopped()) throw new Stopped();
  };
  context.update(job);
  try {
    const source = await bridge.prepareSource(job.path);
    let page = reduce(initialState(), { type: 'scanStarted', source, keepAssets: false, stay: true });
    try {
      const stored = await bridge.loadProject(source.root);
      if (stored) page = reduce(page, { type: 'projectLoaded', decisions: stored.decisions ?? {}, clean: stored.clean ?? {} });
    } catch {
      // No stored choices: the folder is cleaned with the defaults alone.
    }

    let heard = 0;
    let ended: () => void = () => undefined;
    const seen = new Promise<void>((resolve) => (ended = resolve));
    const events: ScanEvent[] = [];
    const channel = new Channel<ScanEvent>((event) => {
      heard += 1;
      events.push(event);
      if (event.type === 'progress') set({ done: event.done, total: event.total });
      if (event.type === 'stage' && event.stage === 'done') ended();
    });
    const summary: ScanSummary = await bridge.scanFolder(source.root, context.terms, channel);
    await awaitScanEnd(seen, () => heard, context.quietMs ?? 2000);
    channel.close();
    if (summary.cancelled) throw new Stopped();
    page = reduce(page, { type: 'scanEvents', events });
    page = reduce(page, { type: 'scanFinished', summary });

    check();
    set({ stage: 'cleaning', done: 0, total: 0 });
    const review = await bridge.reviewSession(source.root);
    page = reduce(page, { type: 'reviewLoaded', review });
    page = reduce(page, { type: 'cleanChanged', clean: prunedClean(page.clean, review) });
    const cleaned = cleanedFolder(page);
    set({ tracks: cleaned.lanes.length, leftOut: cleaned.setAside.length, toCheck: cleaned.toCheck, unknown: cleaned.unknown });
    bridge.touchProject(source.root, filesOf(page).length, cleaned.lanes.length).catch(() => undefined);
    if (cleaned.lanes.length === 0) throw new JobFailure(NO_AUDIO);

    check();
    set({ stage: 'planning' });
    const destination = context.destination ?? (await bridge.defaultDestination(source.root, source.fromZip !== null));
    const request: BuildRequest | null = buildRequest({
      sessionName: '',
      folderName: jobName(source.fromZip ?? source.root),
      destination,
      settings: context.profile,
      lanes: cleaned.lanes,
      setAside: cleaned.setAside,
      video: cleaned.video,
      confirmed: { tempo: null, key: null, genre: null, mood: null },
      style: { names: {}, colours: {} },
      branding: null,
    });
    if (!request) throw new JobFailure(NO_AUDIO);
    const plan = await bridge.planBuild(source.root, request);
    if (plan.spaceShort) throw new JobFailure(SPACE_SHORT);

    check();
    set({ stage: 'building', done: 0, total: plan.items.length });
    const onBuild = new Channel<BuildEvent>((event) => {
      if (event.type === 'file') set({ done: event.done, total: event.total });
    });
    const result = await bridge.runBuild(source.root, request, onBuild);
    onBuild.close();
    set({ stage: 'done', result });
  } catch (failure) {
    if (failure instanceof Stopped || context.stopped()) set({ stage: 'stopped' });
    else set({ stage: 'failed', error: failure instanceof JobFailure ? failure.message : errorText(failure) });
  }
  return job;
}
