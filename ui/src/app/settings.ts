// Every user setting lives in the web view's local storage under keys beginning `vorn.`; the program keeps no
// settings file. A value that is missing, unreadable or of the wrong shape reads as its default, and a write that
// fails (storage full or switched off) is ignored: settings are a convenience, never a reason to stop.

import { normaliseGroup } from '../common/groups';
import type { GroupId, UserTerm } from '../records/types';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export const KEYS = {
  settings: 'vorn.settings',
  buildProfile: 'vorn.buildProfile',
  tourSeen: 'vorn.tourSeen',
  guidesSeen: 'vorn.guidesSeen',
  guidesOff: 'vorn.guidesOff',
  namePrefix: 'vorn.namePrefix',
  confirmedSession: 'vorn.confirmedSession',
  dawVersions: 'vorn.dawVersions',
  playerDevice: 'vorn.playerDevice',
  playerVolume: 'vorn.playerVolume',
  evenLevel: 'vorn.evenLevel',
  csvMappings: 'vorn.csvMappings',
  metaDrafts: 'vorn.metaDrafts',
  trackDetails: 'vorn.trackDetails',
} as const;

// Earlier builds kept three of the keys under another prefix.
const LEGACY_KEYS: readonly (readonly [string, string])[] = [
  ['kelm.settings', KEYS.settings],
  ['kelm.buildProfile', KEYS.buildProfile],
  ['kelm.tourSeen', KEYS.tourSeen],
];

export type Theme = 'dark' | 'light' | 'system';

export interface SavedProfile {
  id: string;
  name: string;
  profile: Record<string, unknown>;
}

export interface StudioSettings {
  profile: ({ name: string } & Record<string, unknown>) | null;
  branding: ({ name: string } & Record<string, unknown>) | null;
  style: { names: Record<string, string>; colours: Record<string, string> };
}

export interface Settings {
  profiles: SavedProfile[];
  defaultProfile: string | null;
  terms: UserTerm[];
  destination: string | null;
  theme: Theme;
  studio: StudioSettings;
}

export function defaultSettings(): Settings {
  return {
    profiles: [],
    defaultProfile: null,
    terms: [],
    destination: null,
    theme: 'dark',
    studio: { profile: null, branding: null, style: { names: {}, colours: {} } },
  };
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function textMap(value: unknown): Record<string, string> | null {
  if (!isRecord(value)) return null;
  const out: Record<string, string> = {};
  for (const [key, item] of Object.entries(value)) {
    if (typeof item !== 'string') return null;
    out[key] = item;
  }
  return out;
}

function namedRecord(value: unknown): ({ name: string } & Record<string, unknown>) | null {
  return isRecord(value) && typeof value.name === 'string' ? (value as { name: string } & Record<string, unknown>) : null;
}

function readTheme(value: unknown): Theme {
  return value === 'light' || value === 'system' || value === 'dark' ? value : 'dark';
}

function termKey(term: string): string {
  return term.trim().toLowerCase();
}

function compareTerms(a: UserTerm, b: UserTerm): number {
  const left = termKey(a.term);
  const right = termKey(b.term);
  return left < right ? -1 : left > right ? 1 : 0;
}

function readTerm(value: unknown): UserTerm | null {
  if (!isRecord(value) || typeof value.term !== 'string' || value.term.trim() === '') return null;
  const instrument = typeof value.instrument === 'string' && value.instrument !== '' ? value.instrument : null;
  return { term: value.term.trim(), group: normaliseGroup(value.group), instrument };
}

// Sorted by term, one entry per term (trimmed, any case); of two entries for one term the later wins.
export function readTerms(value: unknown): UserTerm[] {
  if (!Array.isArray(value)) return [];
  const byKey = new Map<string, UserTerm>();
  for (const item of value) {
    const term = readTerm(item);
    if (term) byKey.set(termKey(term.term), term);
  }
  return [...byKey.values()].sort(compareTerms);
}

// Adds or replaces the entry for `term`; an empty term changes nothing.
export function withTerm(terms: readonly UserTerm[], term: string, group: GroupId, instrument: string | null): UserTerm[] {
  const trimmed = term.trim();
  if (trimmed === '') return [...terms];
  const kept = terms.filter((entry) => termKey(entry.term) !== termKey(trimmed));
  return [...kept, { term: trimmed, group: normaliseGroup(group), instrument }].sort(compareTerms);
}

function readProfiles(value: unknown): SavedProfile[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (item): item is SavedProfile =>
      isRecord(item) && typeof item.id === 'string' && typeof item.name === 'string' && isRecord(item.profile),
  );
}

