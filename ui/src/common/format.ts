// The texts every workflow screen uses for durations, rates, sizes, levels, formats and labels.

import type { Asset, Confidence, GroupId, Label, MusicalKey, StyleGuess, VideoInfo } from '../records/types';

const DASH = '–';
const MINUS = '−';

function known(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// "3:05.2"; from one hour "1:00:00.0". Rounded to tenths first, so 3599.96 s is a whole hour.
export function durationText(secs: number | null | undefined): string {
  if (!known(secs) || secs < 0) return DASH;
  const tenths = Math.round(secs * 10);
  const hours = Math.floor(tenths / 36000);
  const minutes = Math.floor((tenths % 36000) / 600);
  const secondTenths = tenths % 600;
  const seconds = `${Math.floor(secondTenths / 10)
    .toString()
    .padStart(2, '0')}.${secondTenths % 10}`;
  if (hours > 0) return `${hours}:${minutes.toString().padStart(2, '0')}:${seconds}`;
  return `${minutes}:${seconds}`;
}

export function sampleRateText(rate: number | null | undefined): string {
  if (!known(rate) || rate <= 0) return DASH;
  const khz = rate / 1000;
  return Number.isInteger(khz) ? `${khz} kHz` : `${khz.toFixed(1)} kHz`;
}

const SIZE_UNITS = ['KB', 'MB', 'GB', 'TB'];

export function sizeText(bytes: number): string {
  if (!known(bytes) || bytes < 1024) return `${Math.max(0, Math.round(known(bytes) ? bytes : 0))} B`;
  let value = bytes;
  let unit = -1;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // Rounded first, so that 1,048,000 bytes read "1.0 MB" rather than "1024 KB", and 9.97 KB "10 KB" rather than
  // "10.0 KB".
  let shown = value < 10 ? Math.round(value * 10) / 10 : Math.round(value);
  if (shown >= 1024 && unit < SIZE_UNITS.length - 1) {
    unit += 1;
    shown = Math.round((value / 1024) * 10) / 10;
  }
  return `${shown < 10 ? shown.toFixed(1) : Math.round(shown).toString()} ${SIZE_UNITS[unit]}`;
}

// A sample peak (linear, 1 is full scale) as dBFS with its sign.
export function peakText(peak: number | null | undefined): string {
  if (!known(peak)) return DASH;
  if (peak <= 0.000001) return `${MINUS}∞ dBFS`;
  const tenths = Math.round(20 * Math.log10(peak) * 10);
  if (tenths === 0) return '0.0 dBFS';
  const magnitude = (Math.abs(tenths) / 10).toFixed(1);
  return `${tenths > 0 ? '+' : MINUS}${magnitude} dBFS`;
}

export function channelsText(channels: number | null | undefined): string {
  if (!known(channels) || channels <= 0) return DASH;
  if (channels === 1) return 'Mono';
  if (channels === 2) return 'Stereo';
  return `${channels} ch`;
}

export function frameRateText(rate: number): string {
  return Number.isInteger(rate) ? String(rate) : String(Number(rate.toFixed(3)));
}

export function videoText(video: Pick<VideoInfo, 'width' | 'height' | 'frameRate'> | null): string {
  const size = video && known(video.width) && known(video.height) ? `${video.width}×${video.height}` : null;
  const rate = video && known(video.frameRate) ? `${frameRateText(video.frameRate)} fps` : null;
  if (size && rate) return `${size} · ${rate}`;
  return size ?? rate ?? 'Video';
}

const numberFormat = new Intl.NumberFormat();

export function numberText(n: number): string {
  return numberFormat.format(n);
}

// "1 file", "1,204 files": the singular only for exactly 1.
export function countText(n: number, singular: string, plural: string = `${singular}s`): string {
  return `${numberText(n)} ${n === 1 ? singular : plural}`;
}

// The last component of a path, either slash; the path itself when it has none.
export function lastPart(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== '');
  return parts[parts.length - 1] ?? path;
}

