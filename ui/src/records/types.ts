// The records the page receives from the program and sends back, as the program writes them. Optional numbers
// are null when the program couldn't measure them.

export type GroupId =
  | 'drums'
  | 'bass'
  | 'guitars'
  | 'keys'
  | 'synths'
  | 'stringsBrass'
  | 'vocals'
  | 'fx'
  | 'reference'
  | 'unknown';

export type Confidence = 'low' | 'medium' | 'high';
export type LabelSource = 'filename' | 'userLexicon' | 'audio' | 'user' | 'none';
export type Severity = 'info' | 'warning' | 'critical';
export type AssetKind = 'audio' | 'video' | 'midi' | 'archive' | 'unknown';

export interface Issue {
  code: string;
  message: string;
  severity: Severity;
  measured: boolean;
}

export interface AudioInfo {
  codec: string;
  sampleRate: number | null;
  channels: number | null;
  bitsPerSample: number | null;
  sampleFormat: 'int' | 'float' | 'compressed' | null;
  frames?: number | null;
  durationSecs: number | null;
  timeReference?: number | null;
}

export interface VideoInfo {
  durationSecs: number | null;
  width: number | null;
  height: number | null;
  frameRate: number | null;
  hasAudio: boolean;
}

export interface AudioStats {
  peak: number | null;
  silent: boolean;
  leadSilenceFrames?: number;
}

export interface Loudness {
  integratedLufs: number | null;
  truePeakDbtp: number | null;
}

// Equal-length outlines in -1..1; a point the program couldn't measure is null.
export interface Waveform {
  mins: (number | null)[];
  maxs: (number | null)[];
}

export interface Label {
  group: GroupId;
  instrument: string | null;
  confidence: Confidence;
  source: LabelSource;
  matched: string | null;
}

export interface MusicalKey {
  tonic: string;
  mode: 'major' | 'minor';
}

export interface StyleGuess {
  label: string;
  // 0..1; null when the model couldn't measure it.
  score?: number | null;
  confidence: Confidence;
}

export interface SoundFeatures {
  reason?: string;
  heard?: { label: string; score: number | null }[];
  style?: { genres: StyleGuess[]; moods: StyleGuess[] };
}

export interface Asset {
  id: string;
  relPath: string;
  absPath: string;
  fileName: string;
  extension: string | null;
  sizeBytes: number;
  modifiedUnix: number | null;
  kind: AssetKind;
  container: string;
  audio: AudioInfo | null;
  stats: AudioStats | null;
  waveform: Waveform | null;
  label: Label;
  tempoBpm: number | null;
  key: MusicalKey | null;
  issues: Issue[];
  loudness: Loudness | null;
  features: SoundFeatures | null;
  audioHash: string | null;
  fileHash: string | null;
  video: VideoInfo | null;
}

export type ScanStage = 'finding' | 'reading' | 'done';

export type ScanEvent =
  | { type: 'stage'; stage: ScanStage }
  | { type: 'found'; count: number }
  | { type: 'progress'; done: number; total: number }
  | { type: 'skipped'; path: string; reason: string }
  | { type: 'relabel'; id: string; label: Label }
  | { type: 'asset'; asset: Asset };

export interface ScanSummary {
  root: string;
  files: number;
  audio: number;
  video: number;
  midi: number;
  archives: number;
  unknown: number;
  skipped: number;
  reused: number;
  cancelled: boolean;
  recovered?: string[];
}

// What `prepare_source` and `prepare_files` answer.
export interface PreparedSource {
  root: string;
  fromZip: string | null;
  skipped: [string, string][];
}

export interface UserTerm {
  term: string;
  group: GroupId;
  instrument: string | null;
}

// How the user arranged one track.
export interface Decision {
  group: GroupId;
  name: string;
  order: number | null;
  instrument?: string;
}

export type CleanChoice =
  | { keep: 'all' }
  | { keep: 'one'; keeper: string }
  | { keep: 'file'; include: boolean }
  | { keep: 'dismiss' }
  | { keep: 'pair'; join: boolean };

