// The records of given specs, check receipts, batch checks and watched folders, as the program's JSON sends them;
// the spec and report records they hold are in delivery_records.ts. Their keys are held to the program's by a test
// (tests/records.test.ts) that reads records the program wrote with every field set. A key marked optional is one
// the program leaves out when it has nothing to say. The records the page sends may leave out keys the program has
// a default for, never add one it doesn't read.

import type { Counts, DeliverySpec, RuleResult, SpecChange } from './delivery_records';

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

export interface HashedFile {
  path: string;
  bytes: number;
  sha256: string;
}

// A cutdown the receipt vouches for: its length in seconds, the mixes written, the bars and times (start, end in
// seconds) kept, and how its joins went.
export interface EditRecord {
  length: number;
  files: string[];
  bars: string;
  times: [number, number][];
  kind: string;
  joins: number;
  joinsOk: boolean;
  fixes: string[];
  finalHitIntact: boolean;
  heard?: number[]; // the joins, from 1, the join-judging model heard
  facts?: string[];
}

// What a fixed copy of a delivery was made from, what changed, and what is left.
export interface FixRecord {
  from: string;
  changes: string[];
  leftToYou: string[];
  coming: string[];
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
  fixed?: FixRecord;
  cutdowns?: EditRecord[];
}

// The answer of `receipt_open`.
export interface OpenedReceipt {
  path: string;
  folder: string;
  receipt: Receipt;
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
