// The Delivery screen's words: the vocabulary of specs and reports, the spec's rules as summary lines, the file
// names the save dialogs offer, the verdict and the ordering of every rule's result, the package table, and the
// texts of file strips and null tests. All pure, so the tables in the tests can hold them.

import { countText, lastPart, numberText, sampleRateText } from '../../common/format';
import type {
  BextCopies,
  DeliveryFormat,
  FoundVersion,
  DeliveryReport,
  DeliverySpec,
  NullResult,
  Origin,
  Outcome,
  RuleId,
  RuleResult,
  Span,
  SpanKind,
  TagField,
  VersionKind,
} from '../../records/delivery_records';

export const SAMPLE_RATES = [44100, 48000, 88200, 96000, 176400, 192000] as const;
export const BIT_DEPTHS = [16, 24, 32] as const;
export const FORMATS: readonly [DeliveryFormat, string][] = [
  ['wav', 'WAV'],
  ['aiff', 'AIFF'],
  ['flac', 'FLAC'],
  ['mp3', 'MP3'],
  ['m4a', 'M4A/AAC'],
  ['ogg', 'Ogg Vorbis'],
];
export const CHANNELS: readonly [number, string][] = [
  [1, 'Mono'],
  [2, 'Stereo'],
];

// The kinds a spec can ask for, in canonical order; "alternate" is found but never asked for.
export const VERSION_KINDS: readonly VersionKind[] = ['fullMix', 'instrumental', 'underscore', 'clean', 'explicit', 'aCappella', 'cut60', 'cut30', 'cut15'];
const VERSION_LABELS: Record<VersionKind, string> = {
  fullMix: 'Full mix',
  instrumental: 'Instrumental',
  underscore: 'Underscore',
  clean: 'Clean',
  explicit: 'Explicit',
  aCappella: 'A cappella',
  cut60: '60 s cutdown',
  cut30: '30 s cutdown',
  cut15: '15 s cutdown',
  alternate: 'Alternate mix',
};

export const OUTCOME_LABELS: Record<Outcome, string> = { pass: 'Pass', fail: 'Fail', warn: 'Check', notChecked: 'Couldn’t measure' };

const SPAN_LABELS: Record<SpanKind, string> = {
  clipping: 'Clipping',
  truePeakOver: 'True peak over',
  shortTermOver: 'Short-term loudness over',
  outOfPhase: 'Out of phase',
  digitalSilence: 'Digital silence',
  longPause: 'Long pause',
};

export const RULE_LABELS: Record<RuleId, string> = {
  readable: 'Readable',
  format: 'File format',
  sampleRate: 'Sample rate',
  bitDepth: 'Bit depth',
  channels: 'Channels',
  naming: 'Naming',
  loudness: 'Loudness',
  truePeak: 'True peak',
  versions: 'Versions',
  stems: 'Stems',
  lengthVariance: 'Length',
  nullTest: 'Null test',
  clipping: 'Clipping',
  dcOffset: 'DC offset',
  silence: 'Silent or blank',
  headroom: 'Headroom',
  limiting: 'Master limiting',
  dualMono: 'Dual mono',
  phase: 'Phase',
  shortTermLoudness: 'Short-term loudness',
  loudnessRange: 'Loudness range',
  stemsTogether: 'Stems start together',
  rms: 'RMS level',
  peakLevel: 'Peak level',
  noiseFloor: 'Noise floor',
  digitalSilence: 'Digital silence',
  roomTone: 'Room tone',
  pauses: 'Longest pause',
  bitRate: 'Bit rate (MP3)',
  fileLength: 'File length',
  fileSize: 'File size',
  consistency: 'Same across files',
  credits: 'Credits',
  retailSample: 'Retail sample',
  chapterNumbering: 'Chapter numbering',
  bookNaming: 'Book file names',
  metadataRequired: 'Required tags',
  metadataCodes: 'ISRC, ISWC and IPI',
  metadataConsistent: 'Same tags on every version',
};

