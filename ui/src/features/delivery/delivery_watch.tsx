// The Delivery screen's Watch folder mode: the inputs of a watch, its status and its log. The watch itself is the
// frame's, so it goes on looking while the user is on other screens.

import { useState } from 'preact/hooks';
import { askPaths, offsetMins } from '../../bridge/api';
import type { DeliverySpec } from '../../records/delivery_records';
import type { ReportFormats } from '../../records/receipt_records';
import { useModel } from '../../common/hooks';
import { useStore } from '../../common/store';
import { SETTLE_CHOICES, receiptsLine, watchStatus, type WatchController, type WatchState } from './watch';
import { ItemRow } from './batch_item';
import { FolderChoice, ReportFormatBoxes } from './delivery_batch';

export function useWatchState(watch: WatchController): WatchState {
  return useStore(watch.store);
}

async function pickFolder(title: string): Promise<string | null> {
  return (await askPaths({ title, choose: 'folder' }))?.[0] ?? null;
}

export function WatchCard({ spec, branding }: { spec: DeliverySpec | null; branding: Record<string, unknown> | null }) {
  const model = useModel();
  const watch = model.watch;
  const state = useWatchState(watch);
  // The inputs start from the running watch's options, when there is one.
  const from = state.options;
  const [root, setRoot] = useState<string | null>(from?.root ?? null);
  const [output, setOutput] = useState<string | null>(from?.output ?? null);
  const [formats, setFormats] = useState<ReportFormats>(from?.formats ?? { html: true, pdf: true, csv: false });
  const [settleSecs, setSettleSecs] = useState(from?.settleSecs ?? 60);
  const [includeExisting, setIncludeExisting] = useState(from?.includeExisting ?? false);
  const on = state.on;
  const changedSpec = on && spec !== null && from !== null && JSON.stringify(from.spec) !== JSON.stringify(spec);
  const receipts = receiptsLine(state.log);

  const start = () => {
    if (!spec || root === null || output === null) return;
    void watch.start({ root, output, includeExisting, settleSecs, spec, branding, formats, offsetMins: offsetMins() });
  };

  return (
    <section class="given-card watch-card" aria-label="Watch a folder" data-guide="watch">
      <h2>Watch a folder</h2>
      <p class="quiet">
        Drop delivery folders into the watch folder and Vorn checks each one against the spec once it has stopped changing, while Vorn is open. A delivery that changes later is checked
        again. Reports go into the reports folder, with a watch log; the deliveries are only read. When a delivery comes with a Vorn check receipt, every file is matched with it: if all
        arrived as checked and the re-check passes, it’s accepted without a listen; otherwise the reply to the sender is drafted, with the receipt and what arrived side by side.
      </p>
      <fieldset class="watch-inputs" disabled={on}>
        <FolderChoice what="Watch folder" path={root} onChoose={() => void pickFolder('Choose the folder to watch').then((path) => path !== null && setRoot(path))} />
        <FolderChoice what="Reports folder" path={output} onChoose={() => void pickFolder('Choose the reports folder').then((path) => path !== null && setOutput(path))} />
        <ReportFormatBoxes formats={formats} disabled={on} onChange={(format, value) => setFormats({ ...formats, [format]: value })} />
        <label>
          Wait until a delivery is still for{' '}
          <select value={settleSecs} onChange={(event) => setSettleSecs(Number(event.currentTarget.value))}>
            {SETTLE_CHOICES.map(([secs, text]) => (
              <option key={secs} value={secs}>
                {text}
              </option>
            ))}
          </select>
        </label>
        <label>
          <input type="checkbox" checked={includeExisting} onChange={(event) => setIncludeExisting(event.currentTarget.checked)} /> Also check the deliveries already there
        </label>
      </fieldset>
      <div class="button-row">
        {on ? (
          <>
            <button type="button" disabled={state.busy !== null} onClick={() => void watch.look()}>
              Look now
            </button>
            <button type="button" onClick={() => void watch.stop()}>
              Stop watching
            </button>
          </>
        ) : (
          <button type="button" class="primary" disabled={!spec || root === null || output === null} onClick={start}>
            Start watching
          </button>
        )}
      </div>
      {on ? <p class="watch-status">{watchStatus(state)}</p> : null}
      {changedSpec ? <p class="quiet">The watch checks against the spec as it was when it started. Stop and start again to use your changes.</p> : null}
      {state.error ? (
        <p class="error-text" role="alert">
          {state.error}
        </p>
      ) : null}
      {receipts ? <p>{receipts}</p> : null}
      {state.log.length > 0 ? (
        <ul class="batch-items">
          {state.log.map((item) => (
            <ItemRow key={`${item.folder}|${item.checkedUnix}`} item={item} />
          ))}
        </ul>
      ) : on ? (
        <p class="quiet">Nothing new yet.</p>
      ) : null}
    </section>
  );
}
