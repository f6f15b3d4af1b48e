// The bounce of the Deliver screen without its drawing: the DAW targets, the settings and saved profiles, the
// request sent to `plan_build` and `run_build`, the runs for several DAWs, the stale-answer guard of planning and
// the texts the screen shows for a plan and a result.

import { countText, durationText, estimateText, keyName, sampleRateText, sizeText, lastPart } from '../../common/format';
import type { SavedProfile } from '../../app/settings';
import type { Asset, Confidence, FileAction, GroupId, MusicalKey } from '../../records/types';
import type { Lane } from './arrange';
import { bpmText } from './check';

export type DawId = 'logic' | 'proTools' | 'ableton' | 'flStudio' | 'reaper' | 'bitwig' | 'studioOne' | 'cubase' | 'other';
export type SampleFormat = 'i16' | 'i24' | 'f32';
// The kind of session file a plan writes; a folder of stems for a DAW that gets no session file.
export type SessionKind = 'rpp' | 'dawProject' | 'fcpxml' | 'als' | 'aaf' | 'stemsFolder';

export interface TemplateKind {
  name: string;
  extensions: string[];
}

export interface DawTarget {
  id: DawId;
  name: string;
  gets: string;
  stemsFolder: boolean;
  // Who the AAF that always comes with this target is made for; null when none comes by itself.
  aafFor: string | null;
  template: TemplateKind | null;
  routes: string[];
}

const DAWPROJECT_TEMPLATE: TemplateKind = { name: 'DAWproject', extensions: ['dawproject'] };
export const VIDEO_AAF_FOR = 'video editors: Premiere Pro, DaVinci Resolve and Media Composer';

export const DAW_TARGETS: readonly DawTarget[] = [
  { id: 'logic', name: 'Logic Pro', gets: 'Session to import (XML + AAF)', stemsFolder: false, aafFor: 'Logic Pro', template: null, routes: ['Final Cut Pro XML'] },
  {
    id: 'proTools',
    name: 'Pro Tools',
    gets: 'Session to open (AAF)',
    stemsFolder: false,
    aafFor: null,
    template: { name: 'Pro Tools', extensions: ['ptx', 'ptxt'] },
    routes: ['AAF (File › Open Session)', 'Built in Pro Tools by Vorn', 'AAF (Import Session Data)'],
  },
  { id: 'ableton', name: 'Ableton Live', gets: 'Live Set (.als), Live 12', stemsFolder: false, aafFor: null, template: { name: 'Live 12', extensions: ['als'] }, routes: ['Ableton .als'] },
  { id: 'flStudio', name: 'FL Studio', gets: 'Numbered stems to drag in', stemsFolder: true, aafFor: null, template: null, routes: ['Stems folder'] },
  { id: 'reaper', name: 'REAPER', gets: 'Coloured session, ready to open', stemsFolder: false, aafFor: null, template: { name: 'REAPER', extensions: ['rpp', 'RPP'] }, routes: ['REAPER .rpp'] },
  { id: 'bitwig', name: 'Bitwig Studio', gets: 'Coloured session, ready to open', stemsFolder: false, aafFor: null, template: DAWPROJECT_TEMPLATE, routes: ['DAWproject'] },
  { id: 'studioOne', name: 'Studio One', gets: 'Coloured session + AAF', stemsFolder: false, aafFor: 'Studio One Pro', template: DAWPROJECT_TEMPLATE, routes: ['DAWproject'] },
  {
    id: 'cubase',
    name: 'Cubase / Nuendo',
    gets: 'Session (14+) + AAF (13 and older)',
    stemsFolder: false,
    aafFor: 'Cubase Pro 13 and older, and Nuendo',
    template: DAWPROJECT_TEMPLATE,
    routes: ['DAWproject'],
  },
  { id: 'other', name: 'Other', gets: 'Numbered stems', stemsFolder: true, aafFor: null, template: null, routes: ['Stems folder'] },
];

export function dawTarget(id: DawId): DawTarget {
  return DAW_TARGETS.find((target) => target.id === id) ?? (DAW_TARGETS[0] as DawTarget);
}

function isDawId(value: unknown): value is DawId {
  return DAW_TARGETS.some((target) => target.id === value);
}

// ---- settings ---------------------------------------------------------------------------------------------------------

export interface BuildProfile {
  daw: DawId;
  sampleRate: number | null;
  format: SampleFormat;
  numberFiles: boolean;
  aaf?: boolean;
  template?: string | null;
}