function readStudio(value: unknown): StudioSettings {
  const fallback = defaultSettings().studio;
  if (!isRecord(value)) return fallback;
  const style = isRecord(value.style) ? value.style : {};
  return {
    profile: namedRecord(value.profile),
    branding: namedRecord(value.branding),
    style: { names: textMap(style.names) ?? {}, colours: textMap(style.colours) ?? {} },
  };
}

// The settings record from its stored text, each part that doesn't read taking its default.
export function parseSettings(text: string | null): Settings {
  const fallback = defaultSettings();
  if (text === null) return fallback;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return fallback;
  }
  if (!isRecord(value)) return fallback;
  return {
    profiles: readProfiles(value.profiles),
    defaultProfile: typeof value.defaultProfile === 'string' ? value.defaultProfile : null,
    terms: readTerms(value.terms),
    destination: typeof value.destination === 'string' ? value.destination : null,
    theme: readTheme(value.theme),
    studio: readStudio(value.studio),
  };
}

function safeGet(store: KeyValueStore, key: string): string | null {
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

// False when the store refused the value (full, or switched off): the setting then lasts for this run only.
function safeSet(store: KeyValueStore, key: string, value: string): boolean {
  try {
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

function safeRemove(store: KeyValueStore, key: string): void {
  try {
    store.removeItem(key);
  } catch {
    // As above.
  }
}

// Moves each legacy key to its `vorn.` name, once: a value already under the new name wins, and a legacy value
// is only removed once its copy reads back the same.
export function migrateLegacyKeys(store: KeyValueStore): void {
  for (const [legacy, current] of LEGACY_KEYS) {
    try {
      const value = store.getItem(legacy);
      if (value === null) continue;
      if (store.getItem(current) === null) {
        store.setItem(current, value);
        if (store.getItem(current) !== value) continue;
      }
      store.removeItem(legacy);
    } catch {
      // One pair failing leaves the others to move.
    }
  }
}

export function loadSettings(store: KeyValueStore): Settings {
  return parseSettings(safeGet(store, KEYS.settings));
}

// True when the settings will be there at the next start.
export function saveSettings(store: KeyValueStore, settings: Settings): boolean {
  return safeSet(store, KEYS.settings, JSON.stringify(settings));
}

export function readFlag(store: KeyValueStore, key: string): boolean {
  return safeGet(store, key) === '1';
}

export function writeFlag(store: KeyValueStore, key: string, on: boolean): void {
  if (on) safeSet(store, key, '1');
  else safeRemove(store, key);
}

export function readJson<T>(store: KeyValueStore, key: string, fallback: T, accept: (value: unknown) => value is T): T {
  const text = safeGet(store, key);
  if (text === null) return fallback;
  try {
    const value: unknown = JSON.parse(text);
    return accept(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

// The entries of a stored object whose values `accept` takes: one entry that doesn't read (an older build's shape,
// an edit by hand) is passed over, never every other entry with it; anything but an object reads as none.
export function readJsonEntries<T>(store: KeyValueStore, key: string, accept: (value: unknown) => value is T): Record<string, T> {
  const stored = readJson<Record<string, unknown>>(store, key, {}, (value): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value));
  return Object.fromEntries(Object.entries(stored).filter((entry): entry is [string, T] => accept(entry[1])));
}

// The items of a stored list that `accept` takes, the rest passed over; anything but a list reads as none.
export function readJsonItems<T>(store: KeyValueStore, key: string, accept: (value: unknown) => value is T): T[] {
  return readJson<unknown[]>(store, key, [], Array.isArray).filter(accept);
}

export function writeJson(store: KeyValueStore, key: string, value: unknown): void {
  safeSet(store, key, JSON.stringify(value));
}

export function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

// The player's volume: above 0 and at most 2, else 1.
export function readVolume(store: KeyValueStore): number {
  const text = safeGet(store, KEYS.playerVolume);
  if (text === null || text.trim() === '') return 1;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 && value <= 2 ? value : 1;
}

export function writeVolume(store: KeyValueStore, volume: number): void {
  const clamped = Math.min(2, Math.max(0, Number.isFinite(volume) ? volume : 1));
  safeSet(store, KEYS.playerVolume, String(clamped));
}

// The name prefixes per folder root.
export function readNamePrefixes(store: KeyValueStore): Record<string, string> {
  return textMap(readJson<unknown>(store, KEYS.namePrefix, {}, (value): value is unknown => true)) ?? {};
}

// The store the page uses: the web view's local storage, or a memory-only stand-in where there is none.
export function pageStore(): KeyValueStore {
  try {
    if (typeof localStorage !== 'undefined' && localStorage !== null) return localStorage;
  } catch {
    // Storage switched off: fall through.
  }
  const memory = new Map<string, string>();
  return {
    getItem: (key) => memory.get(key) ?? null,
    setItem: (key, value) => void memory.set(key, value),
    removeItem: (key) => void memory.delete(key),
  };
}
