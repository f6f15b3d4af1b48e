// The Library screen's search over every scanned sound: the query read into tempo ranges, keys, groups and words,
// the entries that match it in the order they are shown, the favourites with the fresher index entry merged in,
// and the matches for one entry.

import type { Favourite, LibraryEntry } from '../../common/favourites';
import { sameSound } from '../../common/favourites';
import type { MusicalKey } from '../../records/types';
import { closeInTone, descriptorValues, keyRelation, pitchClass, tempoRelation } from '../samples/sample_words';

export const SHOWN = 300;

const GROUP_WORDS: Record<string, string> = {
  drum: 'drums',
  drums: 'drums',
  perc: 'drums',
  percussion: 'drums',
  bass: 'bass',
  guitar: 'guitars',
  guitars: 'guitars',
  gtr: 'guitars',
  keys: 'keys',
  piano: 'keys',
  synth: 'synths',
  synths: 'synths',
  strings: 'stringsBrass',
  brass: 'stringsBrass',
  vocal: 'vocals',
  vocals: 'vocals',
  vox: 'vocals',
  lead: 'vocals',
  backing: 'vocals',
  bv: 'vocals',
  bvs: 'vocals',
  fx: 'fx',
  reference: 'reference',
  mix: 'reference',
  unknown: 'unknown',
  stringsbrass: 'stringsBrass',
};

const MODE_WORDS = 'm|min|minor|maj|major';

export interface LibraryQuery {
  tempo: [number, number] | null;
  key: { pitch: number; mode: 'major' | 'minor' | null } | null;
  groups: string[];
  words: string[];
}

// The query normalised and read token by token. Names stored decomposed (accents as separate marks, as Mac
// drives and zips keep them) and typed composed must meet, so both sides are composed.
export function readQuery(text: string): LibraryQuery {
  const normal = text
    .toLowerCase()
    .normalize('NFC')
    .replace(new RegExp(`\\b([a-g][#b♯♭]?)\\s+(${MODE_WORDS})\\b`, 'g'), '$1$2')
    .replace(/(\d+)\s*-\s*(\d+)\s*bpm\b/g, '$1-$2bpm')
    .replace(/(\d+)\s+bpm\b/g, '$1bpm');
  const query: LibraryQuery = { tempo: null, key: null, groups: [], words: [] };
  for (const raw of normal.split(/\s+/).filter((t) => t !== '')) {
    const tempo = /^(?:bpm:)?(\d{2,3})(?:-(\d{2,3}))?(bpm)?$/.exec(raw);
    if (tempo && (tempo[2] !== undefined || tempo[3] !== undefined || raw.startsWith('bpm:'))) {
      const low = Number(tempo[1]);
      query.tempo = tempo[2] !== undefined ? [Math.min(low, Number(tempo[2])), Math.max(low, Number(tempo[2]))] : [low - 2, low + 2];
      continue;
    }
    const token = raw.replace(/^key:/, '');
    const key = new RegExp(`^([a-g])([#b♯♭]?)(${MODE_WORDS})?$`).exec(token);
    if (key && (key[3] !== undefined || key[2] !== '' || raw.startsWith('key:'))) {
      const pitch = pitchClass(`${(key[1] ?? '').toUpperCase()}${key[2] ?? ''}`);
      if (pitch !== null) {
        const mode = key[3] === undefined ? null : ['m', 'min', 'minor'].includes(key[3]) ? 'minor' : 'major';
        query.key = { pitch, mode };
        continue;
      }
    }
    // Own words only: a plain object also answers "constructor" and the like from its prototype.
    const word = raw.replace(/^group:/, '');
    const group = Object.hasOwn(GROUP_WORDS, word) ? GROUP_WORDS[word] : undefined;
    if (group) {
      query.groups.push(group);
      continue;
    }
    query.words.push(raw);
  }
  return query;
}

