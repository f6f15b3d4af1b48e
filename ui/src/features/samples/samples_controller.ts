// The Samples screen's work, kept while the page lives so that a scan goes on while other screens are shown: the
// streamed scan (items appended in timed batches, older scans' messages dropped), the copies, the user's class
// corrections, renames and keep choices, the list's filter, the organise plan, run and undo, and the collections.

import { Channel, STOPPED_TEXT, errorText } from '../../bridge/bridge';
import type { Bridge } from '../../bridge/api';
import type { OrganiseOutcome } from '../../bridge/samples_api';
import { Store } from '../../common/store';
import type { TidyMove } from '../session/tidy';
import type { Collection, CollectionSound, OrganiseEvent, OrganisePlan, OrganiseRequest, SampleClass, SampleDuplicateGroup, SampleItem, SampleScanEvent, SampleScanSummary } from '../../records/sample_records';
import { NO_FILTER, classInfo, type SampleFilter } from './sample_words';
import { copyRemovedText, organisedText, undoneText } from './samples_text';

export type ScanState = { state: 'idle' } | { state: 'scanning'; found: number; done: number; total: number } | { state: 'done'; summary: SampleScanSummary };
export type OrganiseState =
  | { state: 'idle' }
  | { state: 'running'; done: number; total: number; copy: boolean }
  | { state: 'done'; outcome: OrganiseOutcome; undoing?: boolean }
  | { state: 'undone'; text: string };

export interface OrganiseOptions {
  destination: string | null;
  inPlace: boolean;
  byType: boolean;
  keepPacks: boolean;
  rename: boolean;
  setAsideDuplicates: boolean;
}

export const START_OPTIONS: OrganiseOptions = { destination: null, inPlace: false, byType: true, keepPacks: false, rename: true, setAsideDuplicates: true };

export interface SamplesView {
  root: string | null;
  // Whether the library was read through the demo's answers.
  demo: boolean;
  items: SampleItem[];
  scan: ScanState;
  // What the scan passed over and why: links it won't follow, folders and files it couldn't open.
  skipped: { path: string; reason: string }[];
  duplicates: SampleDuplicateGroup[];
  // Whether the copies among the sounds read are known yet: they are looked for once the scan has read them all.
  duplicatesRead: boolean;
  corrections: Record<string, SampleClass>;
  names: Record<string, string>;
  keep: Record<string, string>;
  filter: SampleFilter;
  options: OrganiseOptions;
  plan: OrganisePlan | null;
  planning: boolean;
  organise: OrganiseState;
  error: string | null;
  // The word after the last action.
  said: string | null;
  selected: string | null;
  collections: Collection[];
  collectionError: string | null;
}

export const ORGANISING_TEXT = 'Vorn is organising this library. Open another once it has finished.';
// The program's own words for a second scan, said before the scan shown is dropped for one that can't start.
export const SCANNING_TEXT = 'A scan is already running. Stop it or wait for it to finish.';
// A copy stopped by its Stop: the program took its hidden folder away again.
export const COPY_STOPPED_TEXT = 'Copy stopped: no new folder was made.';

function emptyView(): SamplesView {
  return {
    root: null,
    demo: false,
    items: [],
    scan: { state: 'idle' },
    skipped: [],
    duplicates: [],
    duplicatesRead: false,
    corrections: {},
    names: {},
    keep: {},
    filter: NO_FILTER,
    options: START_OPTIONS,
    plan: null,
    planning: false,
    organise: { state: 'idle' },
    error: null,
    said: null,
    selected: null,
    collections: [],
    collectionError: null,
  };
}

// How long incoming items wait to be shown together, by how many are shown already.
function byPath(items: readonly SampleItem[]): SampleItem[] {
  return [...items].sort((a, b) => a.relPath.localeCompare(b.relPath));
}

export function batchDelayMs(shown: number): number {
  if (shown < 2000) return 120;
  return shown < 20000 ? 400 : 1000;
}

