// The options of Send stems: what the stems are made for, how they are grouped, their format and how they are
// sent. Send stems plans them as they change.

import type { Bridge } from '../../bridge/api';
import { DestinationLine } from '../../common/run_pieces';
import type { Lane } from './arrange';
import type { Estimate } from './check';
import { FORMAT_NAMES, type SampleFormat } from './deliver';
import type { MusicalKey } from '../../records/types';
import {
  ALTERNATE_MIXES,
  KEYS_OFFERED,
  STEM_RATES,
  applyPreset,
  keyFirstOption,
  pictureLengthBad,
  presetHint,
  readTempo,
  setCompareWith,
  stemRateText,
  tempoHint,
  tempoPlaceholder,
  toggleAlternate,
  type PictureTexts,
  type StemPreset,
  type StemsChoices,
} from './stems';

const FORMATS: readonly SampleFormat[] = ['i16', 'i24', 'f32'];

export interface StemsFormProps {
  bridge: Bridge;
  choices: StemsChoices;
  setChoices: (update: (present: StemsChoices) => StemsChoices) => void;
  presets: readonly StemPreset[];
  lanes: readonly Lane[];
  confirmed: { tempo: number | null; key: MusicalKey | null };
  tempoGuess: Estimate<number> | null;
  keyGuess: Estimate<MusicalKey> | null;
  destination: string | null;
  onChooseDestination: (path: string) => void;
  onError: (failure: unknown) => void;
  disabled: boolean;
}