export type Decisions = Record<string, Decision>;
export type CleanChoices = Record<string, CleanChoice>;

export interface CopyGroup {
  id: string;
  kind: 'exact' | 'sameAudio' | 'versions' | 'similar';
  confidence: Confidence;
  members: string[];
  keeper: string;
  reason: string;
}

// Where the page lists a finding: most under the checks, the two whose remedy is a mono copy under clean-up.
export type FindingArea = 'check' | 'clean';

export interface Finding {
  assetId: string;
  code: string;
  area: FindingArea;
  severity: Severity;
  measured: boolean;
  message: string;
}

export interface StereoPair {
  left: string;
  right: string;
  name: string;
  confidence: Confidence;
  reason: string;
}

// The session's tempo and key as most of its files tell them: how sure, where from (in words), how many files agreed
// of how many that said anything, and the competing value in words, if any.
export interface SessionTempo {
  value: number;
  confidence: Confidence;
  source: string;
  agree: number;
  voters: number;
  others: string[];
}

export interface SessionKey {
  value: MusicalKey;
  confidence: Confidence;
  source: string;
  agree: number;
  voters: number;
  others: string[];
}

// A fact no file tells is null; the warnings are the tempo's, then the key's.
export interface SessionFacts {
  tempo: SessionTempo | null;
  key: SessionKey | null;
  sampleRate: number | null;
  warnings: string[];
}

export interface SessionReview {
  groups: CopyGroup[];
  findings: Finding[];
  pairs: StereoPair[];
  session: SessionFacts;
}

// How a file goes into a folder the program writes: copied byte for byte (nothing beside its type), or converted as
// `changes` says.
export interface CopyAction {}

export interface ConvertAction {
  changes: string;
}

export type FileAction = ({ type: 'copy' } & CopyAction) | ({ type: 'convert' } & ConvertAction);

// Mix settings a DAWproject source carried, by relative path, and what made them (`session_mix`).
export interface MixView {
  source: string;
  files: Record<string, MixFileView>;
}

// The session track that lists a file, and that track's mix settings in words.
export interface MixFileView {
  name: string;
  lines: string[];
}

export type SessionMix = MixView;

export interface RecentRow {
  root: string;
  name: string;
  lastOpened: number;
  files: number | null;
  tracks: number | null;
  exists: boolean;
}

// What the program keeps of a project beside the page's choices; null before it was first noted.
export interface ProjectMeta {
  lastOpened: number | null;
  files: number | null;
  tracks: number | null;
}

// A project file as `load_project` answers it.
export interface StoredProject {
  version: number;
  root: string;
  decisions: Decisions;
  clean: CleanChoices;
  meta: ProjectMeta;
}

// What `check_for_update` answers; `latest` is null when this is the newest version.
export interface UpdateInfo {
  current: string;
  latest: string | null;
  notes: string | null;
  url: string | null;
  canInstall: boolean;
}

// How the download of an update goes: the bytes taken and the size announced (0 when none was).
export interface UpdateProgress {
  done: number;
  total: number;
}

// One waiting crash record as `crash_status` gives it.
export interface CrashReport {
  when: number;
  app: string;
  message: string;
  where: string;
  unexpectedExit: boolean;
}

export interface CrashStatus {
  pending: CrashReport | null;
  count: number;
  sendAutomatically: boolean;
}

// What the program's player answers when it starts, and when asked how it goes.
export interface PlayerStarted {
  device: string | null;
  durationSecs: number | null;
  error?: string | null;
  layersOn?: boolean[];
}

export interface PlayerStatus {
  // The open output device; none when it couldn't be opened.
  device?: string | null;
  playing: boolean;
  positionSecs: number | null;
  durationSecs: number | null;
  // The last failure of the device or of the file's decoding, as a sentence.
  error?: string | null;
  layersOn?: boolean[];
}

// The answer of `audio_waveform`.
export interface WaveformAnswer {
  waveform: Waveform;
  durationSecs: number | null;
}

export interface PlayerLayer {
  path: string;
  on: boolean;
  trimDb: number | null;
}