export function defaultBuildProfile(): BuildProfile {
  return { daw: 'logic', sampleRate: null, format: 'i24', numberFiles: true };
}

// Stored settings read leniently: each part that doesn't read takes its default.
export function readBuildProfile(value: unknown): BuildProfile {
  const fallback = defaultBuildProfile();
  if (typeof value !== 'object' || value === null) return fallback;
  const v = value as Record<string, unknown>;
  const profile: BuildProfile = {
    daw: isDawId(v.daw) ? v.daw : fallback.daw,
    sampleRate: typeof v.sampleRate === 'number' && v.sampleRate > 0 ? v.sampleRate : null,
    format: v.format === 'i16' || v.format === 'i24' || v.format === 'f32' ? v.format : fallback.format,
    numberFiles: typeof v.numberFiles === 'boolean' ? v.numberFiles : fallback.numberFiles,
  };
  if (typeof v.aaf === 'boolean') profile.aaf = v.aaf;
  if (typeof v.template === 'string' && v.template !== '') profile.template = v.template;
  return profile;
}

export function sameSettings(a: BuildProfile, b: BuildProfile): boolean {
  return (
    a.daw === b.daw &&
    a.sampleRate === b.sampleRate &&
    a.format === b.format &&
    a.numberFiles === b.numberFiles &&
    (a.aaf === true) === (b.aaf === true) &&
    (a.template ?? null) === (b.template ?? null)
  );
}

// The saved profile the settings are, or null for custom settings.
export function matchingProfile(profiles: readonly SavedProfile[], settings: BuildProfile): SavedProfile | null {
  return profiles.find((saved) => sameSettings(readBuildProfile(saved.profile), settings)) ?? null;
}

const FORMAT_SHORT: Record<SampleFormat, string> = { i16: '16', i24: '24', f32: '32f' };
export const FORMAT_NAMES: Record<SampleFormat, string> = { i16: '16-bit', i24: '24-bit', f32: '32-bit float' };

export function proposedProfileName(settings: BuildProfile): string {
  return `${dawTarget(settings.daw).name} ${FORMAT_SHORT[settings.format]}`;
}

// ---- the request ------------------------------------------------------------------------------------------------------

export interface BuildTrack {
  assetId: string;
  name: string;
  group: GroupId;
  pairWith?: string;
}

export interface BuildRequest {
  projectName: string;
  destination: string;
  profile: BuildProfile;
  tracks: BuildTrack[];
  setAside: string[];
  video: string | null;
  tempo: number | null;
  key: MusicalKey | null;
  genre: string | null;
  mood: string | null;
  style?: { names: Record<string, string>; colours: Record<string, string> };
  branding?: Record<string, unknown>;
}

export interface RequestInputs {
  sessionName: string;
  folderName: string;
  destination: string | null;
  settings: BuildProfile;
  lanes: readonly Lane[];
  setAside: readonly string[];
  video: string | null;
  confirmed: { tempo: number | null; key: MusicalKey | null; genre: string | null; mood: string | null };
  style: GroupStyle;
  branding: Record<string, unknown> | null;
}

function brandingHasContent(branding: Record<string, unknown> | null): branding is Record<string, unknown> {
  if (!branding) return false;
  return Object.values(branding).some((value) => (typeof value === 'string' ? value.trim() !== '' : value !== null && value !== undefined && value !== false && value !== true));
}

// The lanes as the tracks of a delivery, in order; a joined pair names its right-hand file.
export function tracksOf(lanes: readonly Lane[]): BuildTrack[] {
  return lanes.map((lane) => ({ assetId: lane.id, name: lane.name, group: lane.group, ...(lane.partner ? { pairWith: lane.partner.id } : {}) }));
}

// No request while no destination is known or there are no tracks.
export function buildRequest(inputs: RequestInputs): BuildRequest | null {
  if (!inputs.destination || inputs.lanes.length === 0) return null;
  const trimmed = inputs.sessionName.trim();
  const request: BuildRequest = {
    projectName: trimmed === '' ? inputs.folderName : trimmed,
    destination: inputs.destination,
    profile: inputs.settings,
    tracks: tracksOf(inputs.lanes),
    setAside: [...inputs.setAside],
    video: inputs.video,
    tempo: inputs.confirmed.tempo,
    key: inputs.confirmed.key,
    genre: inputs.confirmed.genre,
    mood: inputs.confirmed.mood,
  };
  if (Object.keys(inputs.style.names).length > 0 || Object.keys(inputs.style.colours).length > 0) request.style = inputs.style;
  if (brandingHasContent(inputs.branding)) request.branding = inputs.branding;
  return request;
}

