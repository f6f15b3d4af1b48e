// A null test of any files: a main mix and stems chosen here, not from a checked delivery. Nothing is written.

import { useReducer, useState } from 'preact/hooks';
import { audioFilesPicker, askPaths } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import { countText, lastPart } from '../../common/format';
import { useModel } from '../../common/hooks';
import { boxNumber, DEFAULT_NULL_LIMIT_DB } from './spec_edit';
import { NullSummary } from './delivery_results';
import { NULL_TEST_START, nullTestReduce } from './null_test';

export function NullTestAnyFiles() {
  const bridge = useModel().bridge;
  const [mix, setMix] = useState<string | null>(null);
  const [stems, setStems] = useState<string[]>([]);
  const [limit, setLimit] = useState(String(DEFAULT_NULL_LIMIT_DB));
  const [{ testing, stopped, result, error, note }, dispatch] = useReducer(nullTestReduce, NULL_TEST_START);

  const chooseMix = async () => {
    const path = (await askPaths({ ...audioFilesPicker('Choose the main mix'), choose: 'file' }))?.[0];
    if (!path) return;
    setMix(path);
    dispatch({ type: 'chosen' });
  };
  const chooseStems = async () => {
    const paths = await askPaths(audioFilesPicker('Choose the stems'));
    if (!paths) return;
    setStems(paths);
    dispatch({ type: 'chosen' });
  };
  const run = async () => {
    if (!mix) return;
    dispatch({ type: 'started' });
    try {
      dispatch({ type: 'tested', result: await bridge.deliveryNullTest(mix, stems, boxNumber(limit)) });
    } catch (failure) {
      dispatch({ type: 'failed', error: errorText(failure) });
    }
  };
  // A long mix with many stems takes a while to sum; the test heeds the delivery's Stop, and its answer says how
  // it ended.
  const stop = () => {
    dispatch({ type: 'stop' });
    bridge.deliveryCancel().catch(() => undefined);
  };

  return (
    <section class="card" aria-label="Null test any files">
      <h3>Null test any files</h3>
      <p class="hint">Add the stems together and take them from the main mix. A clean set leaves next to nothing. Stems at another sample rate are converted first; nothing is written.</p>
      <div class="button-row">
        <button type="button" onClick={() => void chooseMix()}>
          Main mix
        </button>
        <span class="quiet">{mix ? lastPart(mix) : 'None chosen'}</span>
        <button type="button" onClick={() => void chooseStems()}>
          Stems
        </button>
        <span class="quiet">{stems.length > 0 ? countText(stems.length, 'stem') : 'None chosen'}</span>
      </div>
      <label class="field number-field">
        <span>Pass when left over is at most</span>
        <span class="number-box">
          <input type="number" step={1} placeholder="No limit" value={limit} onInput={(event) => setLimit(event.currentTarget.value)} />
          <span class="unit">dB</span>
        </span>
      </label>
      <div class="button-row">
        <button type="button" class="primary" disabled={!mix || stems.length === 0 || testing} onClick={() => void run()}>
          {testing ? 'Testing…' : 'Run null test'}
        </button>
        {testing ? (
          <button type="button" disabled={stopped} onClick={stop}>
            Stop
          </button>
        ) : null}
      </div>
      {error ? (
        <p class="error-text" role="alert">
          {error}
        </p>
      ) : null}
      {note ? <p class="note">{note}</p> : null}
      {result ? <NullSummary result={result} /> : null}
    </section>
  );
}