export const TAG_FIELDS: readonly [TagField, string][] = [
  ['title', 'Title'],
  ['artist', 'Artist'],
  ['album', 'Album'],
  ['composers', 'Composers'],
  ['publishers', 'Publishers'],
  ['isrc', 'ISRC'],
  ['iswc', 'ISWC'],
  ['pro', 'PRO'],
  ['catalogueNumber', 'Catalogue no.'],
  ['description', 'Description'],
  ['bpm', 'BPM'],
  ['key', 'Key'],
  ['genre', 'Genre'],
  ['mood', 'Mood'],
  ['instrumentation', 'Instrumentation'],
  ['versionType', 'Version type'],
  ['explicit', 'Explicit'],
  ['vocals', 'Vocals'],
  ['tempoFeel', 'Tempo feel'],
  ['keywords', 'Keywords'],
];
export const SAME_ACROSS_FIELDS: readonly TagField[] = ['composers', 'publishers', 'iswc', 'pro', 'catalogueNumber', 'artist'];

export function versionLabel(kind: VersionKind): string {
  return VERSION_LABELS[kind];
}

export function ruleLabel(rule: RuleId): string {
  return RULE_LABELS[rule] ?? rule;
}

export function spanKindLabel(kind: SpanKind): string {
  return SPAN_LABELS[kind] ?? kind;
}

export function formatLabel(format: DeliveryFormat): string {
  return FORMATS.find(([id]) => id === format)?.[1] ?? format;
}

export function bitDepthText(depth: number): string {
  return `${depth}-bit`;
}

// "a", "a or b", "a, b or c".
export function orList(items: readonly string[]): string {
  if (items.length <= 1) return items.join('');
  return `${items.slice(0, -1).join(', ')} or ${items[items.length - 1]}`;
}

function channelWord(channels: number): string {
  if (channels === 1) return 'mono';
  if (channels === 2) return 'stereo';
  return `${channels} channels`;
}

// A number as the rule lines write it: as it is, with a real minus sign avoided so it reads as typed.
function n(value: number): string {
  return String(value);
}

// What to say of a naming pattern that puts in file names a character no name Vorn gives holds, or null: no file
// name can hold a "/", and Windows refuses \ < > : " | ? * (the program names its files without them). Such a spec
// still opens and saves; this is why none of its files will be renamed to fit.
export function namingCaution(pattern: string): string | null {
  if (pattern.includes('/')) return 'This naming pattern puts a “/” in file names, which no file name can hold: no file will fit it, and Make it pass can’t rename files to it.';
  const found = [...pattern].find((character) => '\\<>:"|?*'.includes(character));
  if (found === undefined) return null;
  return `This naming pattern puts a “${found}” in file names, which Windows doesn’t allow: Make it pass won’t rename files to it, and a file that fits it can’t be copied to Windows.`;
}