// The line of a run that goes file by file: "Converting 3 of 12: Kick.wav", or "Converting 3 of 12…" before the
// file has a name; the count stops at the last file.
export function fileStepText(verb: string, progress: { done: number; total: number; name?: string | null }): string {
  return `${verb} ${Math.min(progress.done + 1, progress.total)} of ${progress.total}${progress.name ? `: ${progress.name}` : '…'}`;
}

// The note after a file is saved: what it holds, and the name it was saved under ("Saved the findings as Mix.csv.").
export function savedAsText(what: string, path: string): string {
  return `Saved ${what} as ${lastPart(path)}.`;
}

// A track's name from its file name: a short extension dropped, underscores read as spaces.
export function trackNameFromFile(fileName: string): string {
  let name = fileName;
  const dot = name.lastIndexOf('.');
  if (dot > 0 && name.length - dot - 1 <= 5) name = name.slice(0, dot);
  name = name.replace(/_/g, ' ').replace(/ {2,}/g, ' ').trim();
  return name === '' ? fileName : name;
}

function containerName(asset: Pick<Asset, 'container' | 'extension'>): string {
  if (asset.container && asset.container !== 'unknown') return asset.container.toUpperCase();
  return (asset.extension || 'audio').toUpperCase();
}

function depthText(asset: Asset): string {
  const audio = asset.audio;
  if (!audio) return '';
  if (audio.sampleFormat === 'float') return `${audio.bitsPerSample ?? 32}-bit float`;
  if (known(audio.bitsPerSample)) return `${audio.bitsPerSample}-bit`;
  return audio.codec;
}

// The format column of Scan, as its two parts: the container and what follows it.
export interface FormatParts {
  main: string;
  detail: string;
}

export function scanFormat(asset: Asset): FormatParts {
  if (asset.kind === 'video') {
    return { main: (asset.extension || 'mov').toUpperCase(), detail: videoText(asset.video) };
  }
  if (!asset.audio) {
    return { main: asset.kind === 'unknown' ? 'Not audio' : containerName(asset), detail: '' };
  }
  // MP3 carries no sample depth of its own; its codec name says more.
  if (asset.container === 'mp3') return { main: asset.audio.codec.toUpperCase(), detail: '' };
  const depth = depthText(asset);
  if (asset.container === 'mp4') return { main: 'M4A', detail: depth };
  return { main: containerName(asset), detail: depth };
}

export function scanFormatText(asset: Asset): string {
  const { main, detail } = scanFormat(asset);
  return detail ? `${main} ${detail}` : main;
}

// The format as Clean shows it: compressed files by their codec or container alone.
export function cleanFormatText(asset: Asset): string {
  if (asset.kind === 'video' || !asset.audio) return scanFormatText(asset);
  if (asset.container === 'mp3') return asset.audio.codec.toUpperCase();
  if (asset.container === 'mp4') return 'M4A';
  if (asset.audio.sampleFormat === 'compressed') return containerName(asset);
  const depth = depthText(asset);
  return depth ? `${containerName(asset)} ${depth}` : containerName(asset);
}

function lowerFirst(text: string): string {
  return text.charAt(0).toLowerCase() + text.slice(1);
}

// The hint of a label's confidence badge: where the label came from.
export function labelSourceText(label: Pick<Label, 'source' | 'matched'>, heard?: string | null): string {
  const matched = label.matched?.trim();
  const reason = heard?.trim();
  switch (label.source) {
    case 'filename':
      return matched ? `From the file name ("${matched}")` : 'From the file name';
    case 'userLexicon':
      return matched ? `From your naming terms ("${matched}")` : 'From your naming terms';
    case 'user':
      return 'Set by you';
    case 'audio':
      return reason ? `From the sound. ${reason}` : 'From the sound: the file name gave no clue';
    default:
      return reason ? `The file name doesn't say, and ${lowerFirst(reason)}` : "The file name doesn't say what this is";
  }
}

