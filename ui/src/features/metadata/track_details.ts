// Track details: the confirmed facts of a track (a song's stems folder, or one file), kept per track in the page's
// store, which Send stems and the other makers carry into what they write. Here: the store, the normalised
// values and their status, confirming, the suggestions offered for a field, the song's own suggestions and the
// strip shown where something is made.

import { countText, keyName, styleLabelText } from '../../common/format';
import { KEYS, isRecord, readJson, writeJson, type KeyValueStore } from '../../app/settings';
import type { Confidence, GroupId, Label, MusicalKey, StyleGuess } from '../../records/types';
import type { Estimate } from '../session/check';
import { listValues, type FieldId, type TagSet } from './metadata';

// Every field but the version type, which belongs to a file, never to a track.
export const TRACK_FIELDS: readonly FieldId[] = [
  'title',
  'genre',
  'mood',
  'instrumentation',
  'vocals',
  'bpm',
  'tempoFeel',
  'key',
  'keywords',
  'artist',
  'album',
  'composers',
  'publishers',
  'isrc',
  'iswc',
  'pro',
  'catalogueNumber',
  'description',
  'explicit',
];

export const LIST_LIMITS: Partial<Record<FieldId, number>> = { genre: 3, mood: 3, instrumentation: 8, keywords: 20 };
export const VOCALS_CHOICES = ['Instrumental', 'With vocals'];
export const TEMPO_FEEL_CHOICES = ['Slow', 'Medium', 'Fast'];
export const CONFIDENCE_WORDS: Record<Confidence, string> = { high: 'Sure', medium: 'Likely', low: 'Unsure' };

export type DetailsStatus = 'new' | 'confirmed' | 'changed';
export const STATUS_WORDS: Record<DetailsStatus, string> = { new: 'Not confirmed yet', confirmed: 'Confirmed', changed: 'Changed since you confirmed' };

export interface TagSuggestion {
  field: FieldId;
  value: string;
  confidence: Confidence;
  reason: string;
}

export interface TrackRecord {
  draft: TagSet;
  confirmed: TagSet | null;
  // Milliseconds; 0 for a record built from the older store of confirmed genre and mood.
  confirmedAt: number | null;
  // The values of each field that came from suggestions.
  fromVorn: Partial<Record<FieldId, string[]>>;
}

export type TrackDetailsMap = Record<string, TrackRecord>;

export function isListField(id: FieldId): boolean {
  return LIST_LIMITS[id] !== undefined;
}

// ---- the store ----------------------------------------------------------------------------------------------

function isTrackRecord(value: unknown): value is TrackRecord {
  return isRecord(value) && isRecord(value.draft) && (value.confirmed === null || isRecord(value.confirmed)) && isRecord(value.fromVorn);
}

// The stored records that read as records; folders with only a confirmed genre or mood of the older store get a
// record confirmed at 0 with those values.
export function readTrackDetails(store: KeyValueStore): TrackDetailsMap {
  const stored = readJson<Record<string, unknown>>(store, KEYS.trackDetails, {}, isRecord);
  const map: TrackDetailsMap = {};
  for (const [key, value] of Object.entries(stored)) {
    if (isTrackRecord(value)) map[key] = { ...value, confirmedAt: typeof value.confirmedAt === 'number' ? value.confirmedAt : null };
  }
  const older = readJson<Record<string, unknown>>(store, KEYS.confirmedSession, {}, isRecord);
  for (const [root, entry] of Object.entries(older)) {
    if (map[root] || !isRecord(entry)) continue;
    const values: TagSet = {};
    for (const id of ['genre', 'mood'] as const) {
      const text = entry[id];
      if (typeof text === 'string' && text.trim() !== '') values[id] = listValues(text).slice(0, 3).join(', ');
    }
    if (Object.keys(values).length > 0) map[root] = { draft: { ...values }, confirmed: { ...values }, confirmedAt: 0, fromVorn: {} };
  }
  return map;
}