// The spec's rules in words, one line each, in the card's order; only the rules the spec sets.
export function specSummaryLines(spec: DeliverySpec): string[] {
  const lines: string[] = [];
  const audio = spec.audio;
  const parts = [
    audio.sampleRates.length > 0 ? orList(audio.sampleRates.map((rate) => sampleRateText(rate))) : null,
    audio.bitDepths.length > 0 ? orList(audio.bitDepths.map(bitDepthText)) : null,
    audio.formats.length > 0 ? orList(audio.formats.map(formatLabel)) : null,
    audio.channels.length > 0 ? orList(audio.channels.map(channelWord)) : null,
  ].filter((part): part is string => part !== null);
  if (parts.length > 0) lines.push(parts.join(' · '));
  if (spec.versions.length > 0) lines.push(`Every track: ${VERSION_KINDS.filter((kind) => spec.versions.includes(kind)).map(versionLabel).join(', ')}`);
  if (spec.requireStems) lines.push('Stems for every track');
  if (spec.naming) lines.push(`Named ${spec.naming.pattern}`);
  const loudness = spec.loudness;
  if (loudness) {
    lines.push(`${n(loudness.targetLufs)} LUFS ±${n(loudness.toleranceLu)} LU${loudness.dialogueGated ? ' (dialogue-gated)' : ''}`);
    if (loudness.maxShortTermLufs !== undefined) lines.push(`Loudest 3 s at most ${n(loudness.maxShortTermLufs)} LUFS (short-term)`);
    if (loudness.minRangeLu !== undefined || loudness.maxRangeLu !== undefined) {
      lines.push(`Loudness range ${n(loudness.minRangeLu ?? 0)} to ${loudness.maxRangeLu !== undefined ? n(loudness.maxRangeLu) : 'any'} LU`);
    }
  }
  if (spec.truePeak) {
    const tolerance = spec.truePeak.toleranceDb ?? 0;
    lines.push(`True peak at most ${n(spec.truePeak.maxDbtp)} dBTP${tolerance !== 0 ? ` (+${n(tolerance)} dB allowed)` : ''}`);
  }
  const quality = spec.quality;
  if (quality) {
    if (quality.minHeadroomDb !== undefined) lines.push(`Headroom: peaks at least ${n(quality.minHeadroomDb)} dB below full scale (not loudness)`);
    if (quality.noLimiting) lines.push('No master limiting');
    if (quality.noClipping) lines.push('No clipping');
    if (quality.maxDcOffsetPct !== undefined) lines.push(`DC offset at most ${n(quality.maxDcOffsetPct)}%`);
    if (quality.noSilentFiles) lines.push('No silent or blank files');
    if (quality.noDualMono) lines.push('No dual mono');
    if (quality.minCorrelation !== undefined) lines.push(`Phase: correlation at least ${n(quality.minCorrelation)}`);
  }
  if (spec.maxLengthVarianceSecs !== null) lines.push(`Versions within ${n(spec.maxLengthVarianceSecs)} s of the full mix`);
  if (spec.maxLengthVarianceFrames !== undefined) lines.push(`Versions within ${n(spec.maxLengthVarianceFrames)} frames of the full mix`);
  if (spec.stemsStartTogether) lines.push('Stems start together (same start and length)');
  if (spec.nullTest) lines.push(`Stems null against the mix to ${n(spec.nullTest.maxResidualDb)} dB`);
  const warningOnly = Object.entries(spec.severity ?? {})
    .filter(([, severity]) => severity === 'warningOnly')
    .map(([rule]) => ruleLabel(rule as RuleId));
  if (warningOnly.length > 0) lines.push(`Warning only: ${warningOnly.join(', ')}`);
  return lines;
}

// "Official · https://… · checked 2026-01-10 · changed by you (2026-02-01, from revision 3)".
export function originText(origin: Origin): string {
  const kind = origin.kind === 'official' ? 'Official' : origin.kind === 'customer' ? 'Supplied by the customer' : 'Vorn example (unofficial: check the source)';
  const parts = [kind];
  if (origin.source.trim() !== '') parts.push(origin.source.trim());
  if (origin.checked !== '') parts.push(`checked ${origin.checked}`);
  if (origin.changedByYou) {
    let changed = 'changed by you';
    if (origin.changedOn) changed += origin.basedOnRevision !== undefined ? ` (${origin.changedOn}, from revision ${origin.basedOnRevision})` : ` (${origin.changedOn})`;
    parts.push(changed);
  }
  return parts.join(' · ');
}

