// The records of a sample library as the program writes them: one analysed sound with its three descriptors, the
// scan's messages and summary, the sets of copies, the organise plan and what an organise or its undo did, the
// saved collections, the outline the waveform command answers for a sound, and the player's output devices.

import type { Confidence, MusicalKey } from './types';

export type SampleClass = 'kick' | 'snare' | 'hat' | 'clap' | 'bass808' | 'perc' | 'vocalChop' | 'fx' | 'loop' | 'other';

// One sound of a scanned library. The descriptors are lower-case hex, one byte per value (value = byte / 255):
// `look` 9 values, `shape` 21, `wave` 48, `pitch` 7, `ring` 2; each is left out when it wasn't measured.
export interface SampleItem {
  id: string;
  relPath: string;
  absPath: string;
  fileName: string;
  pack: string | null;
  sizeBytes: number;
  modifiedUnix: number | null;
  class: SampleClass;
  confidence: Confidence;
  reason: string;
  loopPart: string | null;
  durationSecs: number | null;
  sampleRate: number | null;
  channels: number | null;
  bpm: number | null;
  bpmConfidence: Confidence | null;
  key: MusicalKey | null;
  keyConfidence: Confidence | null;
  fileHash: string | null;
  audioHash: string | null;
  problem: string | null;
  suggestedName: string;
  ear?: string;
  look?: string;
  peak: number | null;
  levelDb: number | null;
  wave?: string;
  shape?: string;
  pitch?: string;
  ring?: string;
}

export type SampleScanEvent =
  | { type: 'stage'; stage: string }
  | { type: 'found'; count: number }
  | { type: 'items'; items: SampleItem[] }
  | { type: 'skipped'; path: string; reason: string }
  | { type: 'progress'; done: number; total: number };

export interface SampleScanSummary {
  root: string;
  files: number;
  samples: number;
  otherFiles: number;
  skipped: number;
  reused: number;
  cancelled: boolean;
  recovered?: string[];
}

export interface SampleDuplicateGroup {
  id: string;
  exact: boolean;
  keep: string;
  members: string[];
  spareBytes: number;
}

export interface CopyMode {
  type: 'copy';
  destination: string;
}

export interface InPlaceMode {
  type: 'inPlace';
}

export interface OrganiseRequest {
  mode: CopyMode | InPlaceMode;
  byType: boolean;
  keepPacks: boolean;
  rename: boolean;
  setAsideDuplicates: boolean;
  classes: Record<string, SampleClass>;
  names: Record<string, string>;
  keep: Record<string, string>;
}

export interface OrganiseMove {
  id: string;
  from: string;
  to: string;
  size: number;
  duplicate: boolean;
}

// A folder of an organised library and the files it will hold, as the program's record names the two; the plan
// writes each as the pair [folder, count].
export interface FolderCount {
  folder: string;
  count: number;
}

export interface OrganisePlan {
  inPlace: boolean;
  outDir: string | null;
  folderName: string | null;
  moves: OrganiseMove[];
  unchanged: number;
  leftOut: number;
  totalBytes: number;
  spaceShort: boolean;
  // Pairs of a folder ("" for the top) and the files it will hold.
  folders: [FolderCount['folder'], FolderCount['count']][];
  notes: string[];
}

export type OrganiseEvent = { type: 'started'; total: number } | { type: 'file'; done: number; total: number };

export interface CopyResult {
  outDir: string;
  files: number;
  bytes: number;
}

// What taking an organised copy away did.
export interface RemovedCopy {
  removed: number;
  folderKept: boolean;
}

export interface CollectionSound {
  absPath: string;
  audioHash: string | null;
  fileName: string;
  part: 'reference' | 'added';
  off: boolean;
}

export interface Collection {
  id: string;
  name: string;
  sounds: CollectionSound[];
  createdUnix: number;
  updatedUnix: number;
}