export interface DawRun {
  daw: DawId;
  request: BuildRequest;
}

// The chosen DAW first, then the ticked others in the order they were ticked. With several, each session is named
// for its DAW and only the chosen DAW keeps the template.
export function dawRuns(request: BuildRequest, also: readonly DawId[]): DawRun[] {
  const chosen = request.profile.daw;
  const others = also.filter((daw, index) => daw !== chosen && also.indexOf(daw) === index);
  if (others.length === 0) return [{ daw: chosen, request }];
  return [chosen, ...others].map((daw, index) => ({
    daw,
    request: {
      ...request,
      projectName: `${request.projectName} - ${dawTarget(daw).name}`,
      profile: { ...request.profile, daw, template: index === 0 ? (request.profile.template ?? null) : null },
    },
  }));
}

// Undo after several DAWs: the others' folders first, then the first one.
export function undoOrder(outDirs: readonly string[]): string[] {
  return outDirs.length <= 1 ? [...outDirs] : [...outDirs.slice(1), outDirs[0] as string];
}

// ---- planning: an old answer never replaces a newer one ------------------------------------------------------------

export interface AskCounter {
  sent: number;
}

export function nextAsk(counter: AskCounter): { counter: AskCounter; ticket: number } {
  const ticket = counter.sent + 1;
  return { counter: { sent: ticket }, ticket };
}

// Only the answer to the latest question is shown; anything older arrived too late.
export function answerIsCurrent(counter: AskCounter, ticket: number): boolean {
  return ticket === counter.sent;
}

// ---- the picture ---------------------------------------------------------------------------------------------------

export type VideoChoice = { kind: 'auto' } | { kind: 'none' } | { kind: 'file'; id: string };

// Until the user chooses, the newest video (latest modification time) goes in.
export function chosenVideo(videos: readonly Asset[], choice: VideoChoice): string | null {
  if (choice.kind === 'none') return null;
  if (choice.kind === 'file') return videos.some((video) => video.id === choice.id) ? choice.id : null;
  let newest: Asset | null = null;
  for (const video of videos) {
    if (newest === null || (video.modifiedUnix ?? -Infinity) > (newest.modifiedUnix ?? -Infinity)) newest = video;
  }
  return newest?.id ?? null;
}

// ---- what the plan and the result say ----------------------------------------------------------------------------

export interface PlanItem {
  assetId: string;
  name: string;
  group: GroupId;
  file: string;
  sourceRel: string;
  lengthSecs: number;
  action: FileAction;
  channels: number;
  sourceRate: number;
  frames: number; // at the plan's rate
  positionSecs: number;
  bytes: number; // estimated
  hash: string | null;
  joined: boolean; // a left and a right mono file become this stereo file
  verified: boolean;
}

export interface PlanMidi {
  assetId: string;
  name: string;
  group: GroupId;
  file: string;
  sourceRel: string;
  noteCount: number;
  bytes: number;
  lengthBeats: number;
  tempoBpm: number | null;
}

// The picture the build copies beside the session.
export interface BuildVideo {
  assetId: string;
  sourceRel: string;
  file: string;
  bytes: number;
  durationSecs: number | null;
  hasAudio: boolean;
}

// The user's DAW template the session is filled into, and where each group goes in it: into the named track, or
// (`to` null) a new folder.
export interface PlannedTemplate {
  path: string;
  name: string;
  routes: TemplateRoute[];
}

export interface TemplateRoute {
  group: GroupId;
  to: string | null;
  folder: boolean;
}

// Group names and colours ("#RRGGBB") by group.
export interface GroupStyle {
  names: Record<string, string>;
  colours: Record<string, string>;
}

export interface BuildPlan {
  folderName: string;
  outDir: string;
  daw: DawId;
  session: SessionKind;
  sampleRate: number;
  format: SampleFormat;
  items: PlanItem[];
  midi: PlanMidi[];
  copies: number;
  conversions: number;
  totalBytes: number;
  video: BuildVideo | null;
  sessionFile: string | null;
  aafFile: string | null;
  notes: string[];
  spaceShort: boolean;
  template: PlannedTemplate | null;
  tempo: number | null;
  tempoConfirmed: boolean;
  key: MusicalKey | null;
  keyConfirmed: boolean;
  genre: string | null;
  mood: string | null;
  // The session whose mix settings the build takes over, named as its notes name it.
  mixSource: string | null;
  // The group names and colours that differ from the built-in ones.
  style: GroupStyle;
}

