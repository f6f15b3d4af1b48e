// The page's model: the workflow state with its actions, and the operations that talk to the program for it —
// opening and scanning a source, what runs after a scan, keeping the user's choices (saved and undoable),
// navigation, and the frame's own background calls. Screens read `snapshot` and call these operations; they
// never change the state by other means.

import { isAudioPath, type Bridge } from '../bridge/api';
import { Channel, STOPPED_TEXT, errorText } from '../bridge/bridge';
import { KEYS, loadSettings, readFlag, saveSettings, type KeyValueStore, type Settings } from './settings';
import type {
  Asset,
  CleanChoices,
  CrashStatus,
  Decisions,
  PreparedSource,
  ScanEvent,
  ScanSummary,
  SessionMix,
  UpdateInfo,
  UpdateProgress,
} from '../records/types';
import { SessionBatch } from '../features/tools/session_batch_runner';
import { Coalescer, Debounce, browserTimers, type Timers } from './coalesce';
import type { ConvertPreset } from '../features/tools/convert';
import type { Favourite, LibraryEntry } from '../common/favourites';
import { derived, emptyReview, folderName, prunedClean } from './derive';
import { lastPart } from '../common/format';
import { pageDragOutGuard } from '../common/drag_out';
import { Store } from '../common/store';
import { DROP_NEEDS_WINDOW, routeDrop } from './drop';
import { emptyHistory, recordChange, redo, undo, type History } from './history';
import { newScreenKeep, type ScreenKeep } from './screen_keep';
import { WatchController } from '../features/delivery/watch';
import { initialState, isWorkflowScreen, reduce, unheardFiles, type Action, type PageState, type ScreenId } from './state';

export const SCAN_COALESCE_MS = 100;
export const SAVE_DELAY_MS = 400;
// When messages travel on another connection than the answer (serve mode), the answer can overtake the scan's last
// messages. The scan then ends at its end-of-scan message, or, should that never come, once its messages have
// been quiet this long.
export const QUIET_END_MS = 10000;
const KEPT_ERRORS = 8;
export const SETTINGS_NOT_KEPT =
  'Vorn couldn’t keep your settings for the next start: its store on this computer is full. They stay until Vorn closes; a smaller logo or fewer saved profiles make room.';

export type DeliverMode = 'bounce' | 'stems';

// What is being opened while the program prepares it: its name, and whether it is an archive being unpacked.
export interface Opening {
  name: string;
  archive: boolean;
}

export function openingOf(target: string | readonly string[]): Opening {
  if (typeof target === 'string') return { name: lastPart(target), archive: /\.(zip|dawproject)$/i.test(target) };
  const only = target.length === 1 ? target[0] : undefined;
  return { name: only !== undefined ? lastPart(only) : `${target.length} files`, archive: false };
}

export interface Frame {
  preparing: boolean;
  opening: Opening | null;  // set while `preparing`
  demo: boolean;
  dragOver: boolean;
  openedFile: string | null;
  lastWorkflow: ScreenId;
  settingsReturn: ScreenId;
  sendStemsWaiting: boolean;
  deliverMode: DeliverMode;
  sessionMix: SessionMix | null;
  recentErrors: readonly string[];
  update: UpdateInfo | null;
  updateLater: boolean;
  updating: boolean;
  crash: CrashStatus | null;
  crashBusy: boolean;
  canUndo: boolean;
  canRedo: boolean;
  // The folder whose track details another screen asked the Metadata screen to review.
  reviewFolder: string | null;
  // A bounce of the Deliver screen runs.
  bouncing: boolean;
  // What another screen asked Convert to start from (the files and rate Check flagged).
  convertPreset: ConvertPreset | null;
  // The user's favourite sounds as the program last answered them, newest first.
  favourites: readonly Favourite[];
  // A folder dropped on the Samples screen, for it to scan.
  samplesDrop: string | null;
  // What the program answered the last problem report that couldn't reach the mail app: reporting that sentence
  // would only ask the same mail app again.
  reportRefused: string | null;
}

// What an open replaces, kept until its scan has read a file.
interface BeforeOpen {
  page: PageState;
  history: History;
  sessionMix: SessionMix | null;
  choicesChanged: boolean;
}

export interface Snapshot {
  page: PageState;
  frame: Frame;
  settings: Settings;
}

