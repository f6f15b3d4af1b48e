// The Cutdowns screen's work: the calls it makes for one stems folder, the job counter that drops superseded
// answers, the memory saved 400 ms after the last change, and the in-page cache that shows a folder again at once.

import { announce } from '../../common/announce';
import { Channel, errorText } from '../../bridge/bridge';
import { offsetMins, type Bridge } from '../../bridge/api';
import type { AskChange } from '../../bridge/cutdowns_api';
import type { Players } from '../../common/players';
import { Store } from '../../common/store';
import { SPEC_PICKER, pickPath } from '../../bridge/given_api';
import { countText } from '../../common/format';
import type { BarSegment, CutdownEvent, CutdownNote, CutdownRunAnswer, MixId } from '../../records/cutdown_records';
import {
  STALE_TEXT,
  NO_OTHER_TEXT,
  askOf,
  checkedMemory,
  choiceOf,
  effectiveLengths,
  freshMemory,
  lengthKey,
  makeLengths,
  newNote,
  pickedOf,
  runNote,
  shownSegments,
  specChoice,
  specChosenText,
  stalePart,
  undoneText,
  STANDARD_LENGTHS,
  type CutdownMemory,
} from './cutdowns';

const SAVE_AFTER_MS = 400;
const STOPPED_TOO_LATE_TEXT = 'Stopped too late: the cutdowns were made.';

// An audition file as the card draws it: the file, the bars it holds and the name of the mix it was cut in.
export interface HeardAudio {
  path: string;
  segments: BarSegment[];
  mix: string;
}

export type Busy = null | 'finding' | 'waiting' | 'making' | 'undoing' | { kind: 'audition' | 'another'; length: number };

export interface Reading {
  state: 'reading' | 'read' | 'stopped' | 'failed';
  done: number;
  total: number;
  found: number;
  message: string | null;
}

export interface CutdownsView {
  root: string | null;
  memory: CutdownMemory | null;
  // Before the first preview: the lengths ticked and the Other box.
  lengths: number[];
  other: string;
  busy: Busy;
  note: string | null;
  error: string | null;
  said: string | null;
  // Whether the edits shown were found on this visit rather than remembered from an earlier one: only then is
  // finding them a result to tell.
  found: boolean;
  notes: CutdownNote[];
  prompt: { length: number; note: CutdownNote } | null;
  // Per length: the audition file last heard, and the one before it when it differs.
  heardPath: Record<string, HeardAudio>;
  before: Record<string, HeardAudio>;
}

const cache = new Map<string, CutdownMemory>();

function emptyView(root: string | null): CutdownsView {
  return { root, memory: null, lengths: [...STANDARD_LENGTHS], other: '', busy: null, note: null, error: null, said: null, found: false, notes: [], prompt: null, heardPath: {}, before: {} };
}

export class CutdownsController {
  readonly store = new Store<CutdownsView>(emptyView(null));
  readonly #bridge: () => Bridge;
  readonly #players: Players;
  #job = 0;
  #save: ReturnType<typeof setTimeout> | null = null;
  #found = false;
  #reading: Reading | null = null;
  #playedAt = 0;
  // The Make that runs, and whether a Stop or leaving the screen was asked of it: the program may have made the
  // folder before the stop reached it, and then the cutdowns are there to keep (and to undo).
  #making: { job: number; stopped: boolean } | null = null;

  constructor(bridge: () => Bridge, players: Players) {
    this.#bridge = bridge;
    this.#players = players;
  }

  get view(): CutdownsView {
    return this.store.get();
  }

