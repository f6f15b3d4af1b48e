// The program's records of delivery checks, specs, receipts, batches and watch folders, as its JSON sends them.
// Their keys are held to the program's by a test (tests/records.test.ts) that reads records the program wrote with
// every field set. A key marked optional is one the program leaves out when it has nothing to say. The records the
// page sends may leave out keys the program has a default for, never add one it doesn't read.
//
// The rules inside a spec and the facts of a checked file are typed as far as this page reads them: their shapes
// belong to the spec editor and the report views.

export interface Counts {
  pass: number;
  fail: number;
  warn: number;
  notChecked: number;
  failWarningOnly: number;
}

export interface SpecChange {
  revision: number;
  date: string;
  changes: string[];
}

export interface DeliverySpec {
  vornspec: number;
  name: string;
  revision: number;
  author: string;
  notes: string;
  audio: unknown;
  naming: unknown;
  versions: unknown[];
  requireStems: boolean;
  loudness: unknown;
  truePeak: unknown;
  maxLengthVarianceSecs: number | null;
  maxLengthVarianceFrames?: number;
  nullTest: unknown;
  quality?: unknown;
  stemsStartTogether?: unknown;
  severity?: Record<string, string>;
  origin?: unknown;
  audiobook?: unknown;
  metadata?: unknown;
  id?: string;
  changelog?: SpecChange[];
}

export interface RevisionGap {
  name: string;
  id: string;
  from: number;
  to: number;
  changes: string[];
  log: SpecChange[];
}

// How a spec stands against the copy kept from earlier openings: at most one of the two is there.
export interface GivenSpecNews {
  newer?: RevisionGap;
  olderThan?: number;
}

// The answer of `given_spec_open`.
export interface GivenSpec {
  spec: DeliverySpec;
  origin: string;
  rules: string[];
  cautions: string[];
  news: GivenSpecNews;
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

export interface RuleResult {
  rule: string;
  outcome: 'pass' | 'fail' | 'warn' | 'notChecked';
  subject: string;
  track: string | null;
  expected: string;
  found: string;
  evidence: string;
  measured: unknown;
  severity: string;
  fix: string;
  spans: unknown[];
}

export interface DeliveryReport {
  root: string;
  spec: DeliverySpec;
  files: unknown[];
  tracks: unknown[];
  looseStems: string[];
  results: RuleResult[];
  nullTests: unknown[];
  counts: Counts;
  passed: boolean;
  notes: string[];
  plain: PlainSummary;
}

// The progress messages of a delivery check.
export type CheckEvent = { type: 'reading'; done: number; total: number } | { type: 'nullTest'; track: string; done: number; total: number };

export interface HashedFile {
  path: string;
  bytes: number;
  sha256: string;
}

export interface Receipt {
  vorncheck: number;
  vornVersion: string;
  checked: string;
  delivery: string;
  passed: boolean;
  verdict: string;
  specName: string;
  specRevision: number;
  specId?: string;
  specOrigin: string;
  specSha256: string;
  spec: DeliverySpec;
  files: HashedFile[];
  counts: Counts;
  results: RuleResult[];
  notes: string[];
  leftOut: string[];
  trust: string;
  fixed?: unknown;
  cutdowns?: unknown[];
}

// The answer of `receipt_open`.
export interface OpenedReceipt {
  path: string;
  folder: string;
  receipt: Receipt;
}

export interface DeliveryChange {
  path: string;
  change: 'added' | 'missing' | 'different';
  bytesThen: number | null;
  bytesNow: number | null;
  line: string;
}

// The answer of `receipt_compare`.
export interface ReceiptComparison {
  unchanged: number;
  changes: DeliveryChange[];
  headline: string;
}

export interface ReceiptSummary {
  path: string;
  checked: string;
  vornVersion: string;
  specName: string;
  specId: string;
  specRevision: number;
  passed: boolean;
  verdict: string;
  counts: Counts;
  files: number;
  fixedByVorn: boolean;
}

export interface IntakeFile {
  path: string;
  state: 'asChecked' | 'changedSinceCheck' | 'notInReceipt' | 'missing';
  line: string;
}

export interface SideBySide {
  topic: string;
  sender: string;
  receiver: string;
}

export type IntakeOutcome = 'accepted' | 'checkByHand' | 'replyDrafted' | 'noReceipt';

export interface Intake {
  outcome: IntakeOutcome;
  headline: string;
  receipt?: ReceiptSummary;
  asChecked: number;
  files: IntakeFile[];
  differences: string[];
  revision?: RevisionGap;
  specNote?: string;
  sideBySide: SideBySide[];
  reply?: string;
}

export interface BatchItem {
  folder: string;
  name: string;
  outcome: 'passed' | 'failed' | 'error';
  verdict: string;
  counts: Counts;
  files: number;
  error: string | null;
  reports: string[];
  checkedUnix: number;
  intake?: Intake;
}

export interface BatchResult {
  outDir: string;
  items: BatchItem[];
  summary: string[];
  specName: string;
  specRevision: number;
  startedUnix: number;
  finishedUnix: number;
  passed: number;
  failed: number;
  errors: number;
  stopped: boolean;
}

// What the page sends to start a batch check or a look at a watched folder.
export interface ReportFormats {
  html: boolean;
  pdf: boolean;
  csv: boolean;
}

export interface BatchOptions {
  spec: DeliverySpec;
  output: string;
  // The studio's report branding, or null for none.
  branding: Record<string, unknown> | null;
  formats: ReportFormats;
  offsetMins: number;
}

export interface WatchOptions {
  root: string;
  output: string;
  includeExisting: boolean;
  settleSecs: number;
  spec: DeliverySpec;
  branding: Record<string, unknown> | null;
  formats: ReportFormats;
  offsetMins: number;
}

export interface WatchTickResult {
  checked: BatchItem[];
  waiting: string[];
  deliveries: number;
  stopped: boolean;
  error: string | null;
}