export function writeTrackDetails(store: KeyValueStore, map: TrackDetailsMap): void {
  writeJson(store, KEYS.trackDetails, map);
}

export function emptyRecord(): TrackRecord {
  return { draft: {}, confirmed: null, confirmedAt: null, fromVorn: {} };
}

// ---- values and status --------------------------------------------------------------------------------------

function sameWord(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

function uniqueValues(values: readonly string[]): string[] {
  const kept: string[] = [];
  for (const value of values) if (!kept.some((held) => sameWord(held, value))) kept.push(value);
  return kept;
}

// The track-details fields only, trimmed; lists without repeats joined by ", "; blanks dropped.
export function normalised(values: TagSet): TagSet {
  const out: TagSet = {};
  for (const id of TRACK_FIELDS) {
    const text = values[id] ?? '';
    const value = isListField(id) ? uniqueValues(listValues(text)).join(', ') : text.trim();
    if (value !== '') out[id] = value;
  }
  return out;
}

function sameValues(a: TagSet, b: TagSet): boolean {
  const left = normalised(a);
  const right = normalised(b);
  return TRACK_FIELDS.every((id) => (left[id] ?? '') === (right[id] ?? ''));
}

export function detailsStatus(record: TrackRecord | undefined, current: TagSet): DetailsStatus {
  if (!record?.confirmed) return 'new';
  return sameValues(record.confirmed, current) ? 'confirmed' : 'changed';
}

function valuesOf(values: TagSet, id: FieldId): string[] {
  const text = values[id] ?? '';
  if (isListField(id)) return listValues(text);
  return text.trim() === '' ? [] : [text.trim()];
}

// What a confirmation sends to `track_details_record` beside the new record.
export interface Confirmation {
  record: TrackRecord;
  accepted: Partial<Record<FieldId, string[]>>;
  typed: Partial<Record<FieldId, string[]>>;
}

export function confirmDetails(record: TrackRecord | undefined, current: TagSet, nowMs: number): Confirmation {
  const values = normalised(current);
  const fromVorn: Partial<Record<FieldId, string[]>> = {};
  const accepted: Partial<Record<FieldId, string[]>> = {};
  const typed: Partial<Record<FieldId, string[]>> = {};
  for (const id of TRACK_FIELDS) {
    const present = valuesOf(values, id);
    const suggested = (record?.fromVorn[id] ?? []).filter((value) => present.some((held) => sameWord(held, value)));
    if (suggested.length > 0) fromVorn[id] = suggested;
    const fromSuggestions = present.filter((value) => suggested.some((held) => sameWord(held, value)));
    const own = present.filter((value) => !suggested.some((held) => sameWord(held, value)));
    if (fromSuggestions.length > 0) accepted[id] = fromSuggestions;
    if (own.length > 0) typed[id] = own;
  }
  return { record: { draft: { ...values }, confirmed: { ...values }, confirmedAt: nowMs, fromVorn }, accepted, typed };
}

// The user's answer to the genre or mood guesses, as `record_style_feedback` keeps it for learning.
export interface StyleFeedback {
  task: 'genre' | 'mood';
  action: 'confirmed' | 'corrected';
  value: string;
  guesses: StyleGuess[];
  file: string;
  folder: string | null;
}

// For each of genre and mood the confirmed values hold, heard in `file`: confirmed when Vorn suggested something
// for the field and every value is among its suggestions, else corrected. The guesses are the suggestions shown,
// in lower case and without their scores. Nothing without a file that was listened to.
export function styleFeedback(confirmed: TagSet, suggestions: readonly TagSuggestion[], file: string | null, folder: string | null): StyleFeedback[] {
  if (file === null) return [];
  const answers: StyleFeedback[] = [];
  for (const task of ['genre', 'mood'] as const) {
    const values = valuesOf(confirmed, task);
    if (values.length === 0) continue;
    const offered = suggestions.filter((suggestion) => suggestion.field === task);
    const allOffered = offered.length > 0 && values.every((value) => offered.some((suggestion) => sameWord(suggestion.value, value)));
    answers.push({
      task,
      action: allOffered ? 'confirmed' : 'corrected',
      value: values.join(', '),
      guesses: offered.map((suggestion) => ({ label: suggestion.value.toLowerCase(), score: 0, confidence: suggestion.confidence })),
      file,
      folder,
    });
  }
  return answers;
}

// A value taken from a suggestion is remembered as Vorn's until it is removed again.
export function markFromVorn(record: TrackRecord, id: FieldId, value: string, on: boolean): TrackRecord {
  const held = (record.fromVorn[id] ?? []).filter((entry) => !sameWord(entry, value));
  return { ...record, fromVorn: { ...record.fromVorn, [id]: on ? [...held, value] : held } };
}

// ---- list values --------------------------------------------------------------------------------------------

export type ListChange = { kind: 'ok'; value: string } | { kind: 'full'; message: string };

export function addListValue(id: FieldId, present: string, added: string): ListChange {
  const values = listValues(present);
  const limit = LIST_LIMITS[id] ?? Number.POSITIVE_INFINITY;
  const fresh = listValues(added).filter((value) => !values.some((held) => sameWord(held, value)));
  if (fresh.length === 0) return { kind: 'ok', value: values.join(', ') };
  if (values.length + fresh.length > limit) return { kind: 'full', message: `${limit} at most: remove one first.` };
  return { kind: 'ok', value: [...values, ...fresh].join(', ') };
}

export function removeListValue(present: string, index: number): string {
  return listValues(present)
    .filter((_, at) => at !== index)
    .join(', ');
}

// Moves one value a place earlier (-1) or later (+1); the first genre or mood is the main one.
export function moveListValue(present: string, index: number, by: -1 | 1): string {
  const values = listValues(present);
  const to = index + by;
  if (to < 0 || to >= values.length) return values.join(', ');
  const moved = values[index];
  if (moved === undefined) return values.join(', ');
  values.splice(index, 1);
  values.splice(to, 0, moved);
  return values.join(', ');
}

// ---- suggestions --------------------------------------------------------------------------------------------

const CONFIDENCE_RANK: Record<Confidence, number> = { high: 0, medium: 1, low: 2 };
export const SINGLE_OFFERS = 3;

// The suggestions of a field not in its value yet, surest first, each value once.
export function offeredSuggestions(suggestions: readonly TagSuggestion[], id: FieldId, value: string): TagSuggestion[] {
  const present = isListField(id) ? listValues(value) : value.trim() === '' ? [] : [value];
  const offered = suggestions
    .filter((entry) => entry.field === id && !present.some((held) => sameWord(held, entry.value)))
    .sort((a, b) => CONFIDENCE_RANK[a.confidence] - CONFIDENCE_RANK[b.confidence]);
  const seen: TagSuggestion[] = [];
  for (const entry of offered) if (!seen.some((held) => sameWord(held.value, entry.value))) seen.push(entry);
  return isListField(id) ? seen : seen.slice(0, SINGLE_OFFERS);
}

const SLOW_BELOW = 90;
const MEDIUM_BELOW = 120;

export function tempoFeelFor(bpm: number): string {
  return bpm < SLOW_BELOW ? 'Slow' : bpm < MEDIUM_BELOW ? 'Medium' : 'Fast';
}

// Wherever a BPM is suggested, the tempo feel it gives is suggested too.
export function withTempoFeel(suggestions: readonly TagSuggestion[]): TagSuggestion[] {
  const bpm = suggestions.find((entry) => entry.field === 'bpm' && Number.isFinite(Number(entry.value.replace(',', '.'))));
  if (!bpm) return [...suggestions];
  const value = Number(bpm.value.replace(',', '.'));
  return [
    ...suggestions,
    { field: 'tempoFeel', value: tempoFeelFor(value), confidence: 'high', reason: `From the BPM (${bpm.value}): below 90 is Slow, 90 to 119 Medium, 120 and up Fast.` },
  ];
}

const STEMS_WORD = /\s*[([]?\s*(stems|multitracks?)\s*[)\]]?\s*$/i;

export function songTitle(folderName: string): string {
  const title = folderName.replace(STEMS_WORD, '').trim();
  return title === '' ? folderName : title;
}

const INSTRUMENT_GROUPS: readonly [GroupId, string][] = [
  ['drums', 'Drums'],
  ['bass', 'Bass'],
  ['guitars', 'Guitars'],
  ['keys', 'Keys'],
  ['synths', 'Synths'],
  ['stringsBrass', 'Strings and Brass'],
  ['vocals', 'Vocals'],
];

// What the page knows of a song's stems: each audio stem's file name and label (references left out by the
// caller), the first file with style guesses, and the tempo and key (confirmed, else estimated).
export interface SongFacts {
  folderName: string;
  stems: { fileName: string; label: Label }[];
  style: { fileName: string; genres: StyleGuess[]; moods: StyleGuess[] } | null;
  confirmedTempo: number | null;
  tempo: Estimate<number> | null;
  confirmedKey: MusicalKey | null;
  key: Estimate<MusicalKey> | null;
}

function scoreText(guess: StyleGuess): string {
  return typeof guess.score === 'number' ? ` (${Math.round(guess.score * 100)}%)` : '';
}

export function songSuggestions(facts: SongFacts): TagSuggestion[] {
  const out: TagSuggestion[] = [{ field: 'title', value: songTitle(facts.folderName), confidence: 'medium', reason: "The folder's name." }];
  if (facts.style) {
    const { fileName } = facts.style;
    for (const [id, guesses] of [
      ['genre', facts.style.genres],
      ['mood', facts.style.moods],
    ] as const) {
      for (const guess of guesses) {
        out.push({ field: id, value: styleLabelText(guess.label), confidence: guess.confidence, reason: `Vorn's music model, listening to ${fileName}${scoreText(guess)}.` });
      }
    }
  }
  for (const [group, name] of INSTRUMENT_GROUPS) {
    const stems = facts.stems.filter((stem) => stem.label.group === group);
    if (stems.length === 0) continue;
    const sure = stems.some((stem) => stem.label.confidence === 'high');
    out.push({ field: 'instrumentation', value: name, confidence: sure ? 'high' : 'medium', reason: `${countText(stems.length, 'stem')} read as ${name.toLowerCase()}.` });
  }
  const vocals = facts.stems.filter((stem) => stem.label.group === 'vocals');
  const has = (group: GroupId) => facts.stems.some((stem) => stem.label.group === group);
  if (vocals.length > 0) {
    const first = vocals[0]?.fileName ?? '';
    const reason = vocals.length === 1 ? `A stem read as vocals (${first}).` : `${vocals.length} stems read as vocals (${first}).`;
    out.push({ field: 'vocals', value: 'With vocals', confidence: vocals.some((stem) => stem.label.confidence === 'high') ? 'high' : 'medium', reason });
  } else if (facts.stems.length >= 4 && has('drums') && has('bass')) {
    out.push({ field: 'vocals', value: 'Instrumental', confidence: 'medium', reason: `No vocal stem among ${facts.stems.length} stems with drums and bass.` });
  }
  if (facts.confirmedTempo !== null) out.push({ field: 'bpm', value: String(facts.confirmedTempo), confidence: 'high', reason: 'You confirmed it on Check.' });
  else if (facts.tempo) out.push({ field: 'bpm', value: String(Math.round(facts.tempo.value * 10) / 10), confidence: facts.tempo.confidence, reason: `Vorn's estimate: ${facts.tempo.source}.` });
  if (facts.confirmedKey) out.push({ field: 'key', value: keyName(facts.confirmedKey), confidence: 'high', reason: 'You confirmed it on Check.' });
  else if (facts.key) {
    const confidence = facts.key.confidence === 'high' ? 'medium' : facts.key.confidence;
    out.push({ field: 'key', value: keyName(facts.key.value), confidence, reason: `Vorn's estimate: ${facts.key.source}.` });
  }
  return withTempoFeel(out);
}

// The hint beside the buttons: how many Sure suggestions are still only offered.
export function sureNotAddedText(suggestions: readonly TagSuggestion[], current: TagSet): string {
  const sure = TRACK_FIELDS.reduce((count, id) => count + offeredSuggestions(suggestions, id, current[id] ?? '').filter((entry) => entry.confidence === 'high').length, 0);
  return sure > 0 ? `${sure} Sure ${sure === 1 ? 'suggestion' : 'suggestions'} not added. ` : '';
}

// ---- accepting the sure suggestions at once ------------------------------------------------------------------

// Every Sure suggestion of a track field added (lists up to their limits, other fields only when empty), then a
// tempo feel when there is none: the first Sure one, else the one the BPM gives.
export function acceptSure(values: TagSet, suggestions: readonly TagSuggestion[]): { values: TagSet; taken: { field: FieldId; value: string }[] } {
  const next: TagSet = { ...values };
  const taken: { field: FieldId; value: string }[] = [];
  for (const entry of suggestions) {
    const id = entry.field;
    if (entry.confidence !== 'high' || id === 'tempoFeel' || !TRACK_FIELDS.includes(id)) continue;
    const present = next[id] ?? '';
    if (isListField(id)) {
      if (listValues(present).some((held) => sameWord(held, entry.value))) continue;
      const change = addListValue(id, present, entry.value);
      if (change.kind === 'full') continue;
      next[id] = change.value;
    } else {
      if (present.trim() !== '') continue;
      next[id] = entry.value;
    }
    taken.push({ field: id, value: entry.value });
  }
  if ((next.tempoFeel ?? '').trim() === '') {
    const bpm = Number((next.bpm ?? '').replace(',', '.'));
    const sure = suggestions.find((entry) => entry.field === 'tempoFeel' && entry.confidence === 'high');
    const feel = sure?.value ?? ((next.bpm ?? '').trim() !== '' && Number.isFinite(bpm) ? tempoFeelFor(bpm) : null);
    if (feel) {
      next.tempoFeel = feel;
      taken.push({ field: 'tempoFeel', value: feel });
    }
  }
  return { values: next, taken };
}

export interface AcceptedCounts {
  values: number;
  confirmed: number;
  yours: number;
  unheard: number;
}

export function acceptedText(counts: AcceptedCounts): string {
  let text = `${countText(counts.values, 'sure value')} accepted; ${countText(counts.confirmed, 'track')} confirmed.`;
  if (counts.yours > 0) text += ` ${countText(counts.yours, 'track')} ${counts.yours === 1 ? 'has' : 'have'} changes of yours: confirm ${counts.yours === 1 ? 'it' : 'them'} in Track details.`;
  if (counts.unheard > 0) text += ` Vorn hasn't listened to ${countText(counts.unheard, 'file')} yet.`;
  return `${text} Likely and Unsure suggestions are left for you. Nothing is written into a file until you write the tags.`;
}

export function acceptHint(withSong: boolean): string {
  return `Adds every Sure suggestion to the tracks shown${withSong ? ' and the song' : ''}; Likely and Unsure stay for you to review.`;
}

export function listeningText(at: number, total: number): string {
  return `Listening: ${at} of ${countText(total, 'file')}…`;
}

export function listenFailedText(failed: number): string {
  return `Vorn couldn't listen to ${countText(failed, 'file')}; their details can still be typed.`;
}

// ---- what the makers carry ----------------------------------------------------------------------------------

// The confirmed values, normalised, or null when there are none.
export function confirmedTags(record: TrackRecord | undefined): Record<string, string> | null {
  if (!record?.confirmed) return null;
  const values = normalised(record.confirmed);
  return Object.keys(values).length > 0 ? (values as Record<string, string>) : null;
}

export function stripText(confirmed: boolean, word: string): string {
  return confirmed ? 'Tagged with this track’s confirmed details, each file with its own version.' : `This track’s details aren’t confirmed, so the ${word} won’t carry its title, genres, moods and the rest.`;
}
