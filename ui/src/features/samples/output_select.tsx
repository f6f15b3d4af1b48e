// Where the Samples screen plays: the system default or a chosen output device, the list loaded when the select
// is opened, the choice kept for next time, and a device that won't open said beside it.

import { useState } from 'preact/hooks';
import { KEYS } from '../../app/settings';
import { errorText } from '../../bridge/bridge';
import { useModel } from '../../common/hooks';
import { usePlayerState } from '../../common/players';
import type { OutputDevice } from '../../records/settings_records';

export function OutputSelect() {
  const model = useModel();
  const fellBack = usePlayerState((states) => states.program.fellBack);
  const [devices, setDevices] = useState<OutputDevice[] | null>(null);
  const [chosen, setChosen] = useState(() => model.readStored((store) => store.getItem(KEYS.playerDevice)));
  const [error, setError] = useState<string | null>(null);
  const fallback = devices?.find((d) => d.isDefault)?.name;
  const load = () => {
    if (devices !== null) return;
    model.bridge
      .playerDevices()
      .then(setDevices)
      .catch((failure: unknown) => setError(errorText(failure)));
  };
  const choose = (name: string | null) => {
    setChosen(name);
    setError(null);
    model.writeStored((store) => (name === null ? store.removeItem(KEYS.playerDevice) : store.setItem(KEYS.playerDevice, name)));
    model.bridge.playerSelect(name).catch((failure: unknown) => setError(errorText(failure)));
  };
  const names = (devices ?? []).map((d) => d.name);
  if (chosen !== null && !names.includes(chosen)) names.unshift(chosen);
  return (
    <label class="sample-output" title={fellBack ? "The output device didn't open: playing through this window" : 'Where Vorn plays, beside your DAW'}>
      Output{' '}
      <select value={chosen ?? ''} onFocus={load} onPointerDown={load} onChange={(event) => choose(event.currentTarget.value === '' ? null : event.currentTarget.value)}>
        <option value="">{fallback ? `System default (${fallback})` : 'System default'}</option>
        {names.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
      {error ? (
        <span class="error-text" role="alert">
          {error}
        </span>
      ) : null}
    </label>
  );
}
