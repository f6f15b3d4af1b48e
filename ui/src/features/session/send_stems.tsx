// Send stems: the arranged tracks as a folder of stems for a mixer, a collaborator or a label. Planned as the
// options change, written on "Send stems", undoable. The Deliver screen hosts it.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { useModel } from '../../common/hooks';
import { usePlanThenRun } from '../../common/plan_then_run';
import { ConfirmBox, DestinationLine, ProgressBar, revealText } from '../../common/run_pieces';
import { TrackDetailsStrip, useConfirmedTags } from '../../common/track_details_strip';
import { allLanes, pageLanes } from './arrange';
import { keyEstimate, readConfirmed, tempoEstimate } from './check';
import { FORMAT_NAMES, type SampleFormat } from './deliver';
import { filesOf, folderName, setAsideIds } from '../../app/derive';
import type { Snapshot } from '../../app/model';
import {
  ALTERNATE_MIXES,
  KEYS_OFFERED,
  STEM_RATES,
  applyPreset,
  canSend,
  checkLines,
  confirmedStyle,
  initialChoices,
  keyFirstOption,
  mixFileText,
  mixRowText,
  pictureLengthBad,
  presetHint,
  previewHeader,
  readPresets,
  readTempo,
  resultLine,
  runProgress,
  runStatusText,
  setCompareWith,
  stemFileText,
  stemRateText,
  stemsIntro,
  stemsProjectName,
  stemsRequest,
  tempoHint,
  tempoPlaceholder,
  toggleAlternate,
  tracksOf,
  undoQuestion,
  type PictureTexts,
  type StemPreset,
  type StemsChoices,
  type StemsEvent,
  type StemsPlan,
  type StemsResult,
  type StemsRun,
} from './stems';

export const STEMS_PLAN_DELAY_MS = 200;
const FORMATS: readonly SampleFormat[] = ['i16', 'i24', 'f32'];

