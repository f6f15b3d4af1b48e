// The batch check and watch folder of the demo bridge: every folder "checked" in turn, one failing, and a watched
// folder where one delivery arrives with a receipt whose files all match. Nothing is read or written.

import type { BatchOperations } from './batch_api';
import type { Counts } from '../records/delivery_records';
import { lastPart } from '../common/format';
import type { BatchItem } from '../records/receipt_records';
import { later } from './demo_timing';
import { demoCounts } from './demo_reports';

const STEP_MS = 120;

function demoItem(folder: string, index: number, outDir: string): BatchItem {
  const failed = index % 3 === 1;
  const counts: Counts = failed ? demoCounts(11, 2) : demoCounts(13, 0);
  const name = lastPart(folder);
  return {
    folder,
    name,
    outcome: failed ? 'failed' : 'passed',
    verdict: failed ? 'Doesn’t meet the spec: 2 things to fix' : 'Meets the spec',
    counts,
    files: 4,
    error: null,
    reports: [`${outDir}/${name} report.html`],
    checkedUnix: Math.floor(Date.now() / 1000),
  };
}

export function demoBatchOperations(): BatchOperations {
  let looks = 0;
  return {
    batchList: (parent) => later(['Cue 101', 'Cue 102', 'Cue 103'].map((name) => `${parent}/${name}`)),
    batchRun: (folders, options, onEvent) =>
      new Promise((resolve) => {
        const outDir = `${options.output}/Batch check`;
        const items: BatchItem[] = [];
        const step = () => {
          const index = items.length;
          const folder = folders[index];
          if (folder === undefined) {
            const failed = items.filter((item) => item.outcome === 'failed').length;
            resolve({
              outDir,
              items,
              summary: [`${outDir}/Batch summary.html`],
              specName: options.spec.name,
              specRevision: options.spec.revision,
              startedUnix: 0,
              finishedUnix: 0,
              passed: items.length - failed,
              failed,
              errors: 0,
              stopped: false,
            });
            return;
          }
          onEvent.deliver({ type: 'delivery', index, total: folders.length, name: lastPart(folder) });
          const item = demoItem(folder, index, outDir);
          items.push(item);
          onEvent.deliver({ type: 'done', index, item });
          setTimeout(step, STEP_MS);
        };
        setTimeout(step, STEP_MS);
      }),
    batchCancel: () => later(null),
    watchTick: (options, onEvent) => {
      looks += 1;
      if (looks !== 2) return later({ checked: [], waiting: looks === 1 ? ['Cue 104'] : [], deliveries: 1, stopped: false, error: null }, STEP_MS);
      onEvent.deliver({ type: 'delivery', index: 0, total: 1, name: 'Cue 104' });
      const item: BatchItem = {
        ...demoItem(`${options.root}/Cue 104`, 0, options.output),
        intake: { outcome: 'accepted', headline: 'Every file arrived as the sender checked it, and the re-check passed.', asChecked: 4, files: [], differences: [], sideBySide: [] },
      };
      return later({ checked: [item], waiting: [], deliveries: 1, stopped: false, error: null }, STEP_MS);
    },
    watchCancel: () => later(null),
  };
}
