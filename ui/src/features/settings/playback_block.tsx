// The Playback block: which output the program's player uses (kept as the user's choice, opened at once so the
// screen can say it is ready), the player's volume, and how the listening models stand.

import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import { KEYS, pageStore } from '../../app/settings';
import { useModel } from '../../common/hooks';
import { usePlayers, usePlayerState } from '../../common/players';
import type { ModelsStatus, OutputDevice } from '../../records/settings_records';
import { deviceOptions, modelStateText, readyText, volumeText } from './playback';
import { Block, SaidLine, saidError, saidOk, type Said } from './settings_parts';
import { isMac } from '../../app/shortcuts';

function storedDevice(): string | null {
  try {
    return pageStore().getItem(KEYS.playerDevice);
  } catch {
    return null;
  }
}

function keepDevice(device: string | null): void {
  try {
    if (device === null) pageStore().removeItem(KEYS.playerDevice);
    else pageStore().setItem(KEYS.playerDevice, device);
  } catch {
    // A refused store keeps the choice for this run only, in the player.
  }
}

export function PlaybackBlock() {
  const model = useModel();
  const bridge = model.bridge;
  const players = usePlayers();
  const level = usePlayerState((states) => states.level);
  const [devices, setDevices] = useState<OutputDevice[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [switching, setSwitching] = useState(false);
  const [chosen, setChosen] = useState<string | null>(() => storedDevice());
  const [said, setSaid] = useState<Said | null>(null);

  const look = async (word: boolean) => {
    setLoading(true);
    try {
      const found = await bridge.playerDevices();
      setDevices(found);
      if (word) setSaid(saidOk(`Looked again: ${found.length === 1 ? '1 output' : `${found.length} outputs`} found.`));
    } catch (failure) {
      setDevices([]);
      setSaid(saidError(errorText(failure)));
    }
    setLoading(false);
  };
  useEffect(() => void look(false), [bridge]);

  const choose = async (value: string) => {
    const device = value === '' ? null : value;
    setChosen(device);
    keepDevice(device);
    setSwitching(true);
    setSaid(null);
    try {
      const answer = await bridge.playerChoose(device);
      if (answer.error) setSaid(saidError(answer.error));
      else setSaid(saidOk(readyText(answer, device)));
    } catch (failure) {
      setSaid(saidError(errorText(failure)));
    }
    setSwitching(false);
  };

  const options = deviceOptions(devices, chosen);
  return (
    <Block id="playback" title="Playback">
      <p class="quiet">
        Where Vorn plays samples. Vorn plays beside your DAW, so you can audition sounds against the track you’re working on: pick the same interface as your
        DAW, or another output.
      </p>
      <div class="settings-row settings-bottoms">
        <label class="field settings-device">
          <span>Output device</span>
          <select value={chosen ?? ''} disabled={loading || switching} onChange={(event) => void choose(event.currentTarget.value)} data-setting="device">
            {options.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <button type="button" disabled={loading || switching} onClick={() => void look(true)}>
          Look again
        </button>
      </div>
      <label class="field settings-volume">
        <span>Volume</span>
        <span class="settings-row">
          <input type="range" min={0} max={2} step={0.05} value={level} aria-label="Volume" onInput={(event) => players.setVolume(Number(event.currentTarget.value))} />
          <span class="number">{volumeText(level)}</span>
        </span>
      </label>
      <p class="quiet">
        {isMac()
          ? 'On a Mac, Vorn and your DAW can share one interface: both play at once.'
          : 'On Linux, Vorn plays through the system’s sound (PulseAudio or ALSA), so it can share an interface with your DAW. A DAW that takes the interface for itself (JACK or ALSA alone) leaves it busy: choose another output for Vorn, such as headphones or the computer’s own.'}
      </p>
      <SaidLine said={said} name="playback" />
    </Block>
  );
}

const MODEL_ROWS: readonly [keyof ModelsStatus, string, string][] = [
  ['tagger', 'Sound tagger', 'hears which instrument each file is'],
  ['beats', 'Beat model', 'finds the beats and the tempo'],
  ['music', 'Music model', 'guesses genre and mood'],
  ['joins', 'Join detector', 'hears whether a cutdown’s edit can be heard'],
];

export function ModelsBlock() {
  const bridge = useModel().bridge;
  const [status, setStatus] = useState<ModelsStatus | null>(null);
  const [said, setSaid] = useState<Said | null>(null);
  const ask = async (word: boolean) => {
    try {
      setStatus(await bridge.modelsStatus());
      if (word) setSaid(saidOk('Checked.'));
    } catch (failure) {
      setSaid(saidError(errorText(failure)));
    }
  };
  useEffect(() => void ask(false), [bridge]);
  return (
    <Block id="models" title="Listening models">
      <p class="quiet">The models Vorn listens with run on this computer; nothing is sent anywhere. Without one, Vorn goes by names and measurements.</p>
      {status ? (
        <dl class="settings-models">
          {MODEL_ROWS.map(([key, name, what]) => (
            <div key={key} data-model={key}>
              <dt>{name}</dt>
              <dd>
                {modelStateText(status[key])} <span class="quiet">({what})</span>
              </dd>
            </div>
          ))}
        </dl>
      ) : (
        <p class="quiet">Asking the models…</p>
      )}
      <div class="button-row">
        <button type="button" onClick={() => void ask(true)}>
          Check again
        </button>
      </div>
      <SaidLine said={said} name="models" />
    </Block>
  );
}