export interface BuildOutcome {
  outDir: string;
  files: number;
  bytes: number;
  verified: number;
  sessionPath: string | null;
  reportPath: string;
  reportPdfPath: string;
}

export function previewLine(plan: BuildPlan): string {
  let text = countText(plan.items.length, 'track');
  if (plan.midi.length > 0) text += ` · ${countText(plan.midi.length, 'MIDI file')}`;
  text += ` · ${plan.copies} copied exactly · ${plan.conversions} converted · ${sizeText(plan.totalBytes)}`;
  if (plan.video) text += ' · picture';
  if (plan.sessionFile) text += ` · ${plan.sessionFile}`;
  if (plan.aafFile) text += ` + ${plan.aafFile}`;
  return text;
}

// How sure the review is of the tempo and key it estimated; null where it has no estimate (read as a guess).
export interface FactConfidence {
  tempo: Confidence | null;
  key: Confidence | null;
}

export function factsLine(plan: Pick<BuildPlan, 'tempo' | 'tempoConfirmed' | 'key' | 'keyConfirmed'>, sureness: FactConfidence = { tempo: null, key: null }): string {
  const shown = (value: string, confirmed: boolean, confidence: Confidence | null) =>
    confirmed ? `${value} (you confirmed it)` : estimateText(value, confidence ?? 'low');
  const tempo = plan.tempo !== null ? shown(bpmText(plan.tempo), plan.tempoConfirmed, sureness.tempo) : 'Tempo not found';
  const key = plan.key !== null ? shown(keyName(plan.key), plan.keyConfirmed, sureness.key) : 'key not found';
  const end = plan.tempoConfirmed && plan.keyConfirmed ? '.' : '. Confirm them on Check to be sure.';
  return `${tempo} · ${key}${end}`;
}

export function itemChange(item: PlanItem): string {
  return item.action.type === 'copy' ? 'Copied exactly' : item.action.changes;
}

export function itemLength(item: PlanItem): string {
  return durationText(item.lengthSecs);
}

export function aafLine(daw: DawId): string | null {
  const target = dawTarget(daw);
  if (daw === 'proTools') return 'Pro Tools gets an AAF as its session: tracks named, in order and in place.';
  if (target.aafFor) return `An AAF comes too, made for ${target.aafFor}: tracks named, in order and in place, stereo as ${target.name} reads it.`;
  return null;
}

export function templateOffer(daw: DawId): string {
  const target = dawTarget(daw);
  if (target.template) {
    return `Put the tracks into your own ${target.template.name} template, keeping its buses, sends, routing and colours. Each part goes into the template’s folder or bus for it.`;
  }
  const all = 'Templates work for Pro Tools, REAPER, Ableton Live, Bitwig, Studio One and Cubase. ';
  return daw === 'logic' ? `${all}Logic's session format is closed, so Vorn can't add to a Logic template.` : all.trimEnd();
}

// A long path as its last 50 characters after "…".
export function shortPath(path: string | null): string {
  if (!path) return '…';
  return path.length > 52 ? `…${path.slice(-50)}` : path;
}

export function keepRateText(rate: number | null): string {
  return rate === null ? "Keep most files' rate" : `Keep ${sampleRateText(rate)}`;
}

export type BouncePhase =
  | { kind: 'form'; undone: 'kept' | 'clean' | null }
  | { kind: 'bouncing'; daw: DawId | null; done: number; total: number; file: string | null; finishing: boolean }
  | { kind: 'done'; results: { daw: DawId; outcome: BuildOutcome }[]; note?: string };

// How the runs of a bounce went: the sessions made in order, and the DAWs a Stop left unbuilt.
export interface BouncedInTurn<R> {
  results: { daw: DawId; outcome: R }[];
  // True when a run failed (or was stopped) and answered nothing.
  failed: boolean;
  // Set when a Stop came too late for the run under way, which made its session: the DAWs not started after it.
  stoppedLate: DawId[] | null;
}

