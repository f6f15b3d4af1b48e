// The object every screen is handed to talk to the program: one operation per command the page sends, the
// pickers that ask for a path first, and two flags. The real one goes through `invoke`; the demo one (demo.ts)
// answers with made-up records of the same shapes and writes nothing.

import { batchOperations, type BatchOperations } from './batch_api';
import { cutdownsOperations, type CutdownsOperations } from './cutdowns_api';
import { Channel, invokerOf, shellPresent, type NoArgs } from './bridge';
import { deliverOperations, type DeliverOperations } from './deliver_api';
import { deliveryOperations, type DeliveryOperations } from './delivery_api';
import { fixOperations, type FixOperations } from './fix_api';
import { givenOperations, type GivenOperations } from './given_api';
import { metadataOperations, type MetadataOperations } from './metadata_api';
import { settingsOperations, type SettingsOperations } from './settings_api';
import { toolOperations, type ToolOperations } from './tools_api';
import { samplesOperations, type SamplesOperations } from './samples_api';
import { askPaths, type PathRequest } from './paths';
import { DRAG_OUT_GUARD_MS, pageDragOutGuard, startDragOut, type DragEnd } from '../common/drag_out';
import type { Favourite, LibraryEntry } from '../common/favourites';
import type {
  CrashStatus,
  PlayerLayer,
  PlayerStarted,
  PlayerStatus,
  WaveformAnswer,
  Decisions,
  CleanChoices,
  PreparedSource,
  RecentRow,
  ScanEvent,
  ScanSummary,
  SessionMix,
  SessionReview,
  StoredProject,
  UpdateInfo,
  UpdateProgress,
  UserTerm,
} from '../records/types';

// The extensions the page treats as audio; they are also the "Audio" filter of every audio file picker.
export const AUDIO_EXTENSIONS = ['wav', 'wave', 'bwf', 'rf64', 'w64', 'aif', 'aiff', 'aifc', 'flac', 'mp3', 'm4a', 'aac', 'ogg'];
const MIDI_EXTENSIONS = ['mid', 'midi'];

