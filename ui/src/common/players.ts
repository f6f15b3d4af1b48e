// The page's two players. The preview player plays the workflow's files: one file, or a few short ones together,
// through the program's player and the output device chosen in Settings; several long files in step, or anything
// while the program has no output device, through the web view's own audio elements. The program's player plays
// one file (or a few layers) through the output device and, when that can't be opened, through an audio element
// too. Only one of them sounds at a time.

import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Bridge } from '../bridge/api';
import { isAnswered } from '../bridge/answered';
import { errorText, inWindow } from '../bridge/bridge';
import { KEYS, readVolume, writeVolume, type KeyValueStore } from '../app/settings';
import type { Asset, PlayerStarted } from '../records/types';
import { Store, useStore } from './store';
import {
  clampGain,
  driftedIndexes,
  elementVolume,
  firstSoundSecs,
  keptInside,
  localFileUrl,
  masterIndex,
  previewRoute,
  unplayableText,
  type PreviewRoute,
  type ElementTimes,
} from './player';

const STATUS_EVERY_MS = 100;

export interface PreviewState {
  playingId: string | null;
  sounding: string[];
  share: number;
  position: number;
  length: number;
  muted: Readonly<Record<string, boolean>>;
  error: string | null;
  // The output device the program plays the preview through; null while the page's own elements play it.
  device: string | null;
}

export interface ProgramState {
  playingId: string | null;
  label: string;
  path: string | null;
  from: number;
  position: number;
  length: number;
  device: string | null;
  error: string | null;
  fellBack: boolean;
  layersOn: boolean[];
  // The level trim of the single sound playing (Even level), kept so that a seek or a replay plays it as trimmed.
  trimDb: number | null;
  // The transport bar shows the program's player until the user closes it.
  shown: boolean;
}

export interface PlayerStates {
  preview: PreviewState;
  program: ProgramState;
  level: number;
}

interface Sounding {
  id: string;
  element: HTMLAudioElement;
}

export interface LayerSound {
  path: string;
  on: boolean;
  label: string;
  trimDb: number | null;
}

function times(element: HTMLAudioElement): ElementTimes {
  return { current: element.currentTime, length: element.duration, ended: element.ended };
}

// Waits until the element knows its length, or can't load.
function loaded(element: HTMLAudioElement): Promise<boolean> {
  return new Promise((resolve) => {
    if (element.readyState >= 1) return resolve(true);
    element.addEventListener('loadedmetadata', () => resolve(true), { once: true });
    element.addEventListener('error', () => resolve(false), { once: true });
  });
}

export class Players {
  readonly store: Store<PlayerStates>;
  readonly #bridge: () => Bridge;
  readonly #store: KeyValueStore;
  #preview: Sounding[] = [];
  #frame = 0;
  #start = 0;
  // The start of the preview the program's player is being asked to play, until it answers.
  #previewStarting: number | null = null;
  // The program's player when it couldn't open its device: one element per sound.
  #fallback: HTMLAudioElement[] = [];
  // The program's own player, while the program has one and its device works.
  #programUsable = isAnswered('player_play');
  #programPrepared = false;
  #poll: ReturnType<typeof setInterval> | null = null;
  #layered = false;
  // How the preview sounds now, and the files it plays (in the order the program was given them).
  #previewRoute: PreviewRoute | null = null;
  // The program's level was taken to 0 for a muted file previewed alone; whatever ends that preview puts it back.
  #levelTakenDown = false;
  #previewAssets: readonly Asset[] = [];
  #previewPoll: ReturnType<typeof setInterval> | null = null;

  constructor(bridge: () => Bridge, store: KeyValueStore) {
    this.#bridge = bridge;
    this.#store = store;
    this.store = new Store<PlayerStates>({
      level: readVolume(store),
      preview: { playingId: null, sounding: [], share: 0, position: 0, length: 0, muted: {}, error: null, device: null },
      program: { playingId: null, label: '', path: null, from: 0, position: 0, length: 0, device: null, error: null, fellBack: false, layersOn: [], trimDb: null, shown: false },
    });
  }