export function labelBadge(group: GroupId, confidence: Confidence): string | null {
  if (group === 'unknown') return 'Needs a look';
  if (confidence === 'high') return null;
  return confidence === 'medium' ? 'Likely' : 'Suggested';
}

export function measuredBadge(measured: boolean): { text: string; hint: string } {
  return measured
    ? { text: 'Measured', hint: 'Read exactly from the file' }
    : { text: 'Estimated', hint: "Vorn's estimate from the sound. Worth a listen." };
}

export type Verdict = 'passed' | 'manual' | 'problems';

export function verdictText(verdict: Verdict): string {
  if (verdict === 'passed') return 'Passed';
  return verdict === 'manual' ? 'Check by hand' : 'Problems';
}

export function confidenceWord(confidence: Confidence): string {
  if (confidence === 'high') return 'sure';
  return confidence === 'medium' ? 'likely' : 'unsure';
}

const ESTIMATE_WORDS: Record<Confidence, string> = { high: 'sure', medium: 'likely', low: 'a guess' };

// A tempo or key Vorn estimated, in the one wording every screen uses: "A minor (Vorn's estimate, likely)".
export function estimateText(value: string, confidence: Confidence): string {
  return `${value} (Vorn's estimate, ${ESTIMATE_WORDS[confidence]})`;
}

export function keyName(key: MusicalKey): string {
  return `${key.tonic} ${key.mode}`;
}

export function keyEstimateText(key: MusicalKey, confidence: Confidence): string {
  return estimateText(keyName(key), confidence);
}

const NATURAL = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

// Paths in the order a person numbers and names them: numbers by their value ("2 Bass" before "10 Keys"), letters
// without regard to case; ties fall back to the exact text so the order never depends on arrival.
export function naturalCompare(a: string, b: string): number {
  return NATURAL.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

// The track number a file name starts with ("03 Bass.wav", "03-Bass.wav", "03_Bass.wav"), if any.
function leadingTrackNumber(relPath: string): number | null {
  const name = relPath.slice(relPath.lastIndexOf('/') + 1);
  const match = /^(\d{1,3})(?!\d)[\s._-]/.exec(name);
  return match ? Number(match[1]) : null;
}

// The order a folder's files are listed in: by the track number a file name starts with, wherever the file lies,
// then the rest in natural order of their paths.
export function fileOrderCompare(a: string, b: string): number {
  const trackA = leadingTrackNumber(a) ?? Number.POSITIVE_INFINITY;
  const trackB = leadingTrackNumber(b) ?? Number.POSITIVE_INFINITY;
  return trackA !== trackB ? (trackA < trackB ? -1 : 1) : naturalCompare(a, b);
}

const STYLE_SPELLINGS: Record<string, string> = { 'r&b': 'R&B', 'lo-fi': 'Lo-Fi', dream: 'Dreamy' };

export function styleLabelText(label: string): string {
  const fixed = STYLE_SPELLINGS[label.toLowerCase()];
  if (fixed) return fixed;
  return label
    .split(' ')
    .map((word) => (word === 'and' || word === '' ? word : word.charAt(0).toUpperCase() + word.slice(1)))
    .join(' ');
}

export function styleListText(guesses: readonly StyleGuess[]): string {
  return guesses.map((guess) => `${styleLabelText(guess.label)} (${confidenceWord(guess.confidence)})`).join(', ');
}

const SECONDS_PER_DAY = 86400;

// When a Recent folder was last opened, against `nowSecs`.
export function openedText(lastOpened: number, nowSecs: number, locale?: string): string {
  const days = Math.floor((nowSecs - lastOpened) / SECONDS_PER_DAY);
  if (days < 1) return 'Today';
  if (days === 1) return 'Yesterday';
  if (days <= 30) return `${days} days ago`;
  return new Date(lastOpened * 1000).toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' });
}