export function extensionOf(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function isAudioPath(path: string): boolean {
  return AUDIO_EXTENSIONS.includes(extensionOf(path));
}

// Audio, or MIDI, which belongs to a set of stems too.
export function isStemPath(path: string): boolean {
  const extension = extensionOf(path);
  return AUDIO_EXTENSIONS.includes(extension) || MIDI_EXTENSIONS.includes(extension);
}

// The local offset from UTC in minutes, east positive, at the moment of the call: what commands that write dated
// text are sent as `offsetMins`.
export function offsetMins(now: Pick<Date, 'getTimezoneOffset'> = new Date()): number {
  const offset = now.getTimezoneOffset();
  return offset === 0 ? 0 : -offset;
}

const DAY_SECS = 86_400;
// 2000-01-01: older entries than these in a trail take the offset the clock had then.
const CLOCK_FROM_SECS = 946_684_800;

// The clock's offsets over the years, for text that dates instants months apart (an audit trail): [instant, offset
// from it on] pairs, earliest first, starting at `fromSecs`, then one for each change (summer time, twice a year in
// many places). Read day by day, and each change narrowed to its second.
export function clockChanges(toSecs: number, fromSecs = CLOCK_FROM_SECS, offsetAt = (secs: number) => offsetMins(new Date(secs * 1000))): [number, number][] {
  let offset = offsetAt(fromSecs);
  const changes: [number, number][] = [[fromSecs, offset]];
  for (let day = fromSecs + DAY_SECS; day - DAY_SECS < toSecs; day += DAY_SECS) {
    const next = offsetAt(day);
    if (next === offset) continue;
    // The change lies after day - DAY_SECS and no later than day.
    let before = day - DAY_SECS;
    let after = day;
    while (after - before > 1) {
      const middle = Math.floor((before + after) / 2);
      if (offsetAt(middle) === offset) before = middle;
      else after = middle;
    }
    offset = offsetAt(after);
    changes.push([after, offset]);
    // A day can hold two changes only on a clock no one keeps; the next day's is found from here.
    if (offset !== next) day = after;
  }
  return changes;
}

export { askPaths, savePathAsRead, setPathAsker, type PathAsker, type PathFilter, type PathRequest } from './paths';

export interface SavedProjectRequest {
  version: 1;
  root: string;
  decisions: Decisions;
  clean: CleanChoices;
}

export interface Bridge extends DeliverOperations, ToolOperations, DeliveryOperations, FixOperations, MetadataOperations, GivenOperations, BatchOperations, CutdownsOperations, SamplesOperations, SettingsOperations {
  readonly isDemo: boolean;
  readonly canDragOut: boolean;

  prepareSource(path: string): Promise<PreparedSource>;
  prepareFiles(paths: string[]): Promise<PreparedSource>;
  sampleProject(): Promise<string>;
  scanFolder(root: string, terms: UserTerm[], onEvent: Channel<ScanEvent>): Promise<ScanSummary>;
  cancelScan(): Promise<null>;
  reviewSession(root: string): Promise<SessionReview>;
  sessionMix(root: string): Promise<SessionMix | null>;
  loadProject(root: string): Promise<StoredProject | null>;
  saveProject(project: SavedProjectRequest): Promise<null>;
  touchProject(root: string, files: number, tracks: number): Promise<null>;
  listProjects(): Promise<RecentRow[]>;
  forgetProject(root: string): Promise<null>;
  openedFile(): Promise<string | null>;
  // On demand, a site that can't be reached fails the check instead of answering that nothing is newer.
  checkForUpdate(onDemand?: boolean): Promise<UpdateInfo>;
  // Null once installed; 'finishInInstaller' when the desktop's installer only shows the package, for the user to
  // finish the installation there.
  installUpdate(onEvent?: Channel<UpdateProgress>): Promise<null | 'finishInInstaller'>;
  updateCancel(): Promise<null>;
  crashStatus(): Promise<CrashStatus>;
  crashSend(note: string, screen: string, always: boolean): Promise<number>;
  crashDismiss(): Promise<null>;
  crashReportsSet(send: boolean): Promise<null>;
  reportProblem(details: string): Promise<null>;
  openUrl(url: string): Promise<null>;
  favouritesList(): Promise<Favourite[]>;
  favouriteSet(entry: LibraryEntry, on: boolean): Promise<Favourite[]>;

  // The program's player.
  playerSelect(device: string | null): Promise<unknown>;
  playerPlay(path: string, startSecs: number | null, repeat: boolean | null, trimDb: number | null): Promise<PlayerStarted>;
  playerStop(): Promise<unknown>;
  playerVolume(gain: number): Promise<unknown>;
  playerStatus(): Promise<PlayerStatus>;
  playerLayers(layers: PlayerLayer[], align: boolean, repeat: boolean | null): Promise<PlayerStarted>;
  playerLayerOn(index: number, on: boolean): Promise<unknown>;
  playerLayersSeek(secs: number): Promise<unknown>;
  playerPreload(paths: string[]): Promise<unknown>;
  // The outline of a granted audio file, `points` columns wide, and its length.
  audioWaveform(path: string, points: number): Promise<WaveformAnswer>;
  // Asks where to save a text the page made (a proposed file name first), then `export_text`: the path written, or
  // null when cancelled.
  exportText(proposedName: string, contents: string): Promise<string | null>;
  // A native drag of these files out of the window, started while the pointer is still pressed; nothing for an
  // empty list. Rejects with "Couldn't start the drag: <reason>".
  dragOut(paths: readonly string[]): Promise<void>;

  pickFolder(): Promise<string | null>;
  pickArchive(): Promise<string | null>;
  pickAudioFiles(title: string): Promise<string[]>;
}

// The commands of a folder's workflow, the projects, updates and crash reports, the favourites, the player, the
// text export and the drag out; each area's own commands are in its command module.
export interface AppCommands {
  prepare_source: { args: { path: string }; answer: PreparedSource };
  prepare_files: { args: { paths: string[] }; answer: PreparedSource };
  sample_project: { args: NoArgs; answer: string };
  scan_folder: { args: { root: string; terms: UserTerm[]; onEvent: Channel<ScanEvent> }; answer: ScanSummary };
  cancel_scan: { args: NoArgs; answer: null };
  review_session: { args: { root: string }; answer: SessionReview };
  session_mix: { args: { root: string }; answer: SessionMix | null };
  load_project: { args: { root: string }; answer: StoredProject | null };
  save_project: { args: { project: SavedProjectRequest }; answer: null };
  touch_project: { args: { root: string; files: number; tracks: number }; answer: null };
  list_projects: { args: NoArgs; answer: RecentRow[] };
  forget_project: { args: { root: string }; answer: null };
  opened_file: { args: NoArgs; answer: string | null };
  check_for_update: { args: { onDemand?: boolean }; answer: UpdateInfo };
  install_update: { args: { onEvent?: Channel<UpdateProgress> }; answer: null | 'finishInInstaller' };
  update_cancel: { args: NoArgs; answer: null };
  crash_status: { args: NoArgs; answer: CrashStatus };
  crash_send: { args: { note: string; screen: string; always: boolean }; answer: number };
  crash_dismiss: { args: NoArgs; answer: null };
  crash_reports_set: { args: { send: boolean }; answer: null };
  report_problem: { args: { details: string }; answer: null };
  open_url: { args: { url: string }; answer: null };
  favourites_list: { args: NoArgs; answer: Favourite[] };
  favourite_set: { args: { entry: LibraryEntry; on: boolean }; answer: Favourite[] };
  player_select: { args: { device: string | null }; answer: unknown };
  player_play: { args: { path: string; startSecs: number | null; repeat: boolean | null; trimDb: number | null }; answer: PlayerStarted };
  player_stop: { args: NoArgs; answer: unknown };
  player_volume: { args: { gain: number }; answer: unknown };
  player_status: { args: NoArgs; answer: PlayerStatus };
  player_layers: { args: { layers: PlayerLayer[]; align: boolean; repeat: boolean | null }; answer: PlayerStarted };
  player_layer_on: { args: { index: number; on: boolean }; answer: unknown };
  player_layers_seek: { args: { secs: number }; answer: unknown };
  player_preload: { args: { paths: string[] }; answer: unknown };
  audio_waveform: { args: { path: string; points: number }; answer: WaveformAnswer };
  export_text: { args: { path: string; contents: string }; answer: unknown };
  path_taken: { args: { path: string }; answer: boolean };
  start_drag: { args: { items: string[]; onEvent: Channel<DragEnd> }; answer: unknown };
}

const invoke = invokerOf<AppCommands>();

async function pickOne(request: PathRequest): Promise<string | null> {
  const paths = await askPaths(request);
  return paths?.[0] ?? null;
}

// Whether a save to this full path would replace something already there, for the page's save dialog to ask.
export function pathTaken(path: string): Promise<boolean> {
  return invoke('path_taken', { path });
}

export const FOLDER_PICKER: PathRequest = { title: 'Choose a folder of stems', choose: 'folder' };
export const ARCHIVE_PICKER: PathRequest = {
  title: 'Choose a zip or DAWproject',
  choose: 'file',
  filter: { name: 'Zip or DAWproject', extensions: ['zip', 'dawproject'] },
};

export function audioFilesPicker(title: string): PathRequest {
  return { title, choose: 'files', filter: { name: 'Audio', extensions: AUDIO_EXTENSIONS } };
}

// The save dialog of `exportText`: the proposed name's extension, in upper case, is its filter.
export function exportTextPicker(proposedName: string): PathRequest {
  const extension = extensionOf(proposedName);
  return { title: '', choose: 'save', proposed: proposedName, filter: { name: extension.toUpperCase(), extensions: [extension] } };
}

export const pickers = {
  pickFolder: () => pickOne(FOLDER_PICKER),
  pickArchive: () => pickOne(ARCHIVE_PICKER),
  pickAudioFiles: async (title: string) => (await askPaths(audioFilesPicker(title))) ?? [],
};

export function realBridge(): Bridge {
  return {
    isDemo: false,
    canDragOut: true,
    prepareSource: (path) => invoke('prepare_source', { path }),
    prepareFiles: (paths) => invoke('prepare_files', { paths }),
    sampleProject: () => invoke('sample_project'),
    scanFolder: (root, terms, onEvent) => invoke('scan_folder', { root, terms, onEvent }),
    cancelScan: () => invoke('cancel_scan'),
    reviewSession: (root) => invoke('review_session', { root }),
    sessionMix: (root) => invoke('session_mix', { root }),
    loadProject: (root) => invoke('load_project', { root }),
    saveProject: (project) => invoke('save_project', { project }),
    touchProject: (root, files, tracks) => invoke('touch_project', { root, files, tracks }),
    listProjects: () => invoke('list_projects'),
    forgetProject: (root) => invoke('forget_project', { root }),
    openedFile: () => invoke('opened_file'),
    checkForUpdate: (onDemand) => invoke('check_for_update', onDemand ? { onDemand } : {}),
    installUpdate: (onEvent) => invoke('install_update', onEvent ? { onEvent } : {}),
    updateCancel: () => invoke('update_cancel'),
    crashStatus: () => invoke('crash_status'),
    crashSend: (note, screen, always) => invoke('crash_send', { note, screen, always }),
    crashDismiss: () => invoke('crash_dismiss'),
    crashReportsSet: (send) => invoke('crash_reports_set', { send }),
    reportProblem: (details) => invoke('report_problem', { details }),
    openUrl: (url) => invoke('open_url', { url }),
    favouritesList: () => invoke('favourites_list'),
    favouriteSet: (entry, on) => invoke('favourite_set', { entry, on }),
    playerSelect: (device) => invoke('player_select', { device }),
    playerPlay: (path, startSecs, repeat, trimDb) => invoke('player_play', { path, startSecs, repeat, trimDb }),
    playerStop: () => invoke('player_stop'),
    playerVolume: (gain) => invoke('player_volume', { gain }),
    playerStatus: () => invoke('player_status'),
    playerLayers: (layers, align, repeat) => invoke('player_layers', { layers, align, repeat }),
    playerLayerOn: (index, on) => invoke('player_layer_on', { index, on }),
    playerLayersSeek: (secs) => invoke('player_layers_seek', { secs }),
    playerPreload: (paths) => invoke('player_preload', { paths }),
    audioWaveform: (path, points) => invoke('audio_waveform', { path, points }),
    exportText: async (proposedName, contents) => {
      const path = await pickOne(exportTextPicker(proposedName));
      if (path === null) return null;
      await invoke('export_text', { path, contents });
      return path;
    },
    dragOut: (paths) =>
      startDragOut(paths, pageDragOutGuard, (items, ended) => {
        const onEvent = new Channel<DragEnd>(
          () => {
            onEvent.close();
            ended();
          },
          { outlivesCall: true },
        );
        // The guard gives up after a minute on its own; so does the channel.
        setTimeout(() => onEvent.close(), DRAG_OUT_GUARD_MS);
        return invoke('start_drag', { items, onEvent });
      }),
    ...pickers,
    ...deliverOperations(),
    ...toolOperations(),
    ...deliveryOperations(),
    ...fixOperations(),
    ...metadataOperations(),
    ...cutdownsOperations(),
    ...givenOperations(),
    ...batchOperations(),
    ...samplesOperations(),
    ...settingsOperations(),
  };
}

// The page talks to the real program when a shell serves it: the desktop window, or serve mode (whose address
// carries the run's token). Anywhere else it can only show demo data.
export function programPresent(): boolean {
  return shellPresent();
}