export function organiseRequest(view: Pick<SamplesView, 'options' | 'corrections' | 'names' | 'keep'>): OrganiseRequest | null {
  const { options } = view;
  if (!options.inPlace && options.destination === null) return null;
  return {
    mode: options.inPlace ? { type: 'inPlace' } : { type: 'copy', destination: options.destination ?? '' },
    byType: options.byType,
    keepPacks: options.byType && options.keepPacks,
    rename: options.rename,
    setAsideDuplicates: options.setAsideDuplicates,
    classes: { ...view.corrections },
    names: { ...view.names },
    keep: { ...view.keep },
  };
}

const lastName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const withoutExtension = (name: string) => (name.lastIndexOf('.') > 0 ? name.slice(0, name.lastIndexOf('.')) : name);

// The items at their new places after files moved in place: each at its move's `to`. After an organise that renamed
// to Vorn's names the suggested name follows the new name (not for a copy set aside); an organise that kept the
// file names, and an undo's moves (already from where the files were to where they are back), leave the suggested
// names as they are.
export function movedItems(items: readonly SampleItem[], moves: readonly TidyMove[], renamed: boolean): SampleItem[] {
  const byPath = new Map(moves.map((m) => [m.from, m] as const));
  return items.map((item) => {
    const move = byPath.get(item.relPath);
    if (!move) return item;
    const fileName = lastName(move.to);
    const root = item.absPath.slice(0, item.absPath.length - item.relPath.length);
    const suggestedName = renamed && !move.setAside ? withoutExtension(fileName) : item.suggestedName;
    return { ...item, relPath: move.to, fileName, absPath: root + move.to, suggestedName };
  });
}

export class SamplesController {
  readonly store = new Store<SamplesView>(emptyView());
  readonly #bridge: () => Bridge;
  #scan = 0;
  #buffer: SampleItem[] = [];
  #timer: ReturnType<typeof setTimeout> | null = null;
  #channel: Channel<SampleScanEvent> | null = null;
  // Whether the Stop of the organise that runs was pressed.
  #organiseStopped = false;

  constructor(bridge: () => Bridge) {
    this.#bridge = bridge;
  }

  get view(): SamplesView {
    return this.store.get();
  }

