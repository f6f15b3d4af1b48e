// The records of delivery specs and check reports as the program writes them (core/spec/spec_json.hpp,
// report_json.hpp, null_test_json.hpp, receipt_compare_json.hpp): keys and spellings exactly as sent, an absent
// value as null, and the keys the program leaves out when unset marked optional.

export type DeliveryFormat = 'wav' | 'aiff' | 'flac' | 'mp3' | 'm4a' | 'ogg';
export type AppliesTo = 'mixes' | 'all';
export type QualityScope = 'all' | 'mixes' | 'stems';
export type OriginKind = 'official' | 'customer' | 'vornExample';
export type VersionKind = 'fullMix' | 'instrumental' | 'underscore' | 'clean' | 'explicit' | 'aCappella' | 'cut60' | 'cut30' | 'cut15' | 'alternate';
export type RuleSeverity = 'mustPass' | 'warningOnly';
export type Outcome = 'pass' | 'fail' | 'warn' | 'notChecked';
export type SpanKind = 'clipping' | 'truePeakOver' | 'shortTermOver' | 'outOfPhase' | 'digitalSilence' | 'longPause';
export type VersionConfidence = 'low' | 'medium' | 'high';
// The tag fields, in the program's order; the metadata screen and Make it pass name them the same way.
export type TagField =
  | 'title'
  | 'artist'
  | 'album'
  | 'composers'
  | 'publishers'
  | 'isrc'
  | 'iswc'
  | 'pro'
  | 'catalogueNumber'
  | 'description'
  | 'bpm'
  | 'key'
  | 'genre'
  | 'mood'
  | 'instrumentation'
  | 'versionType'
  | 'explicit'
  | 'vocals'
  | 'tempoFeel'
  | 'keywords';

export type RuleId =
  | 'readable'
  | 'format'
  | 'sampleRate'
  | 'bitDepth'
  | 'channels'
  | 'naming'
  | 'loudness'
  | 'truePeak'
  | 'versions'
  | 'stems'
  | 'lengthVariance'
  | 'nullTest'
  | 'clipping'
  | 'dcOffset'
  | 'silence'
  | 'headroom'
  | 'limiting'
  | 'dualMono'
  | 'phase'
  | 'shortTermLoudness'
  | 'loudnessRange'
  | 'stemsTogether'
  | 'rms'
  | 'peakLevel'
  | 'noiseFloor'
  | 'digitalSilence'
  | 'roomTone'
  | 'pauses'
  | 'bitRate'
  | 'fileLength'
  | 'fileSize'
  | 'consistency'
  | 'credits'
  | 'retailSample'
  | 'chapterNumbering'
  | 'bookNaming'
  | 'metadataRequired'
  | 'metadataCodes'
  | 'metadataConsistent';

export interface AudioRules {
  sampleRates: number[];
  bitDepths: number[];
  formats: DeliveryFormat[];
  channels: number[];
}

export interface NamingRule {
  pattern: string;
  includeStems: boolean;
}

export interface LoudnessRule {
  preset: string | null;
  targetLufs: number;
  toleranceLu: number;
  appliesTo: AppliesTo;
  dialogueGated?: boolean;
  maxShortTermLufs?: number;
  maxRangeLu?: number;
  minRangeLu?: number;
}

export interface TruePeakRule {
  maxDbtp: number;
  toleranceDb?: number;
  appliesTo: AppliesTo;
}

export interface QualityRules {
  noClipping: boolean;
  maxDcOffsetPct?: number;
  noSilentFiles: boolean;
  minHeadroomDb?: number;
  noLimiting: boolean;
  noDualMono: boolean;
  minCorrelation?: number;
  appliesTo: QualityScope;
}

export interface NullRule {
  maxResidualDb: number;
}

export interface SecsRange {
  min?: number;
  max?: number;
}

export interface AudiobookRules {
  rmsMinDb?: number;
  rmsMaxDb?: number;
  peakMaxDb?: number;
  noiseFloorMaxDb?: number;
  noDigitalSilence: boolean;
  headRoomTone?: SecsRange;
  tailRoomTone?: SecsRange;
  maxPauseSecs?: number;
  mp3ConstantBitRate: boolean;
  mp3MinKbps?: number;
  maxFileSecs?: number;
  maxFileMb?: number;
  maxBookMb?: number;
  consistent: boolean;
  maxRmsSpreadDb?: number;
  openingCredits: boolean;
  closingCredits: boolean;
  retailSample?: SecsRange;
  noRetailSample: boolean;
  chapterNumbering: boolean;
  naming?: 'isbnPartOfTotal' | 'isbnNumbered';
}

export interface MetadataRules {
  required: TagField[];
  requiredOnStems: boolean;
  validCodes: boolean;
  sameAcrossVersions: TagField[];
}

export interface Origin {
  kind: OriginKind;
  source: string;
  checked: string;
  changedByYou?: boolean;
  changedOn?: string;
  basedOnRevision?: number;
}

export interface SpecChange {
  revision: number;
  date: string;
  changes: string[];
}

// The largest difference, in sample frames, allowed between the stems' starts.
export interface StemsTogetherRule {
  toleranceFrames: number;
}

export interface DeliverySpec {
  vornspec: number;
  name: string;
  revision: number;
  author: string;
  notes: string;
  audio: AudioRules;
  naming: NamingRule | null;
  versions: VersionKind[];
  requireStems: boolean;
  loudness: LoudnessRule | null;
  truePeak: TruePeakRule | null;
  maxLengthVarianceSecs: number | null;
  maxLengthVarianceFrames?: number;
  nullTest: NullRule | null;
  quality?: QualityRules;
  stemsStartTogether?: StemsTogetherRule;
  severity?: Partial<Record<RuleId, RuleSeverity>>;
  origin?: Origin;
  audiobook?: AudiobookRules;
  metadata?: MetadataRules;
  id?: string;
  changelog?: SpecChange[];
}

