// The Delivery operations of the demo bridge: two presets, one example spec, and a check of a made-up delivery
// whose one mix runs hot, so the tour shows a failing report with its evidence. Nothing is read or written.

import type { DeliveryOperations } from './delivery_api';
import type { DeliveryReport, DeliverySpec, LoudnessPreset, NullResult, RuleResult } from '../records/delivery_records';
import { later } from './demo_timing';
import { demoCounts, demoWavFacts } from './demo_reports';

const DEMO_FOLDER = '/Demo/Midnight Drive Delivery';
const STEP_MS = 60;

const PRESETS: LoudnessPreset[] = [
  { id: 'ebu-r128', name: 'EBU R128', kind: 'broadcast', targetLufs: -23, toleranceLu: 0.5, truePeakMaxDbtp: -1, note: 'European broadcast.' },
  { id: 'streaming', name: 'Streaming', kind: 'streaming', targetLufs: -14, toleranceLu: 1, truePeakMaxDbtp: -1, note: 'Most music services.' },
];

const EXAMPLE: DeliverySpec = {
  vornspec: 1,
  name: 'Library delivery (example)',
  revision: 1,
  author: 'Vorn',
  notes: '',
  audio: { sampleRates: [48000], bitDepths: [24], formats: ['wav'], channels: [2] },
  naming: null,
  versions: ['fullMix', 'instrumental'],
  requireStems: false,
  loudness: { preset: 'streaming', targetLufs: -14, toleranceLu: 1, appliesTo: 'mixes' },
  truePeak: { maxDbtp: -1, appliesTo: 'mixes' },
  maxLengthVarianceSecs: null,
  nullTest: null,
  origin: { kind: 'vornExample', source: '', checked: '' },
};

const FILES = [
  { relPath: 'Midnight Drive Full Mix.wav', lufs: -11.2, peak: 0.4, kind: 'fullMix' as const },
  { relPath: 'Midnight Drive Instrumental.wav', lufs: -14.3, peak: -1.6, kind: 'instrumental' as const },
];

function demoReport(spec: DeliverySpec): DeliveryReport {
  const results: RuleResult[] = [];
  const result = (rule: RuleResult['rule'], subject: string, outcome: RuleResult['outcome'], expected: string, found: string, evidence: string): RuleResult => ({
    rule,
    outcome,
    subject,
    track: 'Midnight Drive',
    expected,
    found,
    evidence,
    measured: true,
    severity: spec.severity?.[rule] ?? 'mustPass',
    fix: outcome === 'fail' ? 'Turn the master down and bounce it again.' : '',
    spans: [],
  });
  for (const file of FILES) {
    if (spec.audio.sampleRates.length > 0) results.push(result('sampleRate', file.relPath, 'pass', spec.audio.sampleRates.join(' or ') + ' Hz', '48 kHz', 'Read from the file header.'));
    if (spec.loudness) {
      const off = Math.abs(file.lufs - spec.loudness.targetLufs) > spec.loudness.toleranceLu;
      results.push(result('loudness', file.relPath, off ? 'fail' : 'pass', `${spec.loudness.targetLufs} LUFS ±${spec.loudness.toleranceLu} LU`, `${file.lufs} LUFS`, 'Integrated over the whole file.'));
    }
    if (spec.truePeak) {
      const over = file.peak > spec.truePeak.maxDbtp;
      results.push(result('truePeak', file.relPath, over ? 'fail' : 'pass', `at most ${spec.truePeak.maxDbtp} dBTP`, `${file.peak} dBTP`, 'The highest inter-sample peak.'));
    }
  }
  const counts = demoCounts(0, 0);
  for (const item of results) {
    if (item.outcome === 'fail' && item.severity === 'warningOnly') counts.failWarningOnly += 1;
    else counts[item.outcome] += 1;
  }
  return {
    root: DEMO_FOLDER,
    spec,
    files: FILES.map((file) => ({
      ...demoWavFacts(file.relPath, 192.4, file.lufs, file.peak),
      spans: file.peak > -1 ? [{ kind: 'truePeakOver', startSecs: 61.2, endSecs: 64.8, worst: `${file.peak} dBTP` }] : [],
      version: { kinds: [file.kind], confidence: 'high', reason: 'the name says so', track: 'Midnight Drive', trackKey: 'midnight drive' },
    })),
    tracks: [{ track: 'Midnight Drive', trackKey: 'midnight drive', found: FILES.map((file) => ({ kind: file.kind, files: [file.relPath], confidence: 'high' as const })), missing: [], stems: [] }],
    looseStems: [],
    results,
    nullTests: [],
    counts,
    passed: counts.fail === 0,
    notes: [],
    plain: { headline: '', files: [] },
  };
}

const DEMO_NULL: NullResult = {
  mix: `${DEMO_FOLDER}/Midnight Drive Full Mix.wav`,
  stems: [],
  sampleRate: 48000,
  lengthSecs: 192.4,
  residualDb: null,
  residualRmsDbfs: null,
  residualPeakDbfs: null,
  passed: null,
  limitDb: null,
  timeline: [],
  mixTimeline: [],
  differences: [],
  notes: ['The demo has no stems to test.'],
};

const NOTHING_WRITTEN = 'The demo writes nothing: open a real delivery folder to save this.';

export function demoDeliveryOperations(): DeliveryOperations {
  return {
    deliveryPresets: () => later(PRESETS),
    deliveryExamples: () => later([EXAMPLE]),
    deliveryOpenSpec: () => later(EXAMPLE),
    deliverySaveSpec: () => Promise.reject(NOTHING_WRITTEN),
    specShareNote: (spec) => later(`Please deliver against “${spec.name}” (revision ${spec.revision}).`),
    specSharePackage: () => Promise.reject(NOTHING_WRITTEN),
    deliveryCheck: (_root, spec, onEvent) =>
      new Promise((resolve) => {
        let done = 0;
        const step = () => {
          if (done < FILES.length) {
            done += 1;
            onEvent.deliver({ type: 'reading', done, total: FILES.length });
            setTimeout(step, STEP_MS);
            return;
          }
          resolve(demoReport(spec));
        };
        setTimeout(step, STEP_MS);
      }),
    deliveryCancel: () => later(null),
    deliveryExportDocument: () => Promise.reject(NOTHING_WRITTEN),
    deliveryReportCsv: (report) => later(['subject,rule,outcome', ...report.results.map((item) => `${item.subject},${item.rule},${item.outcome}`)].join('\n')),
    receiptSave: () => Promise.reject(NOTHING_WRITTEN),
    receiptCompare: () => later({ unchanged: FILES.length, changes: [], headline: 'Every file is as it was checked.' }),
    deliveryWriteQc: () => Promise.reject(NOTHING_WRITTEN),
    deliveryWriteBext: () => Promise.reject(NOTHING_WRITTEN),
    deliveryReply: (report, request) =>
      later(`Hi${request.theirName ? ` ${request.theirName}` : ''},\n\nThanks for the delivery. ${report.passed ? 'It meets the spec.' : 'A few things need fixing before we can take it.'}\n\n${request.yourName}`),
    deliveryNullTest: () => later(DEMO_NULL, 200),
  };
}
