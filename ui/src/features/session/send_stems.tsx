// Send stems: the arranged tracks as a folder of stems for a mixer, a collaborator or a label. Planned as the
// options change, written on "Send stems", undoable. The Deliver screen hosts it.

import { ToldLine } from '../../common/announce';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ResultHeading } from '../../common/announce';
import { useModel } from '../../common/hooks';
import { useDestination, useKeepForm, useLeftForm } from '../../common/kept_form';
import { planThenRun, usePlanThenRun, type PlanThenRunOptions } from '../../common/plan_then_run';
import { askDefaultDestination, ConfirmBox, PlanHead, ProgressBar, RevealButton, FailureLines } from '../../common/run_pieces';
import { TrackDetailsStrip, useConfirmedTags } from '../../common/track_details_strip';
import { StemsForm } from './stems_form';
import { keyEstimate, readConfirmed, tempoEstimate } from './check';
import { folderName, scannedRoot } from '../../app/derive';
import { useSessionLanes, useSetAside } from './session_lanes';
import { tracksOf } from './deliver';
import type { Snapshot } from '../../app/model';
import {
  canSend,
  checkLines,
  confirmedStyle,
  initialChoices,
  mixFileText,
  mixRowText,
  previewHeader,
  readPresets,
  resultLine,
  runProgress,
  runStatusText,
  stemFileText,
  stemsIntro,
  stemsProjectName,
  stemsRequest,
  undoQuestion,
  type StemPreset,
  type StemsChoices,
  type StemsEvent,
  type StemsPlan,
  type StemsResult,
  type StemsRun,
} from './stems';

export const STEMS_PLAN_DELAY_MS = 200;

export function SendStemsPanel({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const bridge = model.bridge;
  const { page, frame, settings } = snapshot;
  const source = page.source;
  // Only a scan that finished gives the panel a folder to work on.
  const root = scannedRoot(page);
  const { lanes } = useSessionLanes(page, frame.sessionMix);
  const setAside = useSetAside(page);
  const tempoGuess = tempoEstimate(page.review);
  const keyGuess = keyEstimate(page.review);
  const trackTags = useConfirmedTags(root);
  const confirmed = root ? { ...model.readStored((store) => readConfirmed(store, root)), ...model.readStored((store) => confirmedStyle(store, root)) } : { tempo: null, key: null, genre: null, mood: null };

  const [presets, setPresets] = useState<StemPreset[]>([]);
  const formKey = root ? `stems|${root}|${source?.fromZip != null}` : null;
  const left = useLeftForm<{ choices: StemsChoices; destination: string | null }>(model.keep.forms, formKey);
  const [choices, setChoices] = useState<StemsChoices>(left?.choices ?? initialChoices);
  const where = useDestination(left?.destination ?? null);
  const { destination, setDestination } = where;
  const [undoOpen, setUndoOpen] = useState(false);
  const resumed = useRef(left !== undefined);
  useKeepForm(model.keep.forms, formKey, { choices, destination: where.chosen });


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

  // A new folder asks for its destination afresh; come back to from another screen, the form is as it was left.
  useEffect(() => {
    if (resumed.current) {
      resumed.current = false;
      if (destination !== null) return undefined;
    }
    where.clear();
    if (settings.destination) {
      setDestination(settings.destination);
      return undefined;
    }
    if (!root) return undefined;
    return askDefaultDestination(bridge, root, source?.fromZip != null, setDestination, flow.fail);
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

  // A pause after the last change; only the answer to the newest question is used. The flow is the page's, so that
  // stems being sent go on showing their progress, their Stop and their result when the panel is come back to. The
  // plan asked for once a run has failed or been stopped must not wipe out why: its own failure has its line.
  const options: PlanThenRunOptions = { delayMs: STEMS_PLAN_DELAY_MS, planErrorApart: true, remember: (message) => model.rememberError(message) };
  const kept = useMemo(() => {
    const flows = model.keep.stems;
    const made = flows.get(root ?? '') ?? planThenRun<StemsPlan, StemsRun>({ kind: 'idle' }, options);
    flows.set(root ?? '', made);
    return made;
  }, [model.keep, root]);
  const [{ plan, planError, error, run }, flow] = usePlanThenRun<StemsPlan, StemsRun>(
    { kind: 'idle' },
    options,
    (present) => ({
      key: `${root}|${requestKey}`,
      hold: present.run.kind === 'running' || present.run.kind === 'done' || root === null || request === null,
      ask: () => bridge.planStems(root as string, request as NonNullable<typeof request>),
    }),
    kept,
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

  const banner = <FailureLines bridge={bridge} messages={[planError, error]} flow={flow} />;

  if (run.kind === 'done') {
    const result = run.result;
    const lines = checkLines(result);
    return (
      <div class="stems-result">
        <ResultHeading text="Stems ready to send" said={`Stems ready to send. ${resultLine(result)}`} of={result} />
        <p>{resultLine(result)}</p>
        <p class="path">{result.zipPath ?? result.outDir}</p>
        {banner}
        <div class="button-row">
          <RevealButton onClick={() => void flow.call(() => bridge.reveal(result.zipPath ?? result.outDir))} />
          <button type="button" onClick={() => void flow.call(() => bridge.openFile(result.sheetPath))}>
            Open info sheet
          </button>
          <button type="button" aria-expanded={undoOpen} onClick={() => setUndoOpen((open) => !open)}>
            Undo
          </button>
        </div>
        {undoOpen ? (
          <ConfirmBox question={undoQuestion(result)} action="Remove stems" onConfirm={() => undo(result.outDir)} />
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

  return (
    <div class="send-stems" data-guide="send-stems">
      {/* The undo's line says itself and takes the focus its confirm button left with it. */}
      {run.kind === 'undone' ? <ToldLine text={stemsIntro(run)} of={run} /> : <p>{stemsIntro(run)}</p>}
      {banner}
      <StemsForm
        bridge={bridge}
        choices={choices}
        setChoices={setChoices}
        presets={presets}
        lanes={lanes}
        confirmed={confirmed}
        tempoGuess={tempoGuess}
        keyGuess={keyGuess}
        destination={destination}
        onChooseDestination={where.choose}
        onError={flow.fail}
        disabled={running}
      />

      <div class="button-row">
        <button type="button" class="primary" disabled={running || !canSend(plan, choices)} onClick={() => void send()}>
          Send stems
        </button>
        {run.kind === 'running' ? (
          <>
            <span>{runStatusText(run)}</span>
            <button type="button" onClick={() => void flow.call(() => bridge.cancelBuild('stems'))}>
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
              <PlanHead columns={['From', 'Written as']} />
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
        ) : planError || error ? null : (
          <p>Working it out…</p>
        )}
      </section>
    </div>
  );
}