// One row of `delivery_presets`.
export interface LoudnessPreset {
  id: string;
  name: string;
  kind: 'broadcast' | 'streaming';
  targetLufs: number;
  toleranceLu: number;
  truePeakMaxDbtp: number;
  note: string;
}

export interface Span {
  kind: SpanKind;
  startSecs: number;
  endSecs: number;
  worst: string;
}

export interface QualityFacts {
  samplePeakDbfs: number | null;
  silent: boolean;
  blank: boolean;
  clippedRuns: number;
  floatOvers: number;
  dcOffsetPct: number | null;
  dualMono: boolean | null;
  correlation: number | null;
  minWindowCorrelation: number | null;
  shortTermMaxLufs: number | null;
  momentaryMaxLufs: number | null;
  loudnessRangeLu: number | null;
  looksLimited: boolean | null;
  plrDb: number | null;
  firstSoundSecs: number | null;
}

export interface VersionGuess {
  kinds: VersionKind[];
  confidence: VersionConfidence;
  reason: string;
  track: string;
  trackKey: string;
}

// What an audiobook chapter measured; null where there was nothing to measure (no speech, for the head, tail and
// pauses).
export interface BookFacts {
  rmsDb: number | null;
  peakDb: number | null;
  noiseFloorDb: number | null;
  noiseFloorAtSecs: number | null;
  digitalSilenceSecs: number;
  headSecs: number | null;
  tailSecs: number | null;
  headDigital: boolean;
  tailDigital: boolean;
  longestPauseSecs: number | null;
  longestPauseAtSecs: number | null;
  speechThresholdDb: number | null;
  spans: Span[];
}

// An MP3's bit rate: the rate most frames use, the range, and the "Xing" or "Info" header if the first frame has one.
export interface Mp3Rate {
  constant: boolean;
  kbps: number;
  minKbps: number;
  maxKbps: number;
  tag: string | null;
  frames: number;
}

export interface FileFacts {
  relPath: string;
  fileName: string;
  format: DeliveryFormat | null;
  formatLabel: string;
  sampleRate: number | null;
  bitDepth: number | null;
  float: boolean;
  channels: number | null;
  durationSecs: number | null;
  frames: number | null;
  timeReference: number | null;
  lufs: number | null;
  truePeakDbtp: number | null;
  quality: QualityFacts | null;
  spans: Span[];
  isStem: boolean;
  version: VersionGuess | null;
  sizeBytes?: number | null;
  book?: BookFacts;
  mp3?: Mp3Rate;
  error: string | null;
}

export interface FoundVersion {
  kind: VersionKind;
  files: string[];
  confidence: VersionConfidence;
}

export interface TrackVersions {
  track: string;
  trackKey: string;
  found: FoundVersion[];
  missing: VersionKind[];
  stems: string[];
}

export interface RuleResult {
  rule: RuleId;
  outcome: Outcome;
  subject: string;
  track: string | null;
  expected: string;
  found: string;
  evidence: string;
  measured: boolean;
  severity: RuleSeverity;
  fix: string;
  spans: Span[];
}

export interface DiffSpan {
  startSecs: number;
  endSecs: number;
  worstDb: number | null;
}

export interface NullResult {
  mix: string;
  stems: string[];
  sampleRate: number;
  lengthSecs: number;
  residualDb: number | null;
  residualRmsDbfs: number | null;
  residualPeakDbfs: number | null;
  passed: boolean | null;
  limitDb: number | null;
  timeline: (number | null)[];
  mixTimeline: (number | null)[];
  differences: DiffSpan[];
  notes: string[];
}

export interface TrackNull {
  track: string;
  result: NullResult;
}

export interface Counts {
  pass: number;
  fail: number;
  warn: number;
  notChecked: number;
  failWarningOnly: number;
}

export interface PlainItem {
  what: string;
  where: string;
  fix: string;
  blocks: boolean;
  kind: string;
}

export interface PlainFile {
  subject: string;
  verdict: string;
  items: PlainItem[];
}

export interface PlainSummary {
  headline: string;
  files: PlainFile[];
}

export interface DeliveryReport {
  root: string;
  spec: DeliverySpec;
  files: FileFacts[];
  tracks: TrackVersions[];
  looseStems: string[];
  results: RuleResult[];
  nullTests: TrackNull[];
  counts: Counts;
  passed: boolean;
  notes: string[];
  plain: PlainSummary;
}

export type CheckEvent = { type: 'reading'; done: number; total: number } | { type: 'nullTest'; track: string; done: number; total: number };

export interface SpecPackage {
  folder: string;
  // Null when the zip couldn't be made; the notes say why.
  zip: string | null;
  files: string[];
  message: string;
  notes: string[];
}

export interface BextCopies {
  written: string[];
  // Each file left out: its path and why.
  skipped: [string, string][];
  folder: string;
}

export interface ReplyRequest {
  to: 'composer' | 'client';
  theirName: string;
  yourName: string;
}

export interface DeliveryChange {
  path: string;
  change: 'added' | 'missing' | 'different';
  bytesThen: number | null;
  bytesNow: number | null;
  line: string;
}

export interface ReceiptComparison {
  unchanged: number;
  changes: DeliveryChange[];
  headline: string;
}
