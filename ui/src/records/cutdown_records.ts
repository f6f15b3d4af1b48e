// The records of the cutdown commands as the program writes them (core/edits/preview.cpp, find_edits.cpp,
// core/cutdown/notes_store.hpp, core/cutdown_delivery/cutdown_run_json.hpp, core/receipts/receipt_json.hpp,
// core/progress/cutdown.hpp): keys and spellings exactly as sent, an absent value as null, and the keys the
// program leaves out when unset marked optional.

import type { EditRecord } from './receipt_records';

// Bars [start, end) of the source, in playing order.
export type BarSegment = [number, number];
export type MixId = 'full' | 'instrumental' | 'underscore';

// An edit named by its identity: its segments and how it ends ("" or left out when unnamed).
export interface EditId {
  segments: BarSegment[];
  endKind?: string;
}

export interface CandidateView {
  segments: BarSegment[];
  kind: string;
  confidence: string;
  score: number;
  // Per join: how well the two sides meet (0..1), and how far a vocal line moves across it.
  joinQ: number[];
  vocalShift: number[];
  hookAt: number | null;
  endKind: string;
  asked?: boolean;
}

export interface PreviewSection {
  start: number;
  end: number;
  label: string;
  hook: boolean;
}

export interface PreviewLength {
  length: number;
  refused: string | null;
  notes: string[];
  candidates: CandidateView[];
  learnt: boolean;
  more: number;
}

// What `cutdown_preview` answers: the track's bar map and the edits offered for each length asked.
export interface TrackMap {
  track: string;
  duration: number;
  tempo: number | null;
  meter: number | null;
  key: string | null;
  grid: boolean;
  // Bar start times in seconds, one more than the bar count.
  bars: number[];
  sections: PreviewSection[];
  ending: string;
  // [stem name, its role or kind] pairs.
  stems: [string, string][];
  // [stem name, the sentence saying why it plays that role] pairs.
  roles: [string, string][];
  leftOut: string[];
  lengths: PreviewLength[];
  // [mix, can be made, why not] triples.
  mixTypes: [MixId, boolean, string | null][];
  stemsKey: string;
}

// The made edit as the search holds it; the keys the page doesn't read are left untyped.
export interface MadeCandidate {
  segments: BarSegment[];
  kind: string;
  end_kind: string;
  score: number;
  confidence?: string;
}

export interface JoinCheck {
  edit_at: number;
  click: boolean;
  level_ok: boolean;
  tone_ok: boolean;
  vocal_chop: boolean;
}

export interface FinalHit {
  at: number | null;
  fade_from: number | null;
  intact: boolean;
}

export interface JudgedJoin {
  heard: boolean;
}

// A made audition or another edit's made cutdown; the renders travel apart, as the audition's file.
export interface MadeCutdown {
  length: number;
  refused: string | null;
  candidate_rank: number | null;
  candidate: MadeCandidate | null;
  joins: JoinCheck[];
  fixes: string[];
  final_hit: FinalHit | null;
  samples: number;
  rate: number;
  judge?: { joins: JudgedJoin[] };
  passed_over?: string[];
  facts?: string[];
}

export interface AuditionAnswer {
  path: string;
  made: MadeCutdown;
}

export interface TriedEdit {
  edit: CandidateView | null;
  made: MadeCutdown | null;
  none: string | null;
  failed: EditId[];
}

export interface AnotherAnswer {
  path: string | null;
  tried: TriedEdit;
}

// One marked moment as the notes store keeps it.
export interface CutdownNote {
  atUnix: number;
  track: string;
  length: number | null;
  mixType: string;
  segments: BarSegment[];
  sourceSecs: [number, number][];
  joinsAt: number[];
  endKind: string;
  finalHitAt: number | null;
  time: number | null;
  word: string | null;
}

export interface NotesText {
  text: string;
  count: number;
}

// The edit record of a cutdown run is the one a check receipt keeps of its cutdowns.
export type CutdownEditRecord = EditRecord;

export interface CutdownRunResult {
  outDir: string;
  files: string[];
  edits: CutdownEditRecord[];
  refused: { length: number; why: string }[];
  notes: string[];
}

export interface CutdownRunAnswer {
  result: CutdownRunResult;
  verdict: string | null;
  passed: boolean | null;
  receipt: string | null;
}

export interface CutdownsUndone {
  removed: number;
  folderKept: boolean;
}

export type CutdownEvent =
  | { type: 'measuring' }
  | { type: 'rendering'; length: number; done: number; total: number }
  | { type: 'writing'; done: number; total: number };

// A stored screen, and why it no longer matches the folder when it doesn't.
export interface RememberedScreen {
  state: unknown;
  stale: string | null;
}
