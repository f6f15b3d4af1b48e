// Make it pass in the demo bridge: a plan made up from the report's folder, a run that only pretends (its progress
// paced so the panel's busy texts can be seen) and an undo. Nothing is read or written.

import type { Channel } from './bridge';
import type { CheckedReport, FixEvent, FixOperations, FixOptions, FixPlan, FixRunResult, FixStep } from './fix_api';
import { lastPart } from '../common/format';
import { later } from './demo_timing';

const STEP_MS = 60;

function parentOf(path: string): string {
  const cut = path.replace(/[\\/]+$/, '').lastIndexOf('/');
  return cut > 0 ? path.slice(0, cut) : '/';
}

export function demoFixPlan(report: CheckedReport, options: FixOptions): FixPlan {
  const folderName = `${lastPart(report.root)} (fixed)`;
  const outDir = `${options.destination ?? parentOf(report.root)}/${folderName}`;
  const steps: FixStep[] = [
    { kind: 'convert', rule: 'sampleRate', file: 'Mixes/Night Drive - Full Mix.wav', what: 'Converted from 44.1 kHz / 16-bit to 48 kHz / 24-bit' },
    { kind: 'rename', rule: 'naming', file: 'Mixes/Night Drive - Full Mix.wav', what: 'Renamed from “night drive FINAL v3.wav”' },
    { kind: 'make', rule: 'versions', file: 'Mixes/Night Drive - Instrumental.wav', what: 'Summed from the stems without vocals' },
    { kind: 'tags', rule: 'metadataRequired', file: '', what: options.tags.composers ? `Composers filled in: ${options.tags.composers}` : 'Title and artist filled in from the file names' },
  ];
  if (options.groupedStems) steps.push({ kind: 'layout', rule: 'stems', file: '', what: 'Stems summed into Drums, Bass, Music and Vocals' });
  return {
    root: report.root,
    outDir,
    folderName,
    specName: report.spec.name,
    specRevision: report.spec.revision,
    files: [],
    steps,
    manual: [{ rule: 'truePeak', subject: 'Mixes/Night Drive - Full Mix.wav', what: 'True peak is −0.2 dBTP, the spec allows −1 dBTP', why: 'Vorn never limits a mix; lower the limiter’s ceiling and bounce it again.' }],
    coming: [{ track: 'Night Drive', version: 'cut30', what: 'Night Drive: a 30 s cutdown' }],
    extras: ['Notes.txt'],
    leftOut: [['.DS_Store', 'system file']],
    unchanged: 6,
  };
}

function demoRun(report: CheckedReport, plan: FixPlan, onEvent: Channel<FixEvent>): Promise<FixRunResult> {
  const names = [...new Set(plan.steps.map((step) => step.file).filter((file) => file !== ''))];
  return new Promise((resolve) => {
    let done = 0;
    const step = () => {
      if (done < names.length) {
        onEvent.deliver({ type: 'file', done, total: names.length, name: lastPart(names[done] ?? '') });
        done += 1;
        setTimeout(step, STEP_MS);
        return;
      }
      onEvent.deliver({ type: 'checking' });
      onEvent.deliver({ type: 'receipt' });
      resolve({
        outDir: plan.outDir,
        report: { ...report, root: plan.outDir, passed: false },
        stillFailing: [
          {
            rule: 'truePeak',
            outcome: 'fail',
            subject: 'Mixes/Night Drive - Full Mix.wav',
            track: 'Night Drive',
            expected: 'at most −1.0 dBTP',
            found: '−0.2 dBTP',
            evidence: '',
            measured: true,
            severity: 'mustPass',
            fix: '',
            spans: [],
          },
        ],
        written: plan.unchanged + names.length + plan.extras.length,
        receipt: `${plan.outDir}/Delivery check.vorncheck`,
        bext: 2,
      });
    };
    setTimeout(step, STEP_MS);
  });
}

export function demoFixOperations(): FixOperations {
  return {
    fixPlan: (report, _specPath, options) => later(demoFixPlan(report, options), 120),
    fixRun: (report, _specPath, _options, plan, _offsetMins, onEvent) => demoRun(report, plan, onEvent),
    fixUndo: () => later({ removed: 9, folderKept: false, left: [] }, 80),
  };
}
