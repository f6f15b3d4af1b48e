// The Check-a-spec operations of the demo bridge: a made-up spec from a library, a receipt whose delivery lost one
// file since, and a check that pretends to read three files. Nothing is read or written.

import type { CheckEvent, Counts, DeliveryReport, DeliverySpec, FileFacts } from '../records/delivery_records';
import type { GivenSpec, OpenedReceipt } from '../records/receipt_records';
import type { GivenOperations } from './given_api';
import { blankSpec } from '../features/delivery/spec_edit';
import { later } from './demo_timing';
import { demoCounts, demoWavFacts } from './demo_reports';

const STEP_MS = 80;
const DEMO_FOLDER = '/Demo/Delivery';

const SPEC: DeliverySpec = {
  ...blankSpec(),
  vornspec: 4,
  name: 'Northlight Library delivery',
  revision: 3,
  author: 'Northlight Music',
  notes: 'Send the full mix, a 60 and a 30 of every track.',
  audio: { sampleRates: [48000], bitDepths: [24], formats: ['wav'], channels: [] },
};

const GIVEN: GivenSpec = {
  spec: SPEC,
  origin: 'Sent by Northlight Music',
  rules: ['Sample rate 48 kHz', 'Bit depth 24-bit', 'Format WAV', 'Integrated loudness −14 LUFS ± 1', 'True peak at most −1 dBTP'],
  cautions: [],
  news: {},
};

const COUNTS: Counts = demoCounts(14, 1);

function demoFile(relPath: string, durationSecs: number): FileFacts {
  return demoWavFacts(relPath, durationSecs, -14.1, -1.4);
}

function demoReport(root: string): DeliveryReport {
  return {
    root,
    spec: SPEC,
    files: [demoFile('Night Drive.wav', 180), demoFile('Night Drive 60.wav', 60), demoFile('Night Drive 30.wav', 30)],
    tracks: [],
    looseStems: [],
    results: [],
    nullTests: [],
    counts: COUNTS,
    passed: false,
    notes: [],
    plain: {
      headline: 'Doesn’t meet the spec: 1 thing to fix',
      files: [
        {
          subject: 'Night Drive 30.wav',
          verdict: 'Fails: 1 thing to fix',
          items: [{ what: 'True peak: −0.2 dBTP', where: '0:21', fix: 'Lower the peak to −1 dBTP or under.', blocks: true, kind: 'fail' }],
        },
      ],
    },
  };
}

const RECEIPT: OpenedReceipt = {
  path: `${DEMO_FOLDER}/Delivery check.vorncheck`,
  folder: DEMO_FOLDER,
  receipt: {
    vorncheck: 1,
    vornVersion: '0.1.0',
    checked: '2026-03-02 17:40',
    delivery: 'Delivery',
    passed: true,
    verdict: 'Meets the spec',
    specName: SPEC.name,
    specRevision: SPEC.revision,
    specOrigin: GIVEN.origin,
    specSha256: '',
    spec: SPEC,
    files: [
      { path: 'Night Drive.wav', bytes: 52_000_000, sha256: '' },
      { path: 'Night Drive 60.wav', bytes: 17_000_000, sha256: '' },
      { path: 'Night Drive 30.wav', bytes: 8_600_000, sha256: '' },
    ],
    counts: demoCounts(15, 0),
    results: [],
    notes: [],
    leftOut: [],
    trust: 'The receipt proves which files were checked and what came out; it doesn’t prove who checked them.',
  },
};

export function demoGivenOperations(): GivenOperations {
  return {
    givenSpecOpen: () => later(GIVEN, 60),
    receiptOpen: () => later(RECEIPT, 60),
    givenSpecCheck: (_specPath, root, onEvent) =>
      new Promise((resolve) => {
        let done = 0;
        const total = 3;
        const step = () => {
          if (done < total) {
            done += 1;
            onEvent.deliver({ type: 'reading', done, total } satisfies CheckEvent);
            setTimeout(step, STEP_MS);
            return;
          }
          resolve(demoReport(root));
        };
        setTimeout(step, STEP_MS);
      }),
    receiptResultsChanged: () => later(['True peak of Night Drive 30.wav: passed for the sender, fails now']),
  };
}