  #set(change: Partial<CutdownsView>): void {
    this.store.set({ ...this.view, ...change });
  }

  // A change of the memory: kept in the cache and saved once the changes settle.
  #remember(memory: CutdownMemory, change: Partial<CutdownsView> = {}): void {
    this.#set({ ...change, memory });
    const root = this.view.root;
    if (!root) return;
    cache.set(root, memory);
    if (this.#save !== null) clearTimeout(this.#save);
    this.#save = setTimeout(() => this.#saveNow(), SAVE_AFTER_MS);
  }

  #saveNow(): void {
    if (this.#save !== null) clearTimeout(this.#save);
    this.#save = null;
    const { root, memory } = this.view;
    if (!root || !memory) return;
    this.#bridge().cutdownMemorySave(root, memory.preview.stemsKey ?? '', memory).catch(() => undefined);
  }

  #fail(error: unknown, change: Partial<CutdownsView> = {}): void {
    const text = errorText(error);
    const memory = this.view.memory;
    if (stalePart(text) && memory) this.#remember({ ...memory, stale: text }, { ...change, busy: null, note: null });
    else this.#set({ ...change, busy: null, note: null, error: text });
  }

  async open(root: string): Promise<void> {
    if (this.view.root === root) return;
    this.leave();
    this.#found = false;
    const job = ++this.#job;
    const cached = cache.get(root);
    this.store.set({ ...emptyView(root), memory: cached ?? null });
    const bridge = this.#bridge();
    if (cached) void this.checkStemsKey();
    else {
      try {
        const remembered = await bridge.cutdownMemoryLoad(root);
        const memory = remembered ? checkedMemory(remembered.state) : null;
        if (memory && job === this.#job && !this.#found) this.#remember({ ...memory, stale: remembered?.stale ?? memory.stale });
      } catch {
        // A memory that can't be read starts the screen fresh.
      }
    }
    await this.#loadNotes(root);
  }

  async #loadNotes(root: string): Promise<void> {
    try {
      const notes = await this.#bridge().cutdownNotes(root);
      if (this.view.root === root) this.#set({ notes });
    } catch {
      // Notes are a help: none shown when they can't be read.
    }
  }

  async checkStemsKey(): Promise<void> {
    const { root, memory } = this.view;
    if (!root || !memory?.preview.stemsKey) return;
    try {
      const key = await this.#bridge().cutdownStemsKey(root);
      const now = this.view.memory;
      if (now && now.preview === memory.preview && key !== memory.preview.stemsKey) this.#remember({ ...now, stale: STALE_TEXT });
    } catch {
      // Checked again before the next job; the job itself refuses changed stems.
    }
  }

  // The scan of the folder as it goes: a Find pressed while reading runs once it is read.
  setReading(reading: Reading): void {
    const was = this.#reading?.state;
    this.#reading = reading;
    if (was === 'reading' && reading.state === 'read') void this.checkStemsKey();
    if (this.view.busy !== 'waiting' || reading.state === 'reading') return;
    if (reading.state === 'read') void this.findEdits();
    else if (reading.state === 'failed') this.#set({ busy: null, error: `Vorn couldn't read the stems, so it didn't look for edits: ${reading.message ?? 'the folder couldn\'t be read.'}` });
    else this.#set({ busy: null, error: "Reading the stems was stopped, so Vorn didn't look for edits. Press Find edits to look now." });
  }

  reading(): Reading | null {
    return this.#reading;
  }

  setLengths(lengths: number[], other: string): void {
    const memory = this.view.memory;
    if (memory) this.#remember({ ...memory, lengths, other }, { lengths, other });
    else this.#set({ lengths, other });
  }

  update(change: Partial<CutdownMemory>): void {
    const memory = this.view.memory;
    if (memory) this.#remember({ ...memory, ...change });
  }

  async findEdits(): Promise<void> {
    const root = this.view.root;
    if (!root) return;
    if (this.#reading?.state === 'reading') {
      this.#set({ busy: 'waiting', error: null });
      return;
    }
    const job = ++this.#job;
    this.#found = true;
    this.#players.stopAll();
    const { lengths, other } = this.view.memory ?? this.view;
    this.#set({ busy: 'finding', error: null, said: null, found: false, prompt: null });
    try {
      const preview = await this.#bridge().cutdownPreview(root, effectiveLengths(lengths, other));
      if (job !== this.#job) return;
      const before = this.view.memory;
      const memory = freshMemory(preview, lengths, other);
      if (before) Object.assign(memory, { stems: before.stems, fullLength: before.fullLength, title: before.title, format: before.format, spec: before.spec, listenMix: before.listenMix, mixes: before.mixes.filter((m) => memory.mixes.includes(m)) });
      this.#remember(memory, { busy: null, heardPath: {}, before: {}, found: true });
      await this.#loadNotes(root);
    } catch (error) {
      if (job === this.#job) this.#fail(error);
    }
  }

  // Stops the job that runs; its late answer is dropped.
  stop(): void {
    if (this.view.busy === 'waiting') {
      this.#set({ busy: null, said: 'Not looking for edits.' });
      return;
    }
    this.#job += 1;
    if (this.#making) this.#making.stopped = true;
    this.#bridge().cutdownCancel().catch(() => undefined);
    this.#set({ busy: null, note: null, said: 'Stopped.' });
  }

  pick(length: number, candidate: number): void {
    const memory = this.view.memory;
    if (!memory) return;
    const key = lengthKey(length);
    const heard = { ...memory.heard };
    delete heard[key];
    this.#remember({ ...memory, heard, picked: { ...memory.picked, [key]: { candidate, segments: null, touched: true } } });
  }

  nudge(length: number, segments: BarSegment[] | null): void {
    const memory = this.view.memory;
    if (!memory) return;
    const key = lengthKey(length);
    const heard = { ...memory.heard };
    delete heard[key];
    const noOther = { ...memory.noOther };
    delete noOther[key];
    const picked = pickedOf(memory, length);
    this.#remember({ ...memory, heard, noOther, picked: { ...memory.picked, [key]: { ...picked, segments, touched: segments !== null || picked.touched } } }, { prompt: null });
  }

  playing(length: number): boolean {
    return this.#players.states.program.playingId === `cutdown-${lengthKey(length)}`;
  }

  #play(length: number, path: string, segments: BarSegment[], mix: MixId, label: string): void {
    const key = lengthKey(length);
    const last = this.view.heardPath[key];
    const before = { ...this.view.before };
    if (last && (last.path !== path || shownSegments(this.view.memory as CutdownMemory, length).join() !== last.segments.join())) before[key] = last;
    this.#set({ heardPath: { ...this.view.heardPath, [key]: { path, segments, mix: mixName(mix) } }, before });
    this.#playedAt = Date.now();
    void this.#players.play(`cutdown-${key}`, path, { label });
  }

  async listen(length: number): Promise<void> {
    const { root, memory } = this.view;
    if (!root || !memory) return;
    if (this.playing(length)) {
      this.#players.stopProgram();
      this.#set({ said: 'Stopped.' });
      return;
    }
    const job = ++this.#job;
    const mix = memory.listenMix;
    this.#set({ busy: { kind: 'audition', length }, error: null, prompt: null });
    try {
      const answer = await this.#bridge().cutdownAudition(root, choiceOf(memory, length), mix, memory.preview.stemsKey);
      if (job !== this.#job || !this.view.memory) return;
      const now = this.view.memory;
      this.#remember({ ...now, heard: { ...now.heard, [lengthKey(length)]: answer.made } }, { busy: null, said: null });
      this.#play(length, answer.path, answer.made.candidate?.segments ?? shownSegments(now, length), mix, `${lengthKey(length)} s cutdown · ${mixName(mix)}`);
      // Said rather than shown: the button that asked turns into its Stop, which keeps the focus.
      announce(`Playing the ${lengthKey(length)} s cutdown · ${mixName(mix)}.`);
    } catch (error) {
      if (job === this.#job) this.#fail(error);
    }
  }

  async another(length: number, change: AskChange): Promise<void> {
    const { root, memory } = this.view;
    if (!root || !memory) return;
    const job = ++this.#job;
    const mix = memory.listenMix;
    const key = lengthKey(length);
    this.#players.stopAll();
    this.#set({ busy: { kind: 'another', length }, error: null, prompt: null });
    try {
      const answer = await this.#bridge().cutdownAnother(root, askOf(memory, length, change), mix, memory.preview.stemsKey);
      if (job !== this.#job || !this.view.memory) return;
      const now = this.view.memory;
      const skipped = { ...now.skipped, [key]: [...(now.skipped[key] ?? []), ...answer.tried.failed] };
      const { edit, made } = answer.tried;
      if (edit && made && answer.path) {
        const extra = [...(now.extra[key] ?? []), { ...edit, asked: true }];
        const index = (now.preview.lengths.find((l) => l.length === length)?.candidates.length ?? 0) + extra.length - 1;
        const noOther = { ...now.noOther };
        delete noOther[key];
        this.#remember(
          { ...now, skipped, noOther, extra: { ...now.extra, [key]: extra }, picked: { ...now.picked, [key]: { candidate: index, segments: null, touched: true } }, heard: { ...now.heard, [key]: made } },
          { busy: null, said: `Another ${key} s edit: ${edit.kind}.` },
        );
        this.#play(length, answer.path, edit.segments, mix, `${key} s cutdown · ${mixName(mix)} (another)`);
      } else {
        this.#remember({ ...now, skipped, noOther: { ...now.noOther, [key]: answer.tried.none ?? NO_OTHER_TEXT } }, { busy: null });
      }
    } catch (error) {
      if (job === this.#job) this.#fail(error);
    }
  }

  // A mark at this moment of the playing edit, then its word.
  async mark(length: number): Promise<void> {
    const { root, memory } = this.view;
    const heard = memory?.heard[lengthKey(length)];
    if (!root || !memory || !heard) return;
    let time = (Date.now() - this.#playedAt) / 1000;
    // The program's player knows where the sound is; the time since the audition started stands in where the
    // window plays it (or in the demo).
    if (!this.#bridge().isDemo) {
      try {
        const status = await this.#bridge().playerStatus();
        if (status.playing && (status.positionSecs ?? 0) > 0) time = status.positionSecs as number;
      } catch {
        // The elapsed time is the mark's moment then.
      }
    }
    time = Math.min(Math.max(0, time), heard.samples / heard.rate);
    try {
      const notes = await this.#bridge().cutdownMark({ folder: root, heard, mixType: memory.listenMix, time, word: null, atUnix: null });
      const note = newNote(notes, length, time);
      this.#set({ notes, prompt: note ? { length, note } : null, said: null });
    } catch (error) {
      this.#fail(error);
    }
  }

  async markWord(word: string | null): Promise<void> {
    const { root, memory, prompt } = this.view;
    const heard = memory?.heard[lengthKey(prompt?.length ?? 0)];
    if (!root || !memory || !prompt) return;
    if (word === null || !heard) {
      this.#set({ prompt: null, said: 'Marked.' });
      return;
    }
    try {
      const notes = await this.#bridge().cutdownMark({ folder: root, heard, mixType: memory.listenMix, time: prompt.note.time ?? 0, word, atUnix: prompt.note.atUnix });
      this.#set({ notes, prompt: null, said: `Marked as ${word}.` });
    } catch (error) {
      this.#fail(error, { prompt: null });
    }
  }

  // The spec the cutdowns are named and checked by: a .vornspec (or a check receipt's spec) chosen by the user.
  async pickSpec(): Promise<void> {
    const memory = this.view.memory;
    const root = this.view.root;
    if (!memory) return;
    try {
      const path = await pickPath(SPEC_PICKER);
      if (path === null) return;
      const given = await this.#bridge().givenSpecOpen(path);
      // Another song opened while the spec was chosen: the spec was meant for the one before.
      if (this.view.root !== root) return;
      const spec = specChoice(path, given.spec);
      const now = this.view.memory ?? memory;
      this.#remember({ ...now, spec }, { error: null, said: specChosenText(spec) });
    } catch (error) {
      this.#fail(error);
    }
  }

  clearSpec(): void {
    const memory = this.view.memory;
    if (memory) this.#remember({ ...memory, spec: null }, { said: 'No spec: the cutdowns get Vorn\'s own names and no check.' });
  }

  async shareNotes(): Promise<void> {
    if (this.view.notes.length === 0) {
      this.#set({ said: 'No notes yet: press Mark it (or M) while a cutdown plays.' });
      return;
    }
    try {
      const bridge = this.#bridge();
      const { text, count } = await bridge.cutdownNotesText();
      const path = await bridge.exportText('Vorn cutdown notes.json', text);
      if (path) this.#set({ said: `${countText(count, 'note')} saved. The file holds times and words only: no audio, no file names.` });
    } catch (error) {
      this.#fail(error);
    }
  }

  async make(tags: Record<string, string> | null): Promise<void> {
    const { root, memory } = this.view;
    if (!root || !memory) return;
    const lengths = makeLengths(memory);
    if (lengths.length === 0) return;
    const job = ++this.#job;
    const making = { job, stopped: false };
    this.#making = making;
    this.#players.stopAll();
    this.#set({ busy: 'making', prompt: null, error: null, said: null, found: false, note: 'Measuring the track…' });
    let open = true;
    const channel = new Channel<CutdownEvent>((event) => {
      if (open && job === this.#job) this.#set({ note: runNote(event) });
    });
    const options = {
      choices: lengths.map((length) => choiceOf(memory, length)),
      mixTypes: memory.mixes,
      stems: memory.stems,
      fullLength: memory.fullLength,
      pattern: memory.spec?.pattern ?? null,
      title: memory.title.trim() === '' ? null : memory.title.trim(),
      format: memory.format,
      tags,
    };
    try {
      const run = await this.#bridge().cutdownRun(root, options, memory.spec?.path ?? null, offsetMins(), memory.preview.stemsKey, channel);
      open = false;
      if (job === this.#job && this.view.memory) this.#remember({ ...this.view.memory, phase: 'done', run }, { busy: null, note: null, said: null });
      else if (making.stopped) this.#keepStopped(root, run);
    } catch (error) {
      open = false;
      if (job === this.#job) this.#fail(error);
    } finally {
      if (this.#making === making) this.#making = null;
    }
  }

  // A Make stopped after its folder was made: the folder stays on disk, so the page keeps the run and its Undo.
  #keepStopped(root: string, run: CutdownRunAnswer): void {
    if (this.view.root === root && this.view.memory) {
      if (this.view.busy !== null) return;
      this.#remember({ ...this.view.memory, phase: 'done', run }, { note: null, error: null, said: STOPPED_TOO_LATE_TEXT });
      return;
    }
    // Another folder is open: the run is kept in the memory of the folder it was made for.
    const memory = cache.get(root);
    if (!memory) return;
    const kept: CutdownMemory = { ...memory, phase: 'done', run };
    cache.set(root, kept);
    this.#bridge().cutdownMemorySave(root, kept.preview.stemsKey ?? '', kept).catch(() => undefined);
  }

  async undo(): Promise<void> {
    const memory = this.view.memory;
    const folder = memory?.run?.result.outDir;
    // A double-click would send a second undo of the folder the first is taking back.
    if (!memory || !folder || this.view.busy !== null) return;
    this.#set({ busy: 'undoing', error: null });
    try {
      const undone = await this.#bridge().cutdownUndo(folder);
      const now = this.view.memory ?? memory;
      this.#remember({ ...now, phase: 'ready', run: null }, { busy: null, said: undoneText(undone), error: null });
    } catch (error) {
      this.#fail(error);
    }
  }

  backToEdits(): void {
    const memory = this.view.memory;
    if (memory) this.#remember({ ...memory, phase: 'ready', run: null });
  }

  // Leaving the screen: a running job is stopped, the pending save sent at once.
  leave(): void {
    const busy = this.view.busy;
    if (busy === 'finding' || busy === 'making' || (busy !== null && typeof busy === 'object' && busy.kind === 'another')) {
      this.#bridge().cutdownCancel().catch(() => undefined);
    }
    this.#job += 1;
    if (this.#making) this.#making.stopped = true;
    if (busy !== null) this.#set({ busy: null, note: null, said: busy === 'making' ? 'Making the cutdowns was stopped when you left the screen.' : this.view.said });
    if (this.#save !== null) this.#saveNow();
  }
}

function mixName(mix: MixId): string {
  return mix === 'full' ? 'Full' : mix === 'instrumental' ? 'Instrumental' : 'Underscore';
}