// A key text as the library keeps it ("F# minor", "Bb", "A min"), or null.
export function parsedKey(text: string | null): MusicalKey | null {
  if (!text) return null;
  const match = /^\s*([A-Ga-g])([#b♯♭]?)\s*(m|min|minor|maj|major)?\b/i.exec(text);
  if (!match) return null;
  const mode = match[3] !== undefined && ['m', 'min', 'minor'].includes(match[3].toLowerCase()) ? 'minor' : 'major';
  return { tonic: `${(match[1] ?? '').toUpperCase()}${match[2] ?? ''}`, mode };
}

export function matchesQuery(entry: LibraryEntry, query: LibraryQuery): boolean {
  if (query.groups.length > 0 && !query.groups.includes(entry.group)) return false;
  if (query.tempo) {
    if (entry.tempoBpm === null || entry.tempoBpm < query.tempo[0] || entry.tempoBpm > query.tempo[1]) return false;
  }
  if (query.key) {
    const key = parsedKey(entry.key);
    if (!key || pitchClass(key.tonic) !== query.key.pitch) return false;
    if (query.key.mode !== null && key.mode !== query.key.mode) return false;
  }
  const text = [entry.trackName ?? '', entry.relPath, entry.root, entry.group, entry.instrument ?? ''].join(' ').toLowerCase().normalize('NFC');
  return query.words.every((word) => text.includes(word));
}

// What All sounds shows for the query: existing entries first, then by file name; one more than shown tells that
// there are more.
export function searchLibrary(entries: readonly LibraryEntry[], text: string): { shown: LibraryEntry[]; more: boolean } {
  const query = readQuery(text);
  const found = entries
    .filter((entry) => matchesQuery(entry, query))
    .sort((a, b) => Number(b.exists) - Number(a.exists) || a.fileName.localeCompare(b.fileName))
    .slice(0, SHOWN + 1);
  return { shown: found.slice(0, SHOWN), more: found.length > SHOWN };
}

// The files "Drag all" hands to the DAW: only those still on the disk, as one missing file refuses the whole drag.
export function draggedPaths(shown: readonly LibraryEntry[]): string[] {
  return shown.filter((entry) => entry.exists).map((entry) => entry.absPath);
}

// The favourites with the fresher index entry merged in; the favourite's track name stays when the entry has none.
export function freshFavourites(favourites: readonly Favourite[], entries: readonly LibraryEntry[]): Favourite[] {
  return favourites.map((favourite) => {
    const entry = entries.find((e) => e.absPath === favourite.absPath) ?? entries.find((e) => sameSound(e, favourite));
    if (!entry) return favourite;
    return { ...entry, trackName: entry.trackName ?? favourite.trackName, addedUnix: favourite.addedUnix };
  });
}

export const LIKE_INTRO = 'Files of the same kind that are close in tone and length. It doesn’t judge musical style: listen to decide.';
export const LIKE_NONE = 'Nothing else of this kind is close enough. Older projects may need opening again to be measured.';
export const GOES_INTRO = 'Parts that fit in tempo and key. Keys are best guesses, so check each by ear.';
export const GOES_NO_KEY = ' This one has no key, so only tempo is matched.';
export const GOES_NONE = 'Nothing else fits this one’s tempo and key.';

export function entryLike(chosen: LibraryEntry, entries: readonly LibraryEntry[]) {
  const look = descriptorValues(chosen.look, 9);
  if (!look) return [];
  const candidates = entries.filter(
    (e) => e.exists && !sameSound(e, chosen) && e.group === chosen.group && e.instrument === chosen.instrument,
  );
  return closeInTone(look, candidates, (e) => descriptorValues(e.look, 9), (e) => e.fileName);
}

export interface EntryGoes {
  entry: LibraryEntry;
  score: number;
  tempo: string;
  key: string;
  adds: string | null;
}

export function entryGoesWith(chosen: LibraryEntry, entries: readonly LibraryEntry[]): EntryGoes[] {
  if (chosen.tempoBpm === null) return [];
  const chosenKey = parsedKey(chosen.key);
  const out: EntryGoes[] = [];
  for (const entry of entries) {
    if (!entry.exists || entry.tempoBpm === null || sameSound(entry, chosen)) continue;
    const tempo = tempoRelation(chosen.tempoBpm, entry.tempoBpm);
    if (!tempo) continue;
    const key = parsedKey(entry.key);
    const relation = chosenKey && key ? keyRelation(chosenKey, key) : null;
    if (relation?.score === 0) continue;
    const adds = entry.group !== chosen.group ? (entry.instrument ?? entry.group) : null;
    const keyText = relation && entry.key ? `${relation.text} (${entry.key})` : entry.key ? `Key ${entry.key}` : 'Key unknown';
    out.push({ entry, score: tempo.score + (relation ? relation.score : 0.5) + (adds ? 1 : 0), tempo: `${tempo.text} (${Math.round(entry.tempoBpm)} bpm)`, key: keyText, adds });
  }
  out.sort((a, b) => b.score - a.score || a.entry.fileName.localeCompare(b.entry.fileName));
  return out.slice(0, 12);
}
