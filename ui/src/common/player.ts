// The arithmetic and texts of the page's two players: the level control, where a file's sound starts, keeping
// several audio elements in step, and the words of the transport bar.

import type { Asset } from '../records/types';

export const MIN_DB = -40;
export const MAX_DB = 6;
export const MAX_GAIN = 2;
// Elements are kept this far from their end, so a seek never lands on "ended".
export const END_MARGIN_SECS = 0.05;
// Elements further than this from the master's time are moved to it.
export const DRIFT_SECS = 0.04;
const LEAD_IN_SECS = 0.15;

export function dbOfGain(gain: number): number {
  if (!(gain > 0)) return MIN_DB;
  return Math.min(MAX_DB, Math.max(MIN_DB, Math.round(20 * Math.log10(gain))));
}

export function gainOfDb(db: number): number {
  if (db <= MIN_DB) return 0;
  return Math.min(MAX_GAIN, 10 ** (db / 20));
}

export function levelText(gain: number): string {
  if (!(gain > 0)) return 'Off';
  const db = Math.round(20 * Math.log10(gain));
  return `${db > 0 ? '+' : ''}${db} dB`;
}

export function clampGain(gain: number): number {
  return Number.isFinite(gain) ? Math.min(MAX_GAIN, Math.max(0, gain)) : 1;
}

// The gain of a web-view audio element: the level with only a cut of the trim applied, at most 1.
export function elementVolume(level: number, trimDb: number | null = null): number {
  const trim = trimDb !== null && trimDb < 0 ? 10 ** (trimDb / 20) : 1;
  return Math.min(1, Math.max(0, level * trim));
}

// Where a file's sound starts, less a short lead-in: 0 when either fact is unknown.
export function firstSoundSecs(asset: Pick<Asset, 'audio' | 'stats'>): number {
  const frames = asset.stats?.leadSilenceFrames;
  const rate = asset.audio?.sampleRate;
  if (typeof frames !== 'number' || typeof rate !== 'number' || rate <= 0) return 0;
  return Math.max(0, frames / rate - LEAD_IN_SECS);
}

export function keptInside(secs: number, lengthSecs: number): number {
  const end = Number.isFinite(lengthSecs) && lengthSecs > 0 ? Math.max(0, lengthSecs - END_MARGIN_SECS) : Infinity;
  return Math.min(end, Math.max(0, secs));
}

export interface ElementTimes {
  current: number;
  length: number; // NaN or Infinity while unknown
  ended: boolean;
}

// The element the others follow: the longest one that hasn't ended, else the first.
export function masterIndex(elements: readonly ElementTimes[]): number {
  let best = -1;
  for (let i = 0; i < elements.length; i += 1) {
    const element = elements[i];
    if (!element || element.ended) continue;
    const best_ = best >= 0 ? elements[best] : undefined;
    if (!best_ || lengthOf(element) > lengthOf(best_)) best = i;
  }
  return best >= 0 ? best : 0;
}

function lengthOf(element: ElementTimes): number {
  return Number.isFinite(element.length) ? element.length : 0;
}

// The elements to move to the master's time: still playing, drifted too far, and long enough to reach it.
export function driftedIndexes(elements: readonly ElementTimes[], master: number): number[] {
  const lead = elements[master];
  if (!lead) return [];
  const out: number[] = [];
  elements.forEach((element, index) => {
    if (index === master || element.ended) return;
    if (lead.current >= lengthOf(element)) return;
    if (Math.abs(element.current - lead.current) > DRIFT_SECS) out.push(index);
  });
  return out;
}

// The error shown when files can't be played in the page.
export function unplayableText(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  if (names.length === 1) {
    return `${names[0]} can't be played here (moved, or a format this computer can't preview). Vorn can still read and deliver it.`;
  }
  const listed = names.slice(0, 3).join(', ');
  return `${names.length} files can't be played here: ${listed}${names.length > 3 ? '…' : ''}.`;
}

// "m:ss" for the transport bar and the details panel.
export function clockText(secs: number | null | undefined): string {
  const whole = typeof secs === 'number' && Number.isFinite(secs) && secs > 0 ? Math.floor(secs) : 0;
  return `${Math.floor(whole / 60)}:${(whole % 60).toString().padStart(2, '0')}`;
}

// The address a granted local file is fetched from: the window's file scheme, or in serve mode the /file/ route of
// the page's own origin (the media cookie the page's first answer set lets it in; the run's token never travels
// in a cookie).
export function localFileUrl(absPath: string, inWindow: boolean): string {
  // A path that starts at "/" is this system's, where a backslash is a character of a name ("Take 1\2.wav") and
  // turning it into a separator names a file that isn't there; only a Windows path ("C:\Songs\…") uses it so.
  const forward = absPath.startsWith('/') ? absPath : absPath.replace(/\\/g, '/');
  const path = forward.startsWith('/') ? forward : `/${forward}`;
  const encoded = path.split('/').map(encodeURIComponent).join('/');
  return inWindow ? `vorn-file://${encoded}` : `/file${encoded}`;
}

// What the preview player plays when Arrange plays every lane, or one group's lanes, together. The transport bar's
// title reads the same ids, so they are made here and nowhere else.
export const PLAY_ALL_ID = 'arrange:all';
const GROUP_PLAY_PREFIX = 'arrange:group:';

export function groupPlayId(group: string): string {
  return `${GROUP_PLAY_PREFIX}${group}`;
}

// The title of the transport bar for what the preview player plays.
export function previewTitle(id: string, fileName: (id: string) => string | null, groupName: (id: string) => string): string {
  if (id === PLAY_ALL_ID) return 'Everything';
  if (id.startsWith(GROUP_PLAY_PREFIX)) return groupName(id.slice(GROUP_PLAY_PREFIX.length));
  return fileName(id) ?? id;
}

// What the transport bar says under the preview's title: the output device when the program plays it.
export function previewDetail(sounding: number, device: string | null = null): string {
  if (device !== null) return sounding > 1 ? `${sounding} tracks together · Output: ${device}` : `Output: ${device}`;
  return sounding > 1 ? `${sounding} tracks together` : 'Plays through this window';
}

export const FALLBACK_DETAIL = "Playing through this window (the output device didn't open)";

// The most sounds the program's player mixes together, and the most of each it holds: it mixes short sounds
// decoded whole, so several long files in step are played by the page's own elements.
export const PROGRAM_LAYERS_MAX = 8;
export const PROGRAM_LAYER_SECS = 30;

// How the preview player sounds `lengths` (each file's length in seconds, null when unknown): one file through the
// program's player, a few short ones as its layers, and anything else, or everything when the program has no
// output device, through this window.
export type PreviewRoute = 'file' | 'layers' | 'page';

export function previewRoute(programUsable: boolean, lengths: readonly (number | null)[]): PreviewRoute {
  if (!programUsable || lengths.length === 0) return 'page';
  if (lengths.length === 1) return 'file';
  if (lengths.length > PROGRAM_LAYERS_MAX) return 'page';
  return lengths.every((secs) => secs !== null && secs > 0 && secs <= PROGRAM_LAYER_SECS) ? 'layers' : 'page';
}
