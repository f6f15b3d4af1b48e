// A null test of any files: a main mix and stems chosen here, not from a checked delivery. Nothing is written.

import { useState } from 'preact/hooks';
import { audioFilesPicker, askPaths } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import { countText, lastPart } from '../../common/format';
import { useModel } from '../../common/hooks';
import type { NullResult } from '../../records/delivery_records';
import { boxNumber, DEFAULT_NULL_LIMIT_DB } from './spec_edit';
import { NullSummary } from './delivery_results';

export function NullTestAnyFiles() {
  const bridge = useModel().bridge;
  const [mix, setMix] = useState<string | null>(null);
  const [stems, setStems] = useState<string[]>([]);
  const [limit, setLimit] = useState(String(DEFAULT_NULL_LIMIT_DB));
  const [result, setResult] = useState<NullResult | null>(null);
  const [testing, setTesting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const chooseMix = async () => {
    const path = (await askPaths({ ...audioFilesPicker('Choose the main mix'), choose: 'file' }))?.[0];
    if (!path) return;
    setMix(path);
    setResult(null);
  };
  const chooseStems = async () => {
    const paths = await askPaths(audioFilesPicker('Choose the stems'));
    if (!paths) return;
    setStems(paths);
    setResult(null);
  };
  const run = async () => {
    if (!mix) return;
    setTesting(true);
    setError(null);
    try {
      setResult(await bridge.deliveryNullTest(mix, stems, boxNumber(limit)));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setTesting(false);
    }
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
      </div>
      {error ? (
        <p class="error-text" role="alert">
          {error}
        </p>
      ) : null}
      {result ? <NullSummary result={result} /> : null}
    </section>
  );
}