export function SendStemsPanel({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const bridge = model.bridge;
  const { page, frame, settings } = snapshot;
  const source = page.source;
  // Only a scan that finished gives the panel a folder to work on.
  const root = source && page.summary && !page.summary.cancelled && !page.scanning ? source.root : null;
  const lanes = useMemo(() => allLanes(pageLanes(page, frame.sessionMix)), [page.assets, page.arrival, page.review, page.clean, page.decisions, frame.sessionMix]);
  const setAside = useMemo(() => [...setAsideIds(filesOf(page), page.review, page.clean)], [page.assets, page.arrival, page.review, page.clean]);
  const tempoGuess = tempoEstimate(page.review);
  const keyGuess = keyEstimate(page.review);
  const trackTags = useConfirmedTags(root);
  const confirmed = root ? { ...model.readStored((store) => readConfirmed(store, root)), ...model.readStored((store) => confirmedStyle(store, root)) } : { tempo: null, key: null, genre: null, mood: null };

  const [presets, setPresets] = useState<StemPreset[]>([]);
  const [choices, setChoices] = useState<StemsChoices>(initialChoices);
  const [destination, setDestination] = useState<string | null>(null);
  const [undoOpen, setUndoOpen] = useState(false);

  const change = (next: Partial<StemsChoices>) => setChoices((present) => ({ ...present, ...next }));

  useEffect(() => {
    let live = true;
    bridge.stemPresets().then(
      (answer) => live && setPresets(readPresets(answer)),
      () => live && setPresets([]),
    );
    return () => {
      live = false;
    };
  }, [bridge]);

  useEffect(() => {
    setDestination(null);
    if (settings.destination) {
      setDestination(settings.destination);
      return undefined;
    }
    if (!root) return undefined;
    let live = true;
    bridge.defaultDestination(root, source?.fromZip != null).then(
      (path) => live && setDestination(path),
      (failure) => live && flow.fail(failure),
    );
    return () => {
      live = false;
    };
  }, [root, source?.fromZip, settings.destination]);

  const request = useMemo(
    () =>
      stemsRequest(choices, {
        projectName: stemsProjectName(folderName(source)),
        destination,
        tracks: tracksOf(lanes),
        setAside,
        confirmed,
        presets,
        trackTags,
      }),
    [choices, source, destination, lanes, setAside, JSON.stringify(confirmed), presets, JSON.stringify(trackTags)],
  );
  const requestKey = request ? JSON.stringify(request) : null;

  // A pause after the last change; only the answer to the newest question is used.
  const [{ plan, error, run }, flow] = usePlanThenRun<StemsPlan, StemsRun>(
    { kind: 'idle' },
    { delayMs: STEMS_PLAN_DELAY_MS, remember: (message) => model.rememberError(message) },
    (present) => ({
      key: `${root}|${requestKey}`,
      hold: present.run.kind === 'running' || present.run.kind === 'done' || root === null || request === null,
      ask: () => bridge.planStems(root as string, request as NonNullable<typeof request>),
    }),
  );

  const send = async () => {
    if (!root || !request || !plan) return;
    await flow.run<StemsEvent, StemsResult>({
      start: { kind: 'running', done: 0, total: plan.stems.length, zipping: null },
      onEvent: runProgress,
      work: (channel) => bridge.runStems(root, request, channel),
      done: (result) => ({ kind: 'done', result }),
      failed: { kind: 'idle' },
    });
  };

  const undo = async (outDir: string) => {
    flow.show(null);
    try {
      await bridge.undoBuild(outDir);
    } catch (failure) {
      flow.fail(failure);
      return;
    }
    setUndoOpen(false);
    flow.reset({ kind: 'undone' }, { plan: true });
  };

  const banner = error ? (
    <p class="error-text" role="alert">
      {error}
    </p>
  ) : null;

  if (run.kind === 'done') {
    const result = run.result;
    const lines = checkLines(result);
    return (
      <div class="stems-result">
        <h2>Stems ready to send</h2>
        <p>{resultLine(result)}</p>
        <p class="path">{result.zipPath ?? result.outDir}</p>
        {banner}
        <div class="button-row">
          <button type="button" onClick={() => void flow.call(() => bridge.reveal(result.zipPath ?? result.outDir))}>
            {revealText()}
          </button>
          <button type="button" onClick={() => void flow.call(() => bridge.openFile(result.sheetPath))}>
            Open info sheet
          </button>
          <button type="button" aria-expanded={undoOpen} onClick={() => setUndoOpen((open) => !open)}>
            Undo
          </button>
        </div>
        {undoOpen ? (
          <ConfirmBox question={undoQuestion(result)} action="Remove stems" onConfirm={() => void undo(result.outDir)} />
        ) : null}
        {lines.length > 0 ? (
          <ul class="stems-checks">
            {lines.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        ) : null}
        <button type="button" class="link" onClick={() => flow.reset({ kind: 'idle' })}>
          Send another version
        </button>
      </div>
    );
  }

  const running = run.kind === 'running';
  const preset = presets.find((entry) => entry.id === choices.preset) ?? null;
  const tempoBad = readTempo(choices.tempoText).kind === 'bad';
  const pictureBad = pictureLengthBad(choices.picture);
  const setPicture = (next: Partial<PictureTexts>) => change({ picture: { ...(choices.picture ?? { len: '', tc: '', fps: '' }), ...next } });
  const keyValue = choices.key ? `${choices.key.tonic} ${choices.key.mode}` : '';

  return (
    <div class="send-stems">
      <p>{stemsIntro(run)}</p>
      {banner}
      <fieldset class="stems-form" disabled={running}>
        <label>
          Made for{' '}
          <select value={choices.preset ?? ''} onChange={(event) => setChoices(applyPreset(choices, presets.find((entry) => entry.id === event.currentTarget.value) ?? null))}>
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
            <DestinationLine bridge={bridge} destination={destination} pickerTitle="Choose where to save the stems" onChoose={setDestination} onError={flow.fail} />
          </p>
        </fieldset>
      </fieldset>

      <div class="button-row">
        <button type="button" class="primary" disabled={running || !canSend(plan, choices)} onClick={() => void send()}>
          Send stems
        </button>
        {run.kind === 'running' ? (
          <>
            <span>{runStatusText(run)}</span>
            <button type="button" onClick={() => void flow.call(() => bridge.cancelBuild())}>
              Stop
            </button>
          </>
        ) : null}
      </div>
      {run.kind === 'running' ? <ProgressBar share={run.zipping ?? (run.total > 0 ? Math.round((run.done / run.total) * 100) : 0)} label="Stems progress" /> : null}

      <section class="preview">
        <h3>Preview</h3>
        {plan ? (
          <>
            <p>{previewHeader(plan)}</p>
            <TrackDetailsStrip track={root} word="stems" />
            {plan.notes.map((note) => (
              <p key={note} class="quiet">
                {note}
              </p>
            ))}
            <table class="plan-files" aria-label="Stems to write">
              <tbody>
                {plan.mode === 'grouped'
                  ? [...plan.alternates, ...plan.grouped].map((mix) => (
                      <tr key={mix.file}>
                        <td>{mixRowText(mix)}</td>
                        <td>→ {mixFileText(mix)}</td>
                      </tr>
                    ))
                  : plan.stems.map((stem) => (
                      <tr key={stem.assetId} title={stem.changes ?? undefined}>
                        <td>{stem.sourceRel}</td>
                        <td>→ {stemFileText(stem)}</td>
                      </tr>
                    ))}
              </tbody>
            </table>
          </>
        ) : error ? null : (
          <p>Working it out…</p>
        )}
      </section>
    </div>
  );
}

