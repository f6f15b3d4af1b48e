// The Delivery screen's Batch mode: many delivery folders checked against the screen's spec one after another, each
// with a report, and a batch summary. A delivery that can't be checked is noted and the batch carries on.

import { askPaths, offsetMins } from '../../bridge/api';
import type { BatchEvent } from '../../bridge/batch_api';
import { Channel, errorText } from '../../bridge/bridge';
import type { DeliverySpec } from '../../records/delivery_records';
import type { ReportFormats } from '../../records/receipt_records';
import { useKept, useModel } from '../../common/hooks';
import { ProgressBar } from '../../common/run_pieces';
import { ResultHeading } from '../../common/announce';
import { batchHeadline, batchLook, batchWhereText, checkButtonText, listedItems, runningShare, runningText } from './batch_check';
import { lastPart } from '../../common/format';
import { ItemRow } from './batch_item';

const FORMAT_NAMES: readonly (readonly [keyof ReportFormats, string])[] = [
  ['html', 'Web page (HTML)'],
  ['pdf', 'PDF'],
  ['csv', 'CSV'],
];

export function ReportFormatBoxes({ formats, disabled, onChange }: { formats: ReportFormats; disabled: boolean; onChange: (format: keyof ReportFormats, on: boolean) => void }) {
  return (
    <fieldset class="report-formats" disabled={disabled}>
      <legend>Reports</legend>
      {FORMAT_NAMES.map(([format, name]) => (
        <label key={format}>
          <input type="checkbox" checked={formats[format]} onChange={(event) => onChange(format, event.currentTarget.checked)} /> {name}
        </label>
      ))}
    </fieldset>
  );
}

// A folder the card works with, or "None chosen", and "Choose…" to pick it.
export function FolderChoice({ what, path, onChoose }: { what: string; path: string | null; onChoose: () => void }) {
  return (
    <p>
      {`${what}: `}
      <span class="path">{path ?? 'None chosen'}</span>{' '}
      <button type="button" class="link" aria-label={`Choose the ${what.toLowerCase()}`} onClick={onChoose}>
        Choose…
      </button>
    </p>
  );
}

export function BatchCheckCard({ spec, branding }: { spec: DeliverySpec | null; branding: Record<string, unknown> | null }) {
  const model = useModel();
  const bridge = model.bridge;
  // Kept in the model, so that the screen left during a check shows its progress, its Stop and its summary again.
  const [state, dispatch] = useKept(model.keep.batchCheck);
  const { run, folders, output } = state;
  const running = run.kind === 'running';
  const fail = (failure: unknown) => dispatch({ type: 'failed', error: errorText(failure) });
  // A folder that can't be shown or opened says so on its own: the batch's result stays.
  const showFail = (failure: unknown) => model.showError(errorText(failure));

  const addFolders = async () => {
    const chosen = await askPaths({ title: 'Choose delivery folders', choose: 'folders' });
    if (chosen) dispatch({ type: 'add', folders: chosen });
  };
  const addInside = async () => {
    const parent = (await askPaths({ title: 'Choose a folder of deliveries', choose: 'folder' }))?.[0];
    if (parent) dispatch({ type: 'add', folders: await bridge.batchList(parent) });
  };
  const chooseOutput = async () => {
    const folder = (await askPaths({ title: 'Choose the reports folder', choose: 'folder' }))?.[0];
    if (folder) dispatch({ type: 'output', folder });
  };
  const check = async () => {
    if (!spec || output === null || folders.length === 0) return;
    dispatch({ type: 'started', total: folders.length });
    const onEvent = new Channel<BatchEvent>((event) => {
      if (event.type === 'delivery') dispatch({ type: 'delivery', index: event.index, total: event.total, name: event.name });
      if (event.type === 'done') dispatch({ type: 'done', item: event.item });
    });
    try {
      const result = await bridge.batchRun([...folders], { spec, output, branding, formats: state.formats, offsetMins: offsetMins() }, onEvent);
      dispatch({ type: 'finished', result });
    } catch (failure) {
      fail(failure);
    } finally {
      onEvent.close();
    }
  };

  const items = listedItems(run);
  return (
    <section class="given-card batch-check" aria-label="Check many deliveries" data-guide="delivery-batch">
      <h2>Check many deliveries</h2>
      <p class="quiet">
        Each folder is checked against the spec above, one after another, with a report for each and a batch summary. Leave it running: a delivery that can’t be checked is noted and the
        batch carries on. Nothing in the deliveries changes.
      </p>
      <fieldset class="batch-check-inputs" disabled={running}>
        <div class="button-row">
          <button type="button" onClick={() => void addFolders().catch(fail)}>
            Add delivery folders…
          </button>
          <button type="button" onClick={() => void addInside().catch(fail)}>
            Add every folder inside…
          </button>
          {folders.length > 0 ? (
            <button type="button" class="link" onClick={() => dispatch({ type: 'clear' })}>
              Clear
            </button>
          ) : null}
        </div>
        {folders.length === 0 ? (
          <p class="quiet">No deliveries added yet.</p>
        ) : (
          <ul class="batch-folders">
            {folders.map((folder) => (
              <li key={folder}>
                {lastPart(folder)}{' '}
                <button type="button" class="link" aria-label={`Remove ${lastPart(folder)}`} onClick={() => dispatch({ type: 'remove', folder })}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        <FolderChoice what="Reports folder" path={output} onChoose={() => void chooseOutput().catch(fail)} />
        <ReportFormatBoxes formats={state.formats} disabled={running} onChange={(format, on) => dispatch({ type: 'format', format, on })} />
      </fieldset>
      {run.kind === 'running' ? (
        <div class="given-progress">
          <p>{runningText(run)}</p>
          <ProgressBar share={runningShare(run)} label="Batch progress" />
          <button type="button" onClick={() => void bridge.batchCancel().catch(showFail)}>
            Stop
          </button>
        </div>
      ) : (
        <div class="button-row">
          <button type="button" class="primary" disabled={!spec || output === null || folders.length === 0} onClick={() => void check()}>
            {checkButtonText(folders.length)}
          </button>
        </div>
      )}
      {state.error ? (
        <p class="error-text" role="alert">
          {state.error}
        </p>
      ) : null}
      {run.kind === 'done' ? (
        <div class={`batch-result ${batchLook(run.result)}`} data-look={batchLook(run.result)}>
          <ResultHeading level={3} text={batchHeadline(run.result)} of={run.result} />
          <p>{batchWhereText(run.result)}</p>
          <div class="button-row">
            {run.result.summary[0] ? (
              <button type="button" onClick={() => void bridge.openFile(run.result.summary[0] as string).catch(showFail)}>
                Open the summary
              </button>
            ) : null}
            <button type="button" onClick={() => void bridge.reveal(run.result.outDir).catch(showFail)}>
              Show reports
            </button>
          </div>
        </div>
      ) : null}
      {items.length > 0 ? (
        <ul class="batch-items">
          {items.map((item) => (
            <ItemRow key={item.folder} item={item} />
          ))}
        </ul>
      ) : null}
    </section>
  );
}
