// Favourite sounds: the library entry the page sends for a track file, and which files the stored favourites
// hold. Two sounds are the same sound when their full paths are equal, or when both have an audio hash and the
// hashes are equal; the program keeps its favourites by the same rule.

import type { Asset } from '../records/types';
import { keyName } from './format';

// One sound as the library keeps it; also the body of a favourite.
export interface LibraryEntry {
  id: string;
  root: string;
  trackName: string | null;
  relPath: string;
  absPath: string;
  fileName: string;
  group: string;
  instrument: string | null;
  confidence: string;
  tempoBpm: number | null;
  key: string | null;
  durationSecs: number | null;
  sampleRate: number | null;
  channels: number | null;
  sizeBytes: number;
  modifiedUnix: number | null;
  audioHash: string | null;
  exists: boolean;
  look?: string;
}

export interface Favourite extends LibraryEntry {
  addedUnix: number;
}

export type SoundRef = Pick<LibraryEntry, 'absPath' | 'audioHash'>;

export function sameSound(a: SoundRef, b: SoundRef): boolean {
  if (a.absPath === b.absPath) return true;
  return a.audioHash !== null && b.audioHash !== null && a.audioHash === b.audioHash;
}

export function isFavourite(favourites: readonly SoundRef[], sound: SoundRef): boolean {
  return favourites.some((favourite) => sameSound(favourite, sound));
}

function withoutExtension(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

// The entry `favourite_set` is sent for a track file of the open folder `root`, shown under `name`: the track name
// is kept only when it says more than the file name does.
export function libraryEntryOf(asset: Asset, root: string, name: string): LibraryEntry {
  return {
    id: asset.id,
    root,
    trackName: name !== withoutExtension(asset.fileName) ? name : null,
    relPath: asset.relPath,
    absPath: asset.absPath,
    fileName: asset.fileName,
    group: asset.label.group,
    instrument: asset.label.instrument,
    confidence: asset.label.confidence,
    tempoBpm: asset.tempoBpm,
    key: asset.key ? keyName(asset.key) : null,
    durationSecs: asset.audio?.durationSecs ?? null,
    sampleRate: asset.audio?.sampleRate ?? null,
    channels: asset.audio?.channels ?? null,
    sizeBytes: asset.sizeBytes,
    modifiedUnix: asset.modifiedUnix,
    audioHash: asset.audioHash,
    exists: true,
  };
}

// What the star says and does for a sound named `name`.
export function starTexts(on: boolean, name: string): { label: string; hint: string } {
  return on
    ? { label: `Remove ${name} from favourites`, hint: 'In your favourites' }
    : { label: `Add ${name} to favourites`, hint: 'Add to favourites' };
}

// The list after starring (`on`) or unstarring `entry`: every same sound taken out, and when starred the entry put
// first with its time. What the program does with its store; the demo keeps its list this way in memory.
export function withFavourite(list: readonly Favourite[], entry: LibraryEntry, on: boolean, addedUnix: number): Favourite[] {
  const rest = list.filter((favourite) => !sameSound(favourite, entry));
  return on ? [{ ...entry, addedUnix }, ...rest] : rest;
}