// The save dialog's name for a spec: the characters no file name may hold become spaces.
export function specFileName(name: string): string {
  const cleaned = name
    .replace(/[\\/:*?"<>|]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  return `${cleaned === '' ? 'Delivery spec' : cleaned}.vornspec`;
}

export type ReportDocument = 'pdf' | 'html' | 'csv' | 'reply';

export function reportFileName(root: string, what: ReportDocument): string {
  const folder = lastPart(root);
  if (what === 'pdf') return `${folder} delivery report.pdf`;
  if (what === 'html') return `${folder} delivery report.html`;
  if (what === 'csv') return `${folder} delivery check.csv`;
  return `${folder} reply.txt`;
}

export type VerdictLook = 'pass' | 'warn' | 'fail';

// Passing with something not measured is never the pass look.
export function verdictLook(report: Pick<DeliveryReport, 'passed' | 'counts'>): VerdictLook {
  if (!report.passed) return 'fail';
  return report.counts.notChecked === 0 ? 'pass' : 'warn';
}

export function reportHeadline(report: Pick<DeliveryReport, 'plain' | 'results' | 'counts'>): string {
  if (report.plain.headline !== '') return report.plain.headline;
  if (report.results.length === 0) return 'Nothing to check: this spec has no rules yet.';
  const { fail, pass, warn } = report.counts;
  if (fail === 0) return warn === 0 ? 'Meets the spec.' : `Meets the spec, with ${countText(warn, 'thing')} to check by ear.`;
  return `${countText(fail, 'problem')} against the spec (${numberText(pass)} passed${warn > 0 ? `, ${numberText(warn)} to check` : ''}).`;
}

export function reportSubline(report: DeliveryReport): string {
  return `${countText(report.files.length, 'file')} in ${lastPart(report.root)} against ${report.spec.name} (revision ${report.spec.revision}). Versions are recognised from file names and lengths, and master limiting is a guess; everything else is read from the files. “Couldn’t measure” is never a pass.`;
}

const OUTCOME_ORDER: Record<Outcome, number> = { fail: 0, warn: 1, notChecked: 2, pass: 3 };

// A failure of a rule that only warns counts, sorts and colours as a warning.
export function effectiveOutcome(result: Pick<RuleResult, 'outcome' | 'severity'>): Outcome {
  return result.outcome === 'fail' && result.severity === 'warningOnly' ? 'warn' : result.outcome;
}

export function resultPillText(result: Pick<RuleResult, 'outcome' | 'severity'>): string {
  if (result.outcome === 'fail' && result.severity === 'warningOnly') return 'Fail (warning only)';
  return OUTCOME_LABELS[effectiveOutcome(result)];
}

// The "Warning only" badge beside a rule, unless its pill already says so.
export function severityBadge(result: Pick<RuleResult, 'outcome' | 'severity'>): string | null {
  if (result.severity !== 'warningOnly' || /warning only/i.test(resultPillText(result))) return null;
  return 'Warning only';
}

export interface ResultGroup {
  subject: string;
  items: RuleResult[];
  worst: Outcome;
  open: boolean;
  pill: string;
  count: string;
}

// Every result under its subject: the worst first within a group, the worst groups first, then by subject.
export function resultGroups(results: readonly RuleResult[]): ResultGroup[] {
  const bySubject = new Map<string, RuleResult[]>();
  for (const result of results) {
    const list = bySubject.get(result.subject);
    if (list) list.push(result);
    else bySubject.set(result.subject, [result]);
  }
  const groups = [...bySubject].map(([subject, list]) => {
    const items = [...list].sort((a, b) => OUTCOME_ORDER[effectiveOutcome(a)] - OUTCOME_ORDER[effectiveOutcome(b)]);
    const worst = items[0] ? effectiveOutcome(items[0]) : 'pass';
    const pill = worst === 'warn' && items.some((item) => item.outcome === 'fail') ? 'Warning' : OUTCOME_LABELS[worst];
    return { subject, items, worst, open: worst === 'fail' || worst === 'warn', pill, count: countText(items.length, 'rule') };
  });
  return groups.sort((a, b) => OUTCOME_ORDER[a.worst] - OUTCOME_ORDER[b.worst] || a.subject.localeCompare(b.subject));
}

// Minutes, then seconds with one decimal padded to four characters: 1:05.3, 0:07.0.
export function stripTime(secs: number): string {
  const tenths = Math.max(0, Math.round(secs * 10));
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths % 600) / 10;
  return `${minutes}:${rest.toFixed(1).padStart(4, '0')}`;
}

export interface StripMark {
  x: number;
  width: number;
  kind: SpanKind;
  tip: string;
}

export const STRIP_WIDTH = 600;

// "<kind>: <start>–<end> (<worst>)": the worst value comes from the measurement with its unit ("-0.4 dBTP",
// "full scale"); a span without one has no bracket rather than an empty or "null" one.
export function spanTip(span: Span): string {
  const worst = typeof span.worst === 'string' ? span.worst.trim() : '';
  const place = `${spanKindLabel(span.kind)}: ${stripTime(span.startSecs)}–${stripTime(span.endSecs)}`;
  return worst === '' ? place : `${place} (${worst})`;
}

export function stripMarks(spans: readonly Span[], lengthSecs: number): StripMark[] {
  const length = Math.max(0.001, lengthSecs);
  return spans.map((span) => ({
    x: (span.startSecs / length) * STRIP_WIDTH,
    width: Math.max(2, ((span.endSecs - span.startSecs) / length) * STRIP_WIDTH),
    kind: span.kind,
    tip: spanTip(span),
  }));
}

export function stripKinds(spans: readonly Span[]): string {
  return [...new Set(spans.map((span) => spanKindLabel(span.kind)))].join(' · ');
}

const SHOWN_SPANS = 6;

export function stripLabel(relPath: string, spans: readonly Span[]): string {
  const shown = spans.slice(0, SHOWN_SPANS).map((span) => `${spanKindLabel(span.kind).toLowerCase()} at ${stripTime(span.startSecs)}`);
  const more = spans.length > SHOWN_SPANS ? ` and ${spans.length - SHOWN_SPANS} more` : '';
  return `${relPath}: ${shown.join(', ')}${more}`;
}

// Decibels for the null-test lines: "n/a", "+0.4 dB", "-52.1 dB".
export function dbText(value: number | null, unit = 'dB'): string {
  if (value === null || !Number.isFinite(value)) return 'n/a';
  return `${value > 0 ? '+' : ''}${value.toFixed(1)} ${unit}`;
}

export function nullPill(result: Pick<NullResult, 'passed'>): string {
  if (result.passed === null) return 'Measured';
  return result.passed ? 'Nulls' : 'Doesn’t null';
}

export function nullSummary(result: NullResult): string {
  const limit = result.passed !== null ? ` (limit ${result.limitDb ?? 'n/a'} dB)` : '';
  return `${dbText(result.residualDb)} left over, relative to the mix${limit} · peak ${dbText(result.residualPeakDbfs, 'dBFS')} · ${countText(result.stems.length, 'stem')} against ${lastPart(result.mix)}`;
}

export function nullSpokenLabel(result: NullResult): string {
  if (result.residualDb === null) return 'The mix is silent.';
  return `What's left after taking the stems from the mix: ${dbText(result.residualDb)} overall, ${countText(result.differences.length, 'stretch', 'stretches')} above the limit.`;
}

export function nullDifferencesText(result: NullResult): string {
  if (result.differences.length === 0) return '';
  const shown = result.differences.slice(0, SHOWN_SPANS).map((span) => `${stripTime(span.startSecs)}–${stripTime(span.endSecs)} (${dbText(span.worstDb)})`);
  const more = result.differences.length > SHOWN_SPANS ? ` and ${result.differences.length - SHOWN_SPANS} more` : '';
  return `Differs at ${shown.join(', ')}${more}`;
}

export const NULL_WIDTH = 600;
export const NULL_HEIGHT = 84;

// A level as the drawing's y: 0 dB at the top, -96 dB (or less, or none) on the baseline.
export function nullY(value: number | null): number {
  const clamped = value === null || !Number.isFinite(value) ? -96 : Math.min(0, Math.max(-96, value));
  return (clamped / -96) * NULL_HEIGHT;
}

export function nullPoints(values: readonly (number | null)[]): string {
  const steps = Math.max(1, values.length - 1);
  return values.map((value, i) => `${((i / steps) * NULL_WIDTH).toFixed(1)},${nullY(value).toFixed(1)}`).join(' ');
}

export interface PackageCell {
  text: string;
  tip: string;
  missing: boolean;
}

export interface PackageTable {
  columns: VersionKind[];
  rows: { track: string; cells: PackageCell[]; stems: PackageCell }[];
  looseStems: string | null;
}

function versionCell(found: FoundVersion | undefined, required: boolean): PackageCell {
  if (found) return { text: found.confidence === 'low' ? 'Probably' : '✓', tip: found.files.join('\n'), missing: false };
  return { text: required ? 'Missing' : '–', tip: '', missing: required };
}

// The versions found per track, under the spec's versions or, when it names none, the kinds found anywhere;
// null when there is nothing to draw.
export function packageTable(report: Pick<DeliveryReport, 'tracks' | 'spec' | 'looseStems'>): PackageTable | null {
  if (report.tracks.length === 0) return null;
  const wanted = report.spec.versions;
  const columns = VERSION_KINDS.filter((kind) => (wanted.length > 0 ? wanted.includes(kind) : report.tracks.some((track) => track.found.some((found) => found.kind === kind))));
  if (columns.length === 0) return null;
  const rows = report.tracks.map((track) => ({
    track: track.track,
    cells: columns.map((kind) => versionCell(track.found.find((found) => found.kind === kind), wanted.includes(kind))),
    stems:
      track.stems.length > 0
        ? { text: numberText(track.stems.length), tip: track.stems.join('\n'), missing: false }
        : { text: report.spec.requireStems ? 'Missing' : '–', tip: '', missing: report.spec.requireStems },
  }));
  const looseStems = report.looseStems.length > 0 ? `${countText(report.looseStems.length, 'stem')} didn’t match a track by name.` : null;
  return { columns, rows, looseStems };
}

export function documentNote(kind: 'pdf' | 'html', branded: boolean, path: string): string {
  const what = kind === 'pdf' ? 'PDF report' : 'report page';
  return `Saved the ${branded ? 'branded ' : ''}${what} as ${lastPart(path)}.`;
}

// What a saved receipt holds, in the tip of each button that saves one.
export const RECEIPT_SAVING = 'Saving the receipt: Vorn fingerprints every file and checks the delivery again…';
export const RECEIPT_STOPPED = 'Stopped: no receipt was saved.';
export const RECEIPT_TIP = 'Fingerprints of every file, the spec and every result, saved into the delivery so it travels with it.';

export function receiptNote(paths: readonly string[]): string {
  return `Saved the check receipt into the delivery (${paths.map(lastPart).join(' and ')}). Send it with the files.`;
}

// The folder is the one holding the first file written.
export function qcNote(paths: readonly string[]): string {
  const first = paths[0] ?? '';
  const parts = first.split(/[\\/]/).filter((part) => part !== '');
  return `Saved the QC sheet and DAW markers (${countText(paths.length, 'file')}) in a new folder, “${parts[parts.length - 2] ?? ''}”.`;
}

export const BEXT_REASONS_SHOWN = 3;
export const BEXT_WRITING = 'Writing the copies: each WAV file is copied with its loudness and read back to check its audio…';
export const BEXT_STOPPED = 'Stopped: no copies were made.';

// Each file left out with its reason, the first few of them, so that a copy that failed says why.
function leftOutText(skipped: BextCopies['skipped']): string {
  const shown = skipped.slice(0, BEXT_REASONS_SHOWN).map(([path, reason]) => `${lastPart(path)}: ${reason}`);
  const more = skipped.length > BEXT_REASONS_SHOWN ? `; and ${numberText(skipped.length - BEXT_REASONS_SHOWN)} more` : '';
  return `${shown.join('; ')}${more}`;
}

export function bextNote(copies: Pick<BextCopies, 'written' | 'skipped' | 'folder'>): string {
  if (copies.written.length === 0) return `No copies were made. ${leftOutText(copies.skipped)}. The originals weren't touched.`;
  const skipped = copies.skipped.length > 0 ? ` (${numberText(copies.skipped.length)} left out: ${leftOutText(copies.skipped)})` : '';
  return `Wrote the measured loudness into bext on ${countText(copies.written.length, 'copy', 'copies')} in ${lastPart(copies.folder)}${skipped}. The originals weren't touched.`;
}

// The bext copies are offered only when some WAV file was measured.
export function canWriteBext(report: Pick<DeliveryReport, 'files'>): boolean {
  return report.files.some((file) => file.format === 'wav' && file.lufs !== null);
}