  get states(): PlayerStates {
    return this.store.get();
  }

  // Hears when the part of the states that `selector` picks changes (by `equal`, the same value by default).
  subscribe<T>(selector: (states: PlayerStates) => T, listener: () => void, equal?: (a: T, b: T) => boolean): () => void {
    return this.store.select(selector, equal).subscribe(listener);
  }

  #set(change: { preview?: Partial<PreviewState>; program?: Partial<ProgramState>; level?: number }): void {
    this.store.set((states) => ({
      level: change.level ?? states.level,
      preview: change.preview ? { ...states.preview, ...change.preview } : states.preview,
      program: change.program ? { ...states.program, ...change.program } : states.program,
    }));
  }

  // ---- preview player ----------------------------------------------------------------------------------------

  // One file alone: stops when it plays and no start is given, else plays from the start or its first sound.
  toggle(asset: Asset, startSecs?: number): void {
    if (startSecs === undefined && this.states.preview.playingId === asset.id) {
      this.stopPreview();
      return;
    }
    void this.#startPreview(asset.id, [asset], startSecs ?? firstSoundSecs(asset));
  }

  // Several files together, from the earliest first sound among them.
  toggleMany(id: string, assets: readonly Asset[]): void {
    if (this.states.preview.playingId === id) {
      this.stopPreview();
      return;
    }
    const start = Math.min(...assets.map(firstSoundSecs));
    void this.#startPreview(id, assets, Number.isFinite(start) ? start : 0);
  }

  async #startPreview(id: string, assets: readonly Asset[], startSecs: number): Promise<void> {
    this.stopAll();
    const start = ++this.#start;
    const muted = this.states.preview.muted;
    const route = previewRoute(this.#programUsable, assets.map((asset) => asset.audio?.durationSecs ?? null));
    if (route !== 'page') {
      this.#set({ preview: { playingId: id, sounding: assets.map((a) => a.id), share: 0, position: startSecs, length: 0, error: null, device: null } });
      this.#previewStarting = start;
      try {
        await this.#prepareProgram();
        if (start !== this.#start) {
          // Stopped while the device was being opened: nothing was started.
          if (this.#previewStarting === start) this.#previewStarting = null;
          return;
        }
        const bridge = this.#bridge();
        let started: PlayerStarted;
        if (route === 'file') {
          const asset = assets[0] as Asset;
          if (muted[asset.id] === true) {
            this.#levelTakenDown = true;
            await bridge.playerVolume(0);
          }
          started = await bridge.playerPlay(asset.absPath, startSecs, false, null);
        } else {
          started = await bridge.playerLayers(assets.map((a) => ({ path: a.absPath, on: muted[a.id] !== true, trimDb: null })), false, false);
          if (startSecs > 0) await bridge.playerLayersSeek(startSecs);
        }
        if (this.#previewStarting === start) this.#previewStarting = null;
        if (start !== this.#start) {
          // Stopped while it started: nothing else plays, so the program is told to stop too.
          if (this.states.preview.playingId === null && this.states.program.playingId === null) bridge.playerStop().catch(() => undefined);
          return;
        }
        this.#previewRoute = route;
        this.#previewAssets = assets;
        this.#set({ preview: { device: started.device ?? 'System default', length: started.durationSecs ?? 0, error: started.error ?? null } });
        this.#followProgramPreview(start);
        return;
      } catch (error) {
        if (this.#previewStarting === start) this.#previewStarting = null;
        if (start !== this.#start) return;
        if (!(await this.#deviceFailed(error))) {
          if (start !== this.#start) return;
          this.#endPreview();
          this.#set({ preview: { playingId: null, sounding: [], error: errorText(error) } });
          return;
        }
        if (start !== this.#start) return;
      }
    }
    this.#previewRoute = 'page';
    const level = elementVolume(this.states.level);
    const sounding = assets.map((asset) => {
      const element = new Audio(localFileUrl(asset.absPath, inWindow()));
      element.preload = 'auto';
      element.volume = level;
      element.muted = muted[asset.id] === true;
      return { id: asset.id, element };
    });
    this.#preview = sounding;
    this.#set({ preview: { playingId: id, sounding: sounding.map((s) => s.id), share: 0, position: startSecs, length: 0, error: null } });
    const results = await Promise.all(sounding.map((s) => loaded(s.element)));
    if (start !== this.#start) return;
    const failed = assets.filter((_, index) => !results[index]).map((asset) => asset.fileName);
    this.#preview = sounding.filter((_, index) => results[index]);
    const error = unplayableText(failed);
    if (this.#preview.length === 0) {
      this.#set({ preview: { playingId: null, sounding: [], error } });
      return;
    }
    for (const { element } of this.#preview) {
      element.currentTime = keptInside(startSecs, element.duration);
      element.play().catch(() => undefined);
    }
    this.#set({ preview: { sounding: this.#preview.map((s) => s.id), error } });
    this.#follow(start);
  }

  #follow(start: number): void {
    const tick = () => {
      if (start !== this.#start || this.#preview.length === 0) return;
      const all = this.#preview.map((s) => times(s.element));
      if (all.every((element) => element.ended)) {
        this.stopPreview();
        return;
      }
      const master = masterIndex(all);
      const lead = all[master];
      for (const index of driftedIndexes(all, master)) {
        const element = this.#preview[index]?.element;
        if (element && lead) element.currentTime = lead.current;
      }
      const length = lead && Number.isFinite(lead.length) ? lead.length : 0;
      const position = lead?.current ?? 0;
      this.#set({ preview: { position, length, share: length > 0 ? Math.min(1, position / length) : 0 } });
      this.#frame = requestAnimationFrame(tick);
    };
    this.#frame = requestAnimationFrame(tick);
  }

  // The program plays the preview: where it is, until it ends.
  #followProgramPreview(start: number): void {
    this.#previewPoll = setInterval(() => {
      this.#bridge()
        .playerStatus()
        .then((status) => {
          if (start !== this.#start) return;
          if (!status.playing) {
            if (status.error) this.#set({ preview: { error: status.error } });
            this.#endPreview();
            return;
          }
          const length = status.durationSecs ?? this.states.preview.length;
          const position = status.positionSecs ?? this.states.preview.position;
          this.#set({ preview: { position, length, share: length > 0 ? Math.min(1, position / length) : 0 } });
        })
        .catch(() => undefined);
    }, STATUS_EVERY_MS);
  }

  // Moves the preview the program plays to `secs`: its layers are moved, one file is started again from there.
  #seekProgramPreview(secs: number): void {
    const { length, playingId } = this.states.preview;
    const at = keptInside(secs, length);
    this.#set({ preview: { position: at, share: length > 0 ? at / length : 0 } });
    if (this.#previewRoute === 'layers') {
      this.#bridge().playerLayersSeek(at).catch(() => undefined);
      return;
    }
    const asset = this.#previewAssets[0];
    if (asset && playingId !== null) void this.#startPreview(playingId, [asset], at);
  }

  #programPreview(): boolean {
    return this.#previewRoute === 'file' || this.#previewRoute === 'layers';
  }

  #masterLength(): number {
    const all = this.#preview.map((s) => times(s.element));
    const lead = all[masterIndex(all)];
    return lead && Number.isFinite(lead.length) ? lead.length : 0;
  }

  seekTo(share: number): void {
    if (this.#programPreview()) {
      this.#seekProgramPreview(share * this.states.preview.length);
      return;
    }
    const length = this.#masterLength();
    for (const { element } of this.#preview) element.currentTime = keptInside(share * length, element.duration);
  }

  skip(secs: number): void {
    if (this.#programPreview()) {
      this.#seekProgramPreview(this.states.preview.position + secs);
      return;
    }
    const all = this.#preview.map((s) => times(s.element));
    const lead = all[masterIndex(all)];
    if (!lead) return;
    for (const { element } of this.#preview) element.currentTime = keptInside(lead.current + secs, element.duration);
  }

  setMuted(id: string, muted: boolean): void {
    for (const s of this.#preview) if (s.id === id) s.element.muted = muted;
    this.#set({ preview: { muted: { ...this.states.preview.muted, [id]: muted } } });
    this.#muteInProgram();
  }

  // The mutes of the preview the program plays: each layer on or off, or the one file's level.
  #muteInProgram(): void {
    if (!this.#programPreview()) return;
    const bridge = this.#bridge();
    const muted = this.states.preview.muted;
    if (this.#previewRoute === 'file') {
      const only = this.#previewAssets[0];
      bridge.playerVolume(only && muted[only.id] === true ? 0 : this.states.level).catch(() => undefined);
      return;
    }
    this.#previewAssets.forEach((asset, index) => {
      bridge.playerLayerOn(index, muted[asset.id] !== true).catch((error: unknown) => this.#set({ preview: { error: errorText(error) } }));
    });
  }

  // Mutes every sounding file but these.
  solo(ids: readonly string[]): void {
    const muted: Record<string, boolean> = { ...this.states.preview.muted };
    for (const s of this.#preview) {
      muted[s.id] = !ids.includes(s.id);
      s.element.muted = muted[s.id] === true;
    }
    for (const asset of this.#previewAssets) muted[asset.id] = !ids.includes(asset.id);
    this.#set({ preview: { muted } });
    this.#muteInProgram();
  }

  stopPreview(): void {
    // A preview the program's player is still starting sees this and stops it there once it answers.
    if (this.#previewStarting === this.#start) this.#start += 1;
    const inProgram = this.#programPreview() && this.states.preview.playingId !== null;
    this.#endPreview();
    if (inProgram) this.#bridge().playerStop().catch(() => undefined);
  }

  #endPreview(): void {
    cancelAnimationFrame(this.#frame);
    if (this.#previewPoll !== null) clearInterval(this.#previewPoll);
    this.#previewPoll = null;
    for (const { element } of this.#preview) {
      element.pause();
      element.removeAttribute('src');
    }
    this.#preview = [];
    // A muted single file took the program's level down with it, whether it played, was refused or was stopped
    // while it started: the next sound plays at the level again.
    if (this.#levelTakenDown) {
      this.#levelTakenDown = false;
      this.#bridge().playerVolume(this.states.level).catch(() => undefined);
    }
    this.#previewRoute = null;
    this.#previewAssets = [];
    if (this.states.preview.playingId !== null) this.#set({ preview: { playingId: null, sounding: [], share: 0, position: 0, device: null } });
  }

  clearError(): void {
    this.#set({ preview: { error: null } });
  }

  // ---- level -----------------------------------------------------------------------------------------------------

  setVolume(level: number): void {
    const gain = clampGain(level);
    writeVolume(this.#store, gain);
    this.#set({ level: gain });
    for (const { element } of this.#preview) element.volume = elementVolume(gain);
    for (const element of this.#fallback) element.volume = elementVolume(gain);
    const mutedFile = this.#previewRoute === 'file' && this.#previewAssets.some((a) => this.states.preview.muted[a.id] === true);
    if (this.#programUsable && this.#programPrepared && !mutedFile) this.#bridge().playerVolume(gain).catch(() => undefined);
  }

  // ---- program's player ----------------------------------------------------------------------------------------

  async #prepareProgram(): Promise<void> {
    if (this.#programPrepared) return;
    const bridge = this.#bridge();
    await bridge.playerVolume(this.states.level);
    const stored = this.#store.getItem(KEYS.playerDevice);
    try {
      await bridge.playerSelect(stored);
    } catch (error) {
      if (stored === null) throw error;
      await bridge.playerSelect(null);
    }
    this.#programPrepared = true;
  }

  toggleProgram(id: string, path: string, options: { from?: number; label?: string; trimDb?: number } = {}): void {
    if (this.states.program.playingId === id) this.stopProgram();
    else void this.play(id, path, options);
  }

  async play(id: string, path: string, options: { from?: number; label?: string; trimDb?: number } = {}): Promise<void> {
    this.stopAll();
    const start = ++this.#start;
    const from = options.from ?? 0;
    const label = options.label ?? path.split(/[\\/]/).pop() ?? path;
    this.#layered = false;
    this.#set({ program: { playingId: id, label, path, from, position: from, length: 0, shown: true, layersOn: [], trimDb: options.trimDb ?? null } });
    if (this.#programUsable) {
      try {
        await this.#prepareProgram();
        // A Stop while the device was being opened: the play it stopped never begins.
        if (start !== this.#start) return;
        const started = await this.#bridge().playerPlay(path, from, false, options.trimDb ?? null);
        if (start !== this.#start) return;
        this.#set({ program: { device: started.device, length: started.durationSecs ?? 0, error: started.error ?? null } });
        this.#startPolling(start);
        return;
      } catch (error) {
        if (start !== this.#start) return;
        if (!(await this.#deviceFailed(error))) {
          if (start === this.#start) this.#soundRefused(error);
          return;
        }
        if (start !== this.#start) return;
      }
    }
    this.#playInWindow(start, [{ path, on: true, label, trimDb: options.trimDb ?? null }], from, false);
  }

  async playLayers(id: string, sounds: readonly LayerSound[], options: { align: boolean; repeat: boolean | null; label?: string }): Promise<void> {
    this.stopAll();
    const start = ++this.#start;
    const label = options.label ?? sounds.filter((s) => s.on).map((s) => s.label).join(' + ');
    this.#layered = true;
    this.#set({ program: { playingId: id, label, path: null, from: 0, position: 0, length: 0, shown: true, layersOn: sounds.map((s) => s.on), trimDb: null } });
    if (this.#programUsable) {
      try {
        await this.#prepareProgram();
        if (start !== this.#start) return;
        const layers = sounds.map((s) => ({ path: s.path, on: s.on, trimDb: s.trimDb }));
        const started = await this.#bridge().playerLayers(layers, options.align, options.repeat);
        if (start !== this.#start) return;
        this.#set({ program: { device: started.device, length: started.durationSecs ?? 0, layersOn: started.layersOn ?? sounds.map((s) => s.on) } });
        this.#startPolling(start);
        return;
      } catch (error) {
        if (start !== this.#start) return;
        if (!(await this.#deviceFailed(error))) {
          if (start === this.#start) this.#soundRefused(error);
          return;
        }
        if (start !== this.#start) return;
      }
    }
    this.#playInWindow(start, sounds, 0, options.repeat === true);
  }

  setLayerOn(index: number, on: boolean): void {
    const layersOn = [...this.states.program.layersOn];
    layersOn[index] = on;
    this.#set({ program: { layersOn } });
    const element = this.#fallback[index];
    if (element) element.muted = !on;
    else if (this.#programUsable) this.#bridge().playerLayerOn(index, on).catch((error: unknown) => this.#set({ program: { error: errorText(error) } }));
  }

  seek(secs: number): void {
    const program = this.states.program;
    if (program.playingId === null) return;
    if (this.#fallback.length > 0) {
      for (const element of this.#fallback) element.currentTime = keptInside(secs, element.duration);
      return;
    }
    if (this.#layered) {
      this.#bridge().playerLayersSeek(secs).catch(() => undefined);
    } else if (program.path !== null) {
      void this.play(program.playingId, program.path, { from: secs, label: program.label, ...(program.trimDb !== null ? { trimDb: program.trimDb } : {}) });
    }
  }

  preload(paths: readonly string[]): void {
    if (paths.length === 0 || !this.#programUsable) return;
    this.#bridge().playerPreload([...paths]).catch(() => undefined);
  }

  // The program refused a play. Only a device that won't open moves this page to the window's playback, for good:
  // the program's player then has no device. A sound it can't play (moved or removed since it was listed, refused
  // by the decoder, outside the opened folders) is its own fault, and the next sounds still play on the device.
  async #deviceFailed(error: unknown): Promise<boolean> {
    const status = await this.#bridge()
      .playerStatus()
      .catch(() => null);
    if (status !== null && typeof status.device === 'string' && status.device !== '') return false;
    this.#giveUpProgram(error);
    return true;
  }

  // The sound ends at once with the program's reason in the transport bar.
  #soundRefused(error: unknown): void {
    this.#endProgram();
    this.#set({ program: { error: errorText(error) } });
  }

  // The device failed: this page plays in the window from now on; the reason stays for the transport bar.
  #giveUpProgram(error: unknown): void {
    this.#programUsable = false;
    this.#set({ program: { error: errorText(error), fellBack: true, device: null } });
  }

  #playInWindow(start: number, sounds: readonly LayerSound[], from: number, repeat: boolean): void {
    const level = this.states.level;
    this.#fallback = sounds.map((sound) => {
      const element = new Audio(localFileUrl(sound.path, inWindow()));
      element.volume = elementVolume(level, sound.trimDb);
      element.muted = !sound.on;
      element.loop = repeat;
      element.addEventListener('loadedmetadata', () => {
        element.currentTime = keptInside(from, element.duration);
      }, { once: true });
      // A sound gone since it was listed, or one the window can't decode, never starts: without this the transport
      // bar would say it plays, at 0:00, for good.
      element.addEventListener('error', () => {
        if (start !== this.#start) return;
        this.#endProgram();
        this.#set({ program: { error: unplayableText([sound.label]) } });
      }, { once: true });
      element.play().catch(() => undefined);
      return element;
    });
    const lead = this.#fallback[0];
    if (!lead) return;
    const tick = () => {
      if (start !== this.#start) return;
      if (lead.ended) {
        this.stopProgram();
        return;
      }
      this.#set({ program: { position: lead.currentTime, length: Number.isFinite(lead.duration) ? lead.duration : 0 } });
      this.#frame = requestAnimationFrame(tick);
    };
    this.#frame = requestAnimationFrame(tick);
  }

  #startPolling(start: number): void {
    this.#poll = setInterval(() => {
      this.#bridge()
        .playerStatus()
        .then((status) => {
          if (start !== this.#start) return;
          if (!status.playing) {
            // A device that stopped under the sound says why; the next play opens it again.
            if (status.error) this.#set({ program: { error: status.error } });
            this.#endProgram();
            return;
          }
          this.#set({
            program: {
              position: status.positionSecs ?? this.states.program.position,
              length: status.durationSecs ?? this.states.program.length,
              layersOn: status.layersOn ?? this.states.program.layersOn,
            },
          });
        })
        .catch(() => undefined);
    }, STATUS_EVERY_MS);
  }

  #endProgram(): void {
    if (this.#poll !== null) clearInterval(this.#poll);
    this.#poll = null;
    cancelAnimationFrame(this.#frame);
    for (const element of this.#fallback) {
      element.pause();
      element.removeAttribute('src');
    }
    this.#fallback = [];
    if (this.states.program.playingId !== null) this.#set({ program: { playingId: null, position: 0 } });
  }

  stopProgram(): void {
    // A play still opening the device sees it was stopped and never begins.
    this.#start += 1;
    const sounding = this.states.program.playingId !== null && this.#fallback.length === 0;
    this.#endProgram();
    if (sounding && this.#programUsable) this.#bridge().playerStop().catch(() => undefined);
  }

  closeProgramBar(): void {
    this.#set({ program: { shown: false } });
  }

  // Starting either player stops the other; leaving the page stops both.
  stopAll(): void {
    this.#start += 1;
    this.stopPreview();
    this.stopProgram();
  }
}

export const PlayersContext = createContext<Players | null>(null);

// The players, to call; a component draws what they play through `usePlayerState`.
export function usePlayers(): Players {
  const players = useContext(PlayersContext);
  if (!players) throw new Error('The players are missing');
  return players;
}

// The part of what the players play that `selector` picks; the component draws again only when that part changes.
export function usePlayerState<T>(selector: (states: PlayerStates) => T, equal?: (a: T, b: T) => boolean): T {
  return useStore(usePlayers().store, selector, equal);
}