  #set(change: Partial<SamplesView>): void {
    this.store.set({ ...this.view, ...change });
  }

  #flush(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    if (this.#buffer.length === 0) return;
    const joined = [...this.view.items, ...this.#buffer];
    this.#buffer = [];
    // Once the scan is done the list is in its order by path, and late sounds take their places in it.
    this.#set({ items: this.view.scan.state === 'done' ? byPath(joined) : joined });
  }

  #message(scan: number, event: SampleScanEvent): void {
    if (scan !== this.#scan) return;
    const state = this.view.scan;
    // Served in a browser, the scan's last messages may come after its answer: the sounds they carry still belong
    // to the list, and join it in the same timed batches.
    if (event.type === 'items') {
      if (state.state !== 'scanning' && state.state !== 'done') return;
      this.#buffer.push(...event.items);
      if (this.#timer === null) this.#timer = setTimeout(() => this.#flush(), batchDelayMs(this.view.items.length));
      return;
    }
    if (state.state !== 'scanning') return;
    if (event.type === 'skipped') {
      this.#set({ skipped: [...this.view.skipped, { path: event.path, reason: event.reason }] });
    } else if (event.type === 'found') {
      this.#set({ scan: { ...state, found: event.count } });
    } else if (event.type === 'progress') {
      this.#set({ scan: { ...state, done: event.done, total: event.total } });
    }
  }

  async start(root: string): Promise<void> {
    if (this.view.organise.state === 'running') {
      this.#set({ error: ORGANISING_TEXT });
      return;
    }
    if (this.view.scan.state === 'scanning') {
      this.#set({ error: SCANNING_TEXT });
      return;
    }
    const scan = ++this.#scan;
    this.#channel?.close();
    this.#buffer = [];
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    // The program refuses a scan before it says anything (a folder scan of another screen runs, the folder can't
    // be opened): the library shown, with the user's corrections, names and keeps, then stays as it was.
    const shown = this.view;
    let heard = false;
    this.store.set({ ...emptyView(), root, demo: this.#bridge().isDemo, collections: this.view.collections, options: { ...START_OPTIONS }, scan: { state: 'scanning', found: 0, done: 0, total: 0 } });
    // Kept open until the next scan (or `clear`), for the messages that come after the answer.
    const channel = new Channel<SampleScanEvent>((event) => {
      if (scan === this.#scan) heard = true;
      this.#message(scan, event);
    });
    this.#channel = channel;
    try {
      const summary = await this.#bridge().scanSamples(root, channel);
      if (scan !== this.#scan) return;
      this.#flush();
      const items = byPath(this.view.items);
      this.#set({ items, scan: { state: 'done', summary }, said: summary.cancelled ? 'Scan stopped.' : null });
      if (!summary.cancelled) {
        const duplicates = await this.#bridge().sampleDuplicates(root);
        if (scan === this.#scan) this.#set({ duplicates, duplicatesRead: true });
      }
    } catch (error) {
      if (scan !== this.#scan) return;
      if (!heard && shown.root !== null) {
        this.store.set({ ...shown, collections: this.view.collections, error: errorText(error), said: null });
        return;
      }
      this.#flush();
      this.#set({ scan: { state: 'idle' }, error: errorText(error) });
    }
  }

  // Forgets the library shown: the page left or entered the demo, whose library isn't the user's.
  clear(): void {
    this.#scan += 1;
    this.#channel?.close();
    this.#channel = null;
    this.#buffer = [];
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    this.store.set(emptyView());
  }

  stopScan(): void {
    this.#bridge().cancelScan().catch((error: unknown) => this.#set({ error: errorText(error) }));
  }

  select(id: string | null): void {
    this.#set({ selected: id });
  }

  setFilter(change: Partial<SampleFilter>): void {
    this.#set({ filter: { ...this.view.filter, ...change } });
  }

  // A class chosen for a sample; choosing the analysed class again removes the correction.
  correct(item: SampleItem, sampleClass: SampleClass): void {
    const corrections = { ...this.view.corrections };
    if (sampleClass === item.class) delete corrections[item.id];
    else corrections[item.id] = sampleClass;
    const name = classInfo(sampleClass).name;
    this.#set({ corrections, plan: null, said: sampleClass === item.class ? `${item.fileName} is back to what Vorn heard: ${name}.` : `${item.fileName} is now typed ${name}.` });
  }

  rename(item: SampleItem, name: string): void {
    const names = { ...this.view.names };
    const trimmed = name.trim();
    if ((names[item.id] ?? '') === trimmed) return;
    if (trimmed === '') delete names[item.id];
    else names[item.id] = trimmed;
    this.#set({ names, plan: null, said: trimmed === '' ? `${item.fileName} keeps Vorn's name.` : `${item.fileName} will be named “${trimmed}”.` });
  }

  keepCopy(group: SampleDuplicateGroup, id: string): void {
    this.#set({ keep: { ...this.view.keep, [group.id]: id }, plan: null, said: 'This copy is kept; the others are set aside.' });
  }

  setOptions(change: Partial<OrganiseOptions>): void {
    this.#set({ options: { ...this.view.options, ...change }, plan: null });
  }

  async preview(): Promise<void> {
    const { root } = this.view;
    const request = organiseRequest(this.view);
    if (!root || !request) return;
    this.#set({ planning: true, error: null });
    const asked = JSON.stringify(request);
    try {
      const plan = await this.#bridge().planOrganise(root, request);
      // Options, corrections or the library changed while it was planned: that plan isn't what would run.
      const current = organiseRequest(this.view);
      if (this.view.root !== root || current === null || JSON.stringify(current) !== asked) {
        this.#set({ planning: false });
        return;
      }
      this.#set({ plan, planning: false });
    } catch (error) {
      this.#set({ planning: false, error: errorText(error) });
    }
  }

  async organise(): Promise<void> {
    const { root, plan } = this.view;
    const request = organiseRequest(this.view);
    if (!root || !request || !plan) return;
    const copy = request.mode.type === 'copy';
    const scan = this.#scan;
    this.#organiseStopped = false;
    this.#set({ organise: { state: 'running', done: 0, total: 0, copy }, error: null, said: null });
    const channel = new Channel<OrganiseEvent>((event) => {
      const state = this.view.organise;
      if (state.state !== 'running') return;
      this.#set({ organise: { ...state, done: event.type === 'file' ? event.done : 0, total: event.total } });
    });
    try {
      const outcome = await this.#bridge().runOrganise(root, request, channel);
      const change: Partial<SamplesView> = { organise: { state: 'done', outcome }, said: organisedText(outcome).title };
      if (outcome.type === 'inPlace' && scan === this.#scan) {
        change.items = movedItems(this.view.items, outcome.result.moves, request.rename);
        change.names = {};
      }
      this.#set(change);
      // The collections' sounds followed their files on disk; the list shown takes their new paths.
      if (outcome.type === 'inPlace') await this.loadCollections();
    } catch (error) {
      const text = errorText(error);
      // The user's own Stop is told as what it left, not as a failure.
      if (this.#organiseStopped && text === STOPPED_TEXT) this.#set({ organise: { state: 'idle' }, said: COPY_STOPPED_TEXT });
      else this.#set({ organise: { state: 'idle' }, error: text });
    } finally {
      channel.close();
    }
  }

  stopOrganise(): void {
    this.#organiseStopped = true;
    this.#bridge().cancelBuild('organise').catch((error: unknown) => this.#set({ error: errorText(error) }));
  }

  // An undo reads every file back before it removes or moves it, which on a large library takes a while: the
  // panel says so and takes no second press meanwhile.
  async undo(): Promise<void> {
    const { root, organise } = this.view;
    if (!root || organise.state !== 'done' || organise.undoing) return;
    const scan = this.#scan;
    this.#set({ organise: { ...organise, undoing: true }, error: null });
    try {
      if (organise.outcome.type === 'copy') {
        const removed = await this.#bridge().undoOrganiseCopy(organise.outcome.result.outDir);
        const text = copyRemovedText(organise.outcome.result.files, removed.removed, removed.folderKept);
        this.#set({ organise: { state: 'undone', text }, plan: null, said: text });
      } else {
        const undone = await this.#bridge().undoOrganise(root);
        const text = undoneText(undone.restored, undone.skipped);
        const items = scan === this.#scan ? movedItems(this.view.items, undone.moves, false) : this.view.items;
        this.#set({ organise: { state: 'undone', text }, items, plan: null, said: text });
        await this.loadCollections();
      }
    } catch (error) {
      this.#set({ organise: { ...organise, undoing: false }, error: errorText(error) });
    }
  }

  organiseAgain(): void {
    this.#set({ organise: { state: 'idle' }, plan: null, said: null });
  }

  dismissError(): void {
    this.#set({ error: null });
  }

  // ---- collections ------------------------------------------------------------------------------------------------

  async loadCollections(): Promise<void> {
    try {
      this.#set({ collections: await this.#bridge().collectionsList() });
    } catch (error) {
      this.#set({ collectionError: errorText(error) });
    }
  }

  // The saved collection's id, or null when saving failed (its message is kept beside the button).
  async saveCollection(id: string | null, name: string, sounds: CollectionSound[]): Promise<string | null> {
    try {
      const collections = await this.#bridge().collectionSave(id, name, sounds);
      const saved = collections.find((c) => c.name === name) ?? collections[0] ?? null;
      this.#set({ collections, collectionError: null, said: `Saved “${name}”.` });
      return saved?.id ?? null;
    } catch (error) {
      this.#set({ collectionError: errorText(error) });
      return null;
    }
  }

  async removeCollection(collection: Collection): Promise<void> {
    try {
      this.#set({ collections: await this.#bridge().collectionRemove(collection.id), said: `“${collection.name}” was taken off the list.` });
    } catch (error) {
      this.#set({ error: errorText(error) });
    }
  }
}