function initialFrame(demo: boolean): Frame {
  return {
    preparing: false,
    opening: null,
    demo,
    dragOver: false,
    openedFile: null,
    lastWorkflow: 'scan',
    settingsReturn: 'home',
    sendStemsWaiting: false,
    deliverMode: 'bounce',
    sessionMix: null,
    recentErrors: [],
    update: null,
    updateLater: false,
    updating: false,
    crash: null,
    crashBusy: false,
    canUndo: false,
    canRedo: false,
    reviewFolder: null,
    bouncing: false,
    convertPreset: null,
    favourites: [],
    samplesDrop: null,
    reportRefused: null,
  };
}

export interface ModelOptions {
  bridge: Bridge;
  demoBridge?: () => Bridge;
  store: KeyValueStore;
  timers?: Timers;
  stopPlayers?: () => void;
}

export class PageModel {
  // What screens draw from: read it whole with `snapshot`, or a part of it with `useStore(model.store, part)`.
  readonly store: Store<Snapshot>;
  readonly #realBridge: Bridge;
  readonly #demoBridge: (() => Bridge) | undefined;
  #bridge: Bridge;
  readonly #store: KeyValueStore;
  readonly #timers: Timers;
  readonly #stopPlayers: () => void;
  #updateStopped = false;
  readonly #save: Debounce;
  #history: History = emptyHistory();
  #choicesChanged = false;
  #settingsUnkept = false;
  #scanGeneration = 0;
  // The bridge the running scan went to, so a reset can stop it there: the demo's scans aren't the program's.
  #scanBridge: Bridge | null = null;
  // The session batch, kept while the page lives so that it runs on across screens.
  readonly batch: SessionBatch;
  // The watch folder, looked at every 30 s whichever screen is open.
  readonly watch: WatchController;
  // The work the Delivery and Metadata screens hold for the session; the demo has its own, dropped when it ends.
  readonly #ownKeep: ScreenKeep = newScreenKeep();
  #keep: ScreenKeep = this.#ownKeep;