export function StemsForm({ bridge, choices, setChoices, presets, lanes, confirmed, tempoGuess, keyGuess, destination, onChooseDestination, onError, disabled }: StemsFormProps) {
  const change = (next: Partial<StemsChoices>) => setChoices((present) => ({ ...present, ...next }));
  const preset = presets.find((entry) => entry.id === choices.preset) ?? null;
  const tempoBad = readTempo(choices.tempoText).kind === 'bad';
  const pictureBad = pictureLengthBad(choices.picture);
  const setPicture = (next: Partial<PictureTexts>) => change({ picture: { ...(choices.picture ?? { len: '', tc: '', fps: '' }), ...next } });
  const keyValue = choices.key ? `${choices.key.tonic} ${choices.key.mode}` : '';

  return (
      <fieldset class="stems-form" disabled={disabled}>
        <label>
          Made for{' '}
          <select value={choices.preset ?? ''} onChange={(event) => setChoices(() => applyPreset(choices, presets.find((entry) => entry.id === event.currentTarget.value) ?? null))}>
            <option value="">Your own choices</option>
            {presets.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.name}
              </option>
            ))}
          </select>
        </label>
        <p class="quiet">{presetHint(preset)}</p>

        <fieldset>
          <legend>Stems</legend>
          <label>
            <input type="radio" name="stems-mode" checked={choices.mode === 'grouped'} onChange={() => change({ mode: 'grouped' })} /> Grouped: each group's tracks summed (drums,
            percussion, bass, keys, guitars, synths, strings &amp; brass, vocals, FX), a clean sum
          </label>
          <label>
            <input type="radio" name="stems-mode" checked={choices.mode === 'allChannels'} onChange={() => change({ mode: 'allChannels' })} /> Every channel: one file per track
          </label>
          {choices.mode === 'grouped' ? (
            <>
              <label>
                <input type="checkbox" checked={choices.writeStems} onChange={(event) => change({ writeStems: event.currentTarget.checked })} /> Write the grouped stems (off: the mixes
                alone, as for mastering)
              </label>
              <div role="group" aria-label="Alternate mixes, summed from the groups">
                <span>Alternate mixes, summed from the groups</span>
                {ALTERNATE_MIXES.map((mix) => {
                  const chosen = choices.alternates.find((entry) => entry.name === mix.name);
                  return (
                    <div key={mix.name} class="stems-alternate">
                      <label>
                        <input type="checkbox" checked={chosen !== undefined} onChange={(event) => change({ alternates: toggleAlternate(choices.alternates, mix.name, event.currentTarget.checked) })} />{' '}
                        {mix.name}
                      </label>
                      {chosen ? (
                        <select
                          aria-label={`${mix.name}: compare with`}
                          value={chosen.compareWith ?? ''}
                          onChange={(event) => change({ alternates: setCompareWith(choices.alternates, mix.name, event.currentTarget.value === '' ? null : event.currentTarget.value) })}
                        >
                          <option value="">No DAW bounce to compare with</option>
                          {lanes.map((lane) => (
                            <option key={lane.id} value={lane.id}>{`Compare with ${lane.name}`}</option>
                          ))}
                        </select>
                      ) : null}
                    </div>
                  );
                })}
              </div>
              <label>
                Check the stems add up to{' '}
                <select value={choices.nullAgainst} onChange={(event) => change({ nullAgainst: event.currentTarget.value })}>
                  <option value="">The track marked Reference, if there's one</option>
                  {lanes.map((lane) => (
                    <option key={lane.id} value={lane.id}>
                      {lane.name}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                <input type="checkbox" checked={choices.keepReference} onChange={(event) => change({ keepReference: event.currentTarget.checked })} /> Keep reference tracks in a Reference
                folder (they aren't checked)
              </label>
            </>
          ) : null}
          <label>
            <input
              type="checkbox"
              checked={choices.picture !== null}
              onChange={(event) => change({ picture: event.currentTarget.checked ? (choices.picture ?? { len: '', tc: '', fps: '' }) : null })}
            />{' '}
            For picture: length and start timecode on the info sheet
          </label>
          {choices.picture ? (
            <div class="stems-picture">
              <label>
                Picture length (m:ss){' '}
                <input placeholder="e.g. 2:05.5" aria-invalid={pictureBad} value={choices.picture.len} onInput={(event) => setPicture({ len: event.currentTarget.value })} />
              </label>
              {pictureBad ? <span class="error-text">Minutes:seconds, or seconds.</span> : null}
              <label>
                Start timecode <input placeholder="01:00:00:00" value={choices.picture.tc} onInput={(event) => setPicture({ tc: event.currentTarget.value })} />
              </label>
              <label>
                Frame rate <input placeholder="25" value={choices.picture.fps} onInput={(event) => setPicture({ fps: event.currentTarget.value })} />
              </label>
            </div>
          ) : null}
        </fieldset>

        <fieldset>
          <legend>Format</legend>
          <label>
            Sample rate{' '}
            <select value={choices.sampleRate ?? ''} onChange={(event) => change({ sampleRate: event.currentTarget.value === '' ? null : Number(event.currentTarget.value) })}>
              {STEM_RATES.map((rate) => (
                <option key={rate ?? 'most'} value={rate ?? ''}>
                  {stemRateText(rate)}
                </option>
              ))}
            </select>
          </label>
          <label>
            Bit depth{' '}
            <select value={choices.format} onChange={(event) => change({ format: event.currentTarget.value as SampleFormat })}>
              {FORMATS.map((format) => (
                <option key={format} value={format}>
                  {FORMAT_NAMES[format]}
                </option>
              ))}
            </select>
          </label>
          <label>
            Tempo (BPM){' '}
            <input
              inputMode="decimal"
              placeholder={tempoPlaceholder(confirmed.tempo, tempoGuess)}
              aria-invalid={tempoBad}
              value={choices.tempoText}
              onInput={(event) => change({ tempoText: event.currentTarget.value })}
            />
          </label>
          <span class={tempoBad ? 'error-text' : 'quiet'}>{tempoHint(choices.tempoText, confirmed.tempo, tempoGuess)}</span>
          <label>
            Key{' '}
            <select value={keyValue} onChange={(event) => change({ key: KEYS_OFFERED.find((key) => `${key.tonic} ${key.mode}` === event.currentTarget.value) ?? null })}>
              <option value="">{keyFirstOption(confirmed.key, keyGuess)}</option>
              {KEYS_OFFERED.map((key) => (
                <option key={`${key.tonic} ${key.mode}`} value={`${key.tonic} ${key.mode}`}>{`${key.tonic} ${key.mode}`}</option>
              ))}
            </select>
          </label>
        </fieldset>

        <fieldset>
          <legend>Sending</legend>
          <label>
            <input type="checkbox" checked={choices.zip} onChange={(event) => change({ zip: event.currentTarget.checked })} /> Also make a .zip, ready to attach or upload
          </label>
          <label>
            Notes for the info sheet (optional){' '}
            <textarea
              placeholder="Who it's from, how to reach you, anything the mixer should know"
              value={choices.notes}
              onInput={(event) => change({ notes: event.currentTarget.value })}
            />
          </label>
          <p>
            <DestinationLine bridge={bridge} destination={destination} pickerTitle="Choose where to save the stems" onChoose={onChooseDestination} onError={onError} />
          </p>
        </fieldset>
      </fieldset>
  );
}