// The runs one after another. A Stop that reaches a run after its last check lets it finish; the next DAW's run
// isn't started then.
export async function bounceInTurn<R>(
  runs: readonly DawRun[],
  bounceOne: (run: DawRun, made: readonly { daw: DawId; outcome: R }[]) => Promise<R | undefined>,
  stopAsked: () => boolean,
): Promise<BouncedInTurn<R>> {
  const results: { daw: DawId; outcome: R }[] = [];
  for (const [index, run] of runs.entries()) {
    const outcome = await bounceOne(run, results);
    if (outcome === undefined) return { results, failed: true, stoppedLate: null };
    results.push({ daw: run.daw, outcome });
    if (stopAsked()) return { results, failed: false, stoppedLate: runs.slice(index + 1).map((next) => next.daw) };
  }
  return { results, failed: false, stoppedLate: null };
}

export function stoppedLateText(made: readonly DawId[], left: readonly DawId[]): string {
  const names = (daws: readonly DawId[]) => daws.map((daw) => dawTarget(daw).name).join(', ');
  const madeText = made.length === 1 && left.length === 0 ? 'the session was made' : `${countText(made.length, 'session')} made (${names(made)})`;
  const leftText = left.length === 0 ? '' : ` and ${names(left)} ${left.length === 1 ? 'wasn’t' : 'weren’t'} started`;
  return `Stopped too late: ${madeText}${leftText}. Undo bounce removes what was made.`;
}

export function bouncingText(phase: Extract<BouncePhase, { kind: 'bouncing' }>, picture: boolean): string {
  const prefix = phase.daw ? `${dawTarget(phase.daw).name}: ` : '';
  if (phase.finishing) return `${prefix}${picture ? 'Copying the picture and writing the session…' : 'Writing the session file and report…'}`;
  if (phase.file === null) return `${prefix}Starting…`;
  return `${prefix}Written ${phase.done} of ${phase.total}: ${phase.file}`;
}

export function bounceShare(phase: Extract<BouncePhase, { kind: 'bouncing' }>): number {
  if (phase.finishing) return 100;
  const share = phase.total > 0 ? Math.round((phase.done / phase.total) * 100) : 0;
  return Math.max(4, share);
}

export function bounceButtonText(others: number, bouncing: boolean): string {
  if (bouncing) return 'Bouncing…';
  return others > 0 ? `Bounce ${others + 1} sessions` : 'Bounce session';
}

export function resultHeadline(results: readonly { outcome: BuildOutcome }[]): { title: string; line: string } {
  const first = results[0]?.outcome;
  const title = results.length > 1 ? `${results.length} sessions ready` : 'Session ready';
  if (!first) return { title, line: '' };
  let line = `${countText(first.files, 'track')}, ${sizeText(first.bytes)}, in a new folder. `;
  if (first.verified >= first.files) line += 'Every file was checked after writing. ';
  return { title, line: `${line}Nothing in your original folder was changed.` };
}

export function nextStepText(daw: DawId, hasSession: boolean): string {
  const target = dawTarget(daw);
  if (target.stemsFolder) return `The report explains how to bring the numbered stems into ${daw === 'other' ? 'your DAW' : target.name} in two steps.`;
  if (daw === 'proTools') {
    return "In Pro Tools, choose File › Open Session and pick the .aaf file. The report has the steps, and a fallback if your Pro Tools version doesn't take it.";
  }
  if (daw === 'cubase') {
    return 'In Cubase or Nuendo 14+, choose File › Import › DAWproject and pick the session file: tracks arrive named, coloured and in folders. The report has steps for older versions.';
  }
  if (daw === 'logic') return 'In Logic Pro, choose File › Import › Final Cut Pro XML and pick the .fcpxml file. The report has the steps and every check.';
  return `Open ${hasSession ? 'the session file' : 'the folder'} in ${target.name}. The report lists every track and check.`;
}

export function undoneText(kept: boolean): string {
  return kept ? 'Bounce removed. Files you added to that folder were left alone.' : 'Bounce removed. Nothing else was touched.';
}

// How a session was opened, for the "Did it open correctly?" report.
export function openedRoutes(daw: DawId, aafCame: boolean): string[] {
  const routes = [...dawTarget(daw).routes];
  if (aafCame && !routes.some((route) => route.startsWith('AAF'))) routes.push('AAF');
  routes.push('Dragged out of Vorn');
  return routes;
}

// The zip's file name from its path.
export function zipName(path: string): string {
  return lastPart(path);
}