  constructor(options: ModelOptions) {
    this.#realBridge = options.bridge;
    this.#bridge = options.bridge;
    this.#demoBridge = options.demoBridge;
    this.#store = options.store;
    this.#timers = options.timers ?? browserTimers;
    this.#stopPlayers = options.stopPlayers ?? (() => undefined);
    this.#save = new Debounce(SAVE_DELAY_MS, this.#timers);
    this.store = new Store<Snapshot>({ page: initialState(), frame: initialFrame(options.bridge.isDemo), settings: loadSettings(this.#store) });
    this.batch = new SessionBatch({
      bridge: () => this.#bridge,
      terms: () => this.snapshot.settings.terms,
      destination: () => this.snapshot.settings.destination,
      showError: (message) => this.dispatch({ type: 'error', message }),
    });
    this.watch = new WatchController(() => this.#bridge);
  }

  get snapshot(): Snapshot {
    return this.store.get();
  }

  get bridge(): Bridge {
    return this.#bridge;
  }

  get keep(): ScreenKeep {
    return this.#keep;
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  #publish(next: Snapshot): void {
    this.store.set(next);
  }

  #setFrame(change: Partial<Frame>): void {
    this.#publish({ ...this.snapshot, frame: { ...this.snapshot.frame, ...change } });
  }

  dispatch(action: Action): void {
    const before = this.snapshot.page;
    const page = reduce(before, action);
    if (page === before) return;
    let frame = this.snapshot.frame;
    if (page.error !== null && page.error !== before.error) frame = { ...frame, recentErrors: keepError(frame.recentErrors, page.error) };
    if (page.screen !== before.screen && isWorkflowScreen(page.screen)) frame = { ...frame, lastWorkflow: page.screen };
    if (before.screen === 'metadata' && page.screen !== 'metadata' && frame.reviewFolder !== null) frame = { ...frame, reviewFolder: null };
    this.#publish({ ...this.snapshot, page, frame });
  }

  // ---- settings ------------------------------------------------------------------------------------------------

  // The change is made to the settings as they are stored now, not as this page read them: another page open on
  // the program (a second tab in serve mode) may have saved its own change since, which a save of this page's copy
  // would write over. While saves fail, this page's copy is the only one that holds its changes.
  updateSettings(change: (settings: Settings) => Settings): void {
    const settings = change(this.#settingsUnkept ? this.snapshot.settings : loadSettings(this.#store));
    const kept = saveSettings(this.#store, settings);
    this.#publish({ ...this.snapshot, settings });
    // Said once until a save goes through again, so that typing into a field doesn't repeat it at every key.
    if (!kept && !this.#settingsUnkept) this.dispatch({ type: 'notice', message: SETTINGS_NOT_KEPT });
    this.#settingsUnkept = !kept;
  }

  // Another page saved the settings: this one shows them too.
  settingsSavedElsewhere(): void {
    if (!this.#settingsUnkept) this.#publish({ ...this.snapshot, settings: loadSettings(this.#store) });
  }

  // Values kept per folder in the page's store (name prefixes, confirmed tempo and key): read, or written with a
  // redraw so every screen sees the change.
  readStored<T>(read: (store: KeyValueStore) => T): T {
    return read(this.#store);
  }

  writeStored(write: (store: KeyValueStore) => void): void {
    write(this.#store);
    this.#publish({ ...this.snapshot });
  }

  // ---- opening and scanning --------------------------------------------------------------------------------

  // True when the source was prepared and its scan ran; false when it was ignored or couldn't be prepared.
  async openSource(target: string | readonly string[], options: { stay?: boolean } = {}): Promise<boolean> {
    const { page, frame } = this.snapshot;
    if (frame.preparing || page.scanning) {
      const busyWith = frame.opening ? `still opening ${frame.opening.name}` : `still reading ${folderName(page.source)}`;
      this.dispatch({ type: 'notice', message: `Vorn is ${busyWith}; try again when it’s done.` });
      return false;
    }
    this.#setFrame({ preparing: true, opening: openingOf(target) });
    this.#stopPlayers();
    const bridge = this.#bridge;
    let source: PreparedSource;
    try {
      source = typeof target === 'string' ? await bridge.prepareSource(target) : await bridge.prepareFiles([...target]);
    } catch (error) {
      this.#setFrame({ preparing: false, opening: null });
      this.dispatch({ type: 'error', message: errorText(error) });
      return false;
    }
    const sameRoot = this.snapshot.page.source?.root === source.root;
    const before: BeforeOpen = {
      page: this.snapshot.page,
      history: this.#history,
      sessionMix: this.snapshot.frame.sessionMix,
      choicesChanged: this.#choicesChanged,
    };
    this.#choicesChanged = false;
    this.#save.cancel();
    if (!sameRoot) this.#setHistory(emptyHistory());
    this.dispatch({ type: 'scanStarted', source, keepAssets: sameRoot, stay: options.stay === true });
    if (!sameRoot) {
      this.#setFrame({ sessionMix: null });
      try {
        const stored = await bridge.loadProject(source.root);
        if (stored && this.#isOpen(source.root)) {
          this.dispatch({ type: 'projectLoaded', decisions: stored.decisions ?? {}, clean: stored.clean ?? {} });
        }
      } catch {
        // A folder whose choices can't be read opens with none.
      }
    }
    const skippedNotice = skippedText(source.skipped, typeof target !== 'string');
    if (skippedNotice) this.dispatch({ type: 'notice', message: skippedNotice });
    this.#setFrame({ preparing: false, opening: null });
    await this.#runScan(source.root, before);
    return true;
  }

  // Opens whatever was chosen in a picker; a cancelled picker sends nothing.
  async pickAndOpen(pick: () => Promise<string | string[] | null>, options: { stay?: boolean } = {}): Promise<boolean> {
    let chosen: string | string[] | null;
    try {
      chosen = await pick();
    } catch (error) {
      this.dispatch({ type: 'error', message: errorText(error) });
      return false;
    }
    if (chosen === null || (Array.isArray(chosen) && chosen.length === 0)) return false;
    return this.openSource(chosen, options);
  }

  async #runScan(root: string, before: BeforeOpen): Promise<void> {
    const generation = ++this.#scanGeneration;
    let open = true;
    let heard = 0;
    let ended: (() => void) | null = null;
    const endSeen = new Promise<void>((resolve) => {
      ended = resolve;
    });
    const coalescer = new Coalescer<ScanEvent>(SCAN_COALESCE_MS, (events) => this.dispatch({ type: 'scanEvents', events }), this.#timers);
    const channel = new Channel<ScanEvent>((event) => {
      if (!open) return;
      heard += 1;
      coalescer.push(event);
      if (event.type === 'stage' && event.stage === 'done') ended?.();
    });
    let summary: ScanSummary;
    const bridge = this.#bridge;
    this.#scanBridge = bridge;
    try {
      summary = await bridge.scanFolder(root, this.snapshot.settings.terms, channel);
    } catch (error) {
      open = false;
      coalescer.flush();
      if (generation === this.#scanGeneration) this.#dropSendStems();
      if (generation === this.#scanGeneration && this.snapshot.page.seen.size === 0) {
        this.#undoOpen(before, errorText(error));
        return;
      }
      this.dispatch({ type: 'scanFailed', message: errorText(error) });
      return;
    } finally {
      if (generation === this.#scanGeneration) this.#scanBridge = null;
    }
    await this.#endOfMessages(endSeen, () => heard);
    open = false;
    coalescer.flush();
    if (generation !== this.#scanGeneration) return;
    this.dispatch({ type: 'scanFinished', summary });
    if (summary.cancelled) this.#dropSendStems();
    else await this.#afterScan(root, summary);
  }

  // A Send stems job waits for the scan of the folder it picked: a scan that failed or was stopped ends it, or it
  // would take over whatever folder is scanned next.
  #dropSendStems(): void {
    if (this.snapshot.frame.sendStemsWaiting) this.#setFrame({ sendStemsWaiting: false });
  }

  // A scan that failed before reading a file leaves nothing of the new source to show: what was open before comes
  // back with its choices, its undo steps and a save it still owed. A rescan of the same folder keeps the choices
  // made while it ran.
  #undoOpen(before: BeforeOpen, message: string): void {
    const now = this.snapshot.page;
    const sameRoot = before.page.source?.root === now.source?.root;
    if (!sameRoot) {
      this.#setHistory(before.history);
      this.#setFrame({ sessionMix: before.sessionMix });
    }
    const page = sameRoot ? { ...before.page, decisions: now.decisions, clean: now.clean, selectedId: now.selectedId } : before.page;
    this.dispatch({ type: 'openUndone', before: page, message });
    this.#choicesChanged = before.choicesChanged || (sameRoot && this.#choicesChanged);
    this.#scheduleSave();
  }

  #endOfMessages(ended: Promise<void>, heard: () => number): Promise<void> {
    return new Promise<void>((resolve) => {
      let counted = heard();
      let handle: unknown = null;
      const quietYet = () => {
        if (heard() === counted) {
          resolve();
          return;
        }
        counted = heard();
        handle = this.#timers.set(quietYet, QUIET_END_MS);
      };
      handle = this.#timers.set(quietYet, QUIET_END_MS);
      void ended.then(() => {
        this.#timers.clear(handle);
        resolve();
      });
    });
  }

  #isOpen(root: string): boolean {
    return this.snapshot.page.source?.root === root;
  }

  async #afterScan(root: string, summary: ScanSummary): Promise<void> {
    const bridge = this.#bridge;
    const page = this.snapshot.page;
    const decisions = page.decisions;
    const kept: Decisions = {};
    for (const [id, decision] of Object.entries(decisions)) if (page.assets.has(id)) kept[id] = decision;
    // The choices of files the page never heard of stay: those files are still there.
    if (unheardFiles(page) === 0 && Object.keys(kept).length !== Object.keys(decisions).length) {
      this.dispatch({ type: 'decisionsChanged', decisions: kept });
      this.#choicesChanged = true;
      this.#scheduleSave();
    }

    const { files, tracks } = derived(this.snapshot.page);
    bridge.touchProject(summary.root, files.length, tracks).catch(() => undefined);

    if (this.snapshot.frame.sendStemsWaiting) {
      this.#setFrame({ sendStemsWaiting: false });
      if (tracks > 0) {
        this.#setFrame({ deliverMode: 'stems' });
        this.dispatch({ type: 'goTo', screen: 'deliver' });
      }
    }

    const mix = bridge.sessionMix(root).then(
      (answer) => {
        if (this.#isOpen(root)) this.#setFrame({ sessionMix: answer });
      },
      () => {
        if (this.#isOpen(root)) this.#setFrame({ sessionMix: null });
      },
    );
    await this.#review(root);
    await mix;
  }

  async #review(root: string): Promise<void> {
    try {
      const review = await this.#bridge.reviewSession(root);
      if (this.#isOpen(root)) {
        this.dispatch({ type: 'reviewLoaded', review });
        this.dispatch({ type: 'cleanChanged', clean: prunedClean(this.snapshot.page.clean, review) });
      }
    } catch (error) {
      if (this.#isOpen(root)) {
        this.dispatch({ type: 'reviewLoaded', review: emptyReview() });
        this.dispatch({ type: 'error', message: `Vorn couldn't compare the files: ${errorText(error)}` });
      }
    }
  }

  // A conversion of the open folder: its converted files take the places of their sources, and the files are
  // compared again, so Check no longer offers what was done.
  async takeConverted(root: string, assets: readonly Asset[]): Promise<void> {
    if (!this.#isOpen(root) || assets.length === 0) return;
    this.dispatch({ type: 'assetsReplaced', assets });
    await this.#review(root);
  }

  async stopScan(): Promise<void> {
    try {
      await this.#bridge.cancelScan();
    } catch (error) {
      this.dispatch({ type: 'error', message: errorText(error) });
    }
  }

  rescan(): Promise<boolean> {
    const root = this.snapshot.page.source?.root;
    return root ? this.openSource(root) : Promise.resolve(false);
  }

  // ---- the user's choices ------------------------------------------------------------------------------------

  #setHistory(history: History): void {
    this.#history = history;
    this.#setFrame({ canUndo: history.undo.length > 0, canRedo: history.redo.length > 0 });
  }

  #present(): { decisions: Decisions; clean: CleanChoices } {
    const { decisions, clean } = this.snapshot.page;
    return { decisions, clean };
  }

  changeDecisions(decisions: Decisions): void {
    this.#setHistory(recordChange(this.#history, this.#present()));
    this.dispatch({ type: 'decisionsChanged', decisions });
    this.#choicesChanged = true;
    this.#scheduleSave();
  }

  changeClean(clean: CleanChoices): void {
    this.#setHistory(recordChange(this.#history, this.#present()));
    this.dispatch({ type: 'cleanChanged', clean });
    this.#choicesChanged = true;
    this.#scheduleSave();
  }

  undo(): boolean {
    const step = undo(this.#history, this.#present());
    if (!step) return false;
    this.#applyStep(step.history, step.apply);
    return true;
  }

  redo(): boolean {
    const step = redo(this.#history, this.#present());
    if (!step) return false;
    this.#applyStep(step.history, step.apply);
    return true;
  }

  #applyStep(history: History, apply: { decisions: Decisions; clean: CleanChoices }): void {
    this.#setHistory(history);
    this.dispatch({ type: 'decisionsChanged', decisions: apply.decisions });
    this.dispatch({ type: 'cleanChanged', clean: apply.clean });
    this.#choicesChanged = true;
    this.#scheduleSave();
  }

  #scheduleSave(): void {
    if (!this.snapshot.page.source || !this.#choicesChanged) return;
    this.#save.schedule(() => void this.#saveNow());
  }

  async #saveNow(): Promise<void> {
    const { source, decisions, clean } = this.snapshot.page;
    if (!source) return;
    try {
      await this.#bridge.saveProject({ version: 1, root: source.root, decisions, clean });
    } catch (error) {
      this.dispatch({ type: 'error', message: `Your changes couldn't be saved: ${errorText(error)}` });
    }
  }

  // ---- navigation ----------------------------------------------------------------------------------------------

  navigate(screen: ScreenId): void {
    const { page, frame } = this.snapshot;
    if (screen === 'settings') {
      if (page.screen !== 'settings') this.#setFrame({ settingsReturn: page.screen });
      this.dispatch({ type: 'goTo', screen });
      return;
    }
    if (screen === 'prepare' && page.source) {
      let target = frame.lastWorkflow;
      if (target === 'deliver' && derived(page).tracks === 0) target = 'scan';
      this.#setFrame({ deliverMode: 'bounce' });
      this.dispatch({ type: 'goTo', screen: target });
      return;
    }
    this.dispatch({ type: 'goTo', screen });
  }

  // Settings' "Done".
  leaveSettings(): void {
    const { page, frame } = this.snapshot;
    const back = frame.settingsReturn;
    this.dispatch({ type: 'goTo', screen: page.source || !isWorkflowScreen(back) ? back : 'home' });
  }

  goTo(screen: ScreenId): void {
    this.dispatch({ type: 'goTo', screen });
  }

  // Opens Convert with the files and the rate another screen chose: a new conversion, so a finished one kept for
  // its folder gives way to the form.
  openConvert(preset: ConvertPreset): void {
    for (const [root, flow] of this.#keep.convert) if (flow.state.run.kind === 'done') this.#keep.convert.delete(root);
    for (const key of [...this.#keep.forms.keys()]) if (key.startsWith('convert|')) this.#keep.forms.delete(key);
    this.#setFrame({ convertPreset: preset });
    this.goTo('convert');
  }

  setBouncing(on: boolean): void {
    if (this.snapshot.frame.bouncing !== on) this.#setFrame({ bouncing: on });
  }

  setDeliverMode(mode: DeliverMode): void {
    this.#setFrame({ deliverMode: mode });
  }

  // Prepare's "Send stems": the Deliver screen opens in its stems mode once the scan is done.
  waitForSendStems(on: boolean): void {
    this.#setFrame({ sendStemsWaiting: on });
  }

  // Another screen asks for a folder's track details to be reviewed on the Metadata screen.
  reviewTrackDetails(root: string): void {
    this.#setFrame({ reviewFolder: root });
    this.goTo('metadata');
  }

  select(id: string | null): void {
    this.dispatch({ type: 'select', id });
  }

  showError(message: string | null): void {
    this.dispatch({ type: 'error', message });
  }

  showNotice(message: string | null): void {
    this.dispatch({ type: 'notice', message });
  }

  // ---- drops -----------------------------------------------------------------------------------------------------

  setDragOver(on: boolean): void {
    if (this.snapshot.frame.dragOver !== on) this.#setFrame({ dragOver: on });
  }

  drop(paths: readonly string[]): void {
    this.setDragOver(false);
    // A drag of our own that ends over the window must not open its own files.
    if (this.snapshot.frame.demo || pageDragOutGuard.up) return;
    const route = routeDrop(paths, this.snapshot.page.screen);
    switch (route.kind) {
      case 'source':
        void this.openSource(route.path, { stay: route.stay });
        break;
      case 'files':
        void this.openSource(route.paths, { stay: route.stay });
        break;
      case 'samples':
        this.#setFrame({ samplesDrop: route.path });
        this.goTo('samples');
        break;
      case 'batch':
        this.goTo('batch');
        void this.batch.add(route.paths, isAudioPath);
        break;
      default:
        break;
    }
  }

  // A drop that came with no paths: a browser hands a page the files' contents only, so a served page can open
  // nothing dropped on it.
  dropWithoutPaths(): void {
    this.setDragOver(false);
    if (this.snapshot.frame.demo || pageDragOutGuard.up) return;
    this.showNotice(DROP_NEEDS_WINDOW);
  }

  // The folder dropped on the Samples screen, once: taking it clears it.
  takeSamplesDrop(): string | null {
    const path = this.snapshot.frame.samplesDrop;
    if (path !== null) this.#setFrame({ samplesDrop: null });
    return path;
  }

  // ---- demo mode -------------------------------------------------------------------------------------------

  setDemo(on: boolean): void {
    if (on && !this.#demoBridge) return;
    this.#bridge = on && this.#demoBridge ? this.#demoBridge() : this.#realBridge;
    this.#keep = this.#bridge.isDemo ? newScreenKeep() : this.#ownKeep;
    this.#setFrame({ demo: this.#bridge.isDemo });
    void this.loadFavourites();
  }

  // A scan still running is stopped: the page forgets it, and left running it would refuse the next folder opened.
  reset(): void {
    this.#scanBridge?.cancelScan().catch(() => undefined);
    this.#scanBridge = null;
    this.#save.cancel();
    this.#choicesChanged = false;
    this.#scanGeneration += 1;
    this.#setHistory(emptyHistory());
    this.#setFrame({ preparing: false, opening: null, sessionMix: null, deliverMode: 'bounce', sendStemsWaiting: false, lastWorkflow: 'scan' });
    this.dispatch({ type: 'reset' });
  }

  // ---- the frame's background calls ---------------------------------------------------------------------------

  async askOpenedFile(): Promise<void> {
    try {
      const path = await this.#bridge.openedFile();
      if (typeof path === 'string' && path !== '') {
        this.#setFrame({ openedFile: path });
        this.goTo('given');
      }
    } catch {
      // Nothing was opened with the program, or it can't say: nothing to do.
    }
  }

  takeOpenedFile(): string | null {
    const path = this.snapshot.frame.openedFile;
    if (path !== null) this.#setFrame({ openedFile: null });
    return path;
  }

  // Null when the check was answered, else why it failed. Only the check asked for on demand hears that the site
  // couldn't be reached; the one at start-up takes that as nothing newer.
  async checkForUpdate(onDemand = false): Promise<string | null> {
    try {
      const update = await this.#bridge.checkForUpdate(onDemand);
      this.#setFrame({ update });
      if (onDemand && !update.latest) {
        this.showNotice(`You have the latest version of Vorn Audio (${update.current}).`);
      }
      return null;
    } catch (error) {
      // A failed check says nothing here; Settings, where it was asked for, says so.
      return errorText(error);
    }
  }

  dismissUpdate(): void {
    this.#setFrame({ updateLater: true });
  }

  // `onProgress` hears the download go; a Stop ends it with a notice rather than an error.
  async installUpdate(onProgress?: (progress: UpdateProgress) => void): Promise<void> {
    this.#setFrame({ updating: true });
    this.#updateStopped = false;
    try {
      const ended = await this.#bridge.installUpdate(new Channel<UpdateProgress>((progress) => onProgress?.(progress)));
      // Installed in place, the program closes and opens again as the new version (a page in a browser loses its
      // server); one left to the desktop's installer stays the old one until it is started again.
      const version = this.snapshot.frame.update?.latest;
      const named = version ? `Vorn Audio ${version}` : 'The update';
      this.#setFrame({ updating: false, updateLater: true });
      this.showNotice(
        ended === 'finishInInstaller'
          ? `${named} is open in GNOME Software: finish the installation there. It takes effect when you restart Vorn Audio.`
          : `${named} is installed. Vorn Audio closes now and opens again as the new version.`,
      );
    } catch (error) {
      this.#setFrame({ updating: false });
      // Only the program's own "stopped" answer is the Stop: a Stop that came too late to end the download leaves
      // whatever went wrong after it to be told as it is.
      if (this.#updateStopped && errorText(error) === STOPPED_TEXT) {
        this.showNotice('Stopped: the update wasn’t installed, and nothing was changed.');
      } else {
        this.showError(errorText(error));
      }
    }
  }

  stopUpdate(): void {
    if (!this.snapshot.frame.updating) return;
    this.#updateStopped = true;
    this.#bridge.updateCancel().catch(() => undefined);
  }

  async openUpdatePage(): Promise<void> {
    const url = this.snapshot.frame.update?.url;
    if (!url) return;
    try {
      await this.#bridge.openUrl(url);
    } catch (error) {
      this.showError(errorText(error));
    }
  }

  async askCrashStatus(): Promise<void> {
    try {
      this.#setFrame({ crash: await this.#bridge.crashStatus() });
    } catch {
      // Silent, as every start-up call.
    }
  }

  async sendCrashReport(note: string, always: boolean): Promise<void> {
    this.#setFrame({ crashBusy: true });
    let sentAlways = false;
    try {
      const sent = await this.#bridge.crashSend(note, this.snapshot.page.screen, always);
      sentAlways = always;
      // A report that stays is sent at a later start only with the automatic choice; otherwise it waits to be asked
      // about again.
      const later = always || (this.snapshot.frame.crash?.sendAutomatically ?? false);
      this.showNotice(
        sent >= 1
          ? 'Thanks: the crash report was sent.'
          : later
            ? 'Thanks: it will be sent the next time Vorn is online.'
            : 'The report couldn’t be sent now, so Vorn kept it and will ask again the next time it starts.',
      );
    } catch (error) {
      this.showNotice(errorText(error));
    }
    await this.#closeCrashPrompt(sentAlways);
  }

  // The prompt closes for this run; the count of reports still waiting is the program's, as a send may leave some.
  // Gives that count, or null when the program couldn't be asked and the kept copy stands.
  async #closeCrashPrompt(always: boolean): Promise<number | null> {
    const crash = this.snapshot.frame.crash;
    let count = crash?.count ?? 0;
    let sendAutomatically = always || (crash?.sendAutomatically ?? false);
    let asked = false;
    try {
      const status = await this.#bridge.crashStatus();
      count = status.count;
      sendAutomatically = status.sendAutomatically;
      asked = true;
    } catch {
      // The kept copy stands.
    }
    this.#setFrame({ crashBusy: false, crash: { pending: null, count, sendAutomatically } });
    return asked ? count : null;
  }

  // Gives the number of reports still waiting afterwards (the program quietly keeps those it can't delete), or null
  // when the removal failed (the notice says why) or what is left couldn't be asked.
  async dismissCrashReport(): Promise<number | null> {
    this.#setFrame({ crashBusy: true });
    let failed = false;
    try {
      await this.#bridge.crashDismiss();
    } catch (error) {
      failed = true;
      this.showNotice(errorText(error));
    }
    const left = await this.#closeCrashPrompt(false);
    return failed ? null : left;
  }

  // True when the choice was kept.
  async setCrashAutoSend(send: boolean): Promise<boolean> {
    try {
      await this.#bridge.crashReportsSet(send);
      const crash = this.snapshot.frame.crash ?? { pending: null, count: 0, sendAutomatically: send };
      this.#setFrame({ crash: { ...crash, sendAutomatically: send } });
      return true;
    } catch (error) {
      this.showError(errorText(error));
      return false;
    }
  }

  problemDetails(): string {
    const lines = [`Screen: ${this.snapshot.page.screen}`];
    for (const message of this.snapshot.frame.recentErrors) lines.push(`Error: ${message}`);
    return lines.join('\n');
  }

  // True when the mail app was handed the report.
  async reportProblem(): Promise<boolean> {
    try {
      await this.#bridge.reportProblem(this.problemDetails());
      return true;
    } catch (error) {
      const said = errorText(error);
      this.#setFrame({ reportRefused: said });
      this.showError(said);
      return false;
    }
  }

  // Whether the error banner offers "Report this": not for the sentence a report itself was refused with.
  canReportShownError(): boolean {
    const { page, frame } = this.snapshot;
    return page.error !== null && page.error !== frame.reportRefused;
  }

  // Errors shown by other parts of the page (a bounce, a player) that the problem report should carry.
  rememberError(message: string): void {
    this.#setFrame({ recentErrors: keepError(this.snapshot.frame.recentErrors, message) });
  }

  // ---- favourites --------------------------------------------------------------------------------------------

  async loadFavourites(): Promise<void> {
    try {
      this.#setFrame({ favourites: await this.#bridge.favouritesList() });
    } catch {
      // Silent, as every start-up call: the stars stay as they were.
    }
  }

  // Stars or unstars a sound; the program's answer is the new list.
  async setFavourite(entry: LibraryEntry, on: boolean): Promise<void> {
    try {
      this.#setFrame({ favourites: await this.#bridge.favouriteSet(entry, on) });
    } catch (error) {
      this.showError(errorText(error));
    }
  }

  tourSeen(): boolean {
    return readFlag(this.#store, KEYS.tourSeen);
  }
}

export function keepError(kept: readonly string[], message: string): string[] {
  if (kept[kept.length - 1] === message) return [...kept];
  const next = [...kept, message];
  return next.length > KEPT_ERRORS ? next.slice(next.length - KEPT_ERRORS) : next;
}

// The notice for what a source left out: for a set of files the first three with their reasons, for a folder or
// an archive only their number.
export function skippedText(skipped: readonly (readonly [string, string])[], fromFiles: boolean): string | null {
  const n = skipped.length;
  if (n === 0) return null;
  if (fromFiles) {
    const listed = skipped.slice(0, 3).map(([path, reason]) => `${path}: ${reason}`).join('; ');
    return `${n} of the files were left out (${listed}${n > 3 ? '…' : ''}).`;
  }
  return `${n} ${n === 1 ? 'item' : 'items'} in the zip were left out for safety.`;
}
