// Convert: WAV copies of every audio file of the open folder at one rate and depth, in a new folder with the same
// subfolders and names. Planned as the choices change; the originals are never touched.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ConvertEvent } from '../../bridge/tools_api';
import { ResultHeading, focusLost } from '../../common/announce';
import { sizeText } from '../../common/format';
import { useModel } from '../../common/hooks';
import { useDestination, useKeepForm, useLeftForm } from '../../common/kept_form';
import { planThenRun, usePlanThenRun, type PlanThenRunOptions } from '../../common/plan_then_run';
import { askDefaultDestination, DestinationLine, PlanHead, ProgressBar, RevealButton, SampleRateSelect, FailureLines } from '../../common/run_pieces';
import {
  CONVERT_FORMATS,
  CONVERT_RATES,
  convertButtonText,
  convertFormatText,
  convertRateText,
  convertRequest,
  convertShare,
  convertedText,
  convertingText,
  initialConvertChoices,
  itemActionText,
  listedItems,
  onlyText,
  planSummary,
  type ConvertChoices,
  type ConvertPlan,
  type ConvertPreset,
  type ConvertResult,
  type ConvertRun,
} from './convert';
import type { SampleFormat } from '../session/deliver';
import type { Snapshot } from '../../app/model';
import { scannedRoot } from '../../app/derive';

export const CONVERT_PLAN_DELAY_MS = 150;

export function ConvertScreen({ snapshot, preset = null }: { snapshot: Snapshot; preset?: ConvertPreset | null }) {
  const model = useModel();
  const bridge = model.bridge;
  const { page } = snapshot;
  const source = page.source;
  const root = scannedRoot(page);

  const formKey = root ? `convert|${root}|${source?.fromZip != null}` : null;
  const left = useLeftForm<{ choices: ConvertChoices; destination: string | null }>(model.keep.forms, formKey);
  const [choices, setChoices] = useState<ConvertChoices>(() => left?.choices ?? initialConvertChoices(preset));
  const where = useDestination(left?.destination ?? null);
  const { destination, setDestination } = where;
  const resumed = useRef(left !== undefined);
  useKeepForm(model.keep.forms, formKey, { choices, destination: where.chosen });
  const request = useMemo(() => convertRequest(choices, destination), [choices, destination]);
  const requestKey = request ? JSON.stringify(request) : null;
  // A pause after the last change (and after a run ends); only the newest answer is used. The flow is the page's,
  // so that a conversion left running shows its progress, its Stop and its result when the screen is come back to.
  // The plan asked for once a run has failed or been stopped must not wipe out why: its own failure has its line.
  const options: PlanThenRunOptions = { delayMs: CONVERT_PLAN_DELAY_MS, planErrorApart: true };
  const kept = useMemo(() => {
    const flows = model.keep.convert;
    const made = flows.get(root ?? '') ?? planThenRun<ConvertPlan, ConvertRun>({ kind: 'idle' }, options);
    flows.set(root ?? '', made);
    return made;
  }, [model.keep, root]);
  const [{ plan, planError, error, run }, flow] = usePlanThenRun<ConvertPlan, ConvertRun>(
    { kind: 'idle' },
    options,
    (present) => ({
      key: `${root}|${requestKey}|${present.run.kind}`,
      hold: present.run.kind === 'running' || root === null || request === null,
      ask: () => bridge.planConvert(root as string, request as NonNullable<typeof request>),
    }),
    kept,
  );
  const running = run.kind === 'running';
  // The Convert button and the form are disabled while the run goes on, which leaves the focus on the page: Stop
  // takes it, so the keyboard can stop the run and the result's heading is reached from there.
  const stopButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (running && focusLost()) stopButton.current?.focus();
  }, [running]);

  // A preset given while the screen is shown starts the form from it; come back to, the form is as it was left (a
  // new preset from another screen drops what was kept).
  const presetTaken = useRef(left !== undefined);
  useEffect(() => {
    if (presetTaken.current) {
      presetTaken.current = false;
      return;
    }
    if (preset) setChoices(initialConvertChoices(preset));
  }, [preset]);

  // A new folder: its own destination, and no run of the last one. A conversion running or done is shown as it was
  // left, and so is the form come back to from another screen.
  useEffect(() => {
    if (resumed.current) {
      resumed.current = false;
      if (destination !== null) return undefined;
    } else if (flow.state.run.kind === 'idle') {
      flow.reset({ kind: 'idle' }, { plan: true });
    }
    where.clear();
    if (!root) return undefined;
    return askDefaultDestination(bridge, root, source?.fromZip != null, setDestination, flow.fail);
  }, [root, source?.fromZip]);

  const convert = async () => {
    if (!root || !request || !plan) return;
    const result = await flow.run<ConvertEvent, ConvertResult>({
      start: { kind: 'running', done: 0, total: plan.items.length, name: null },
      onEvent: (present, event) => {
        if (present.kind !== 'running') return present;
        if (event.type === 'measure') return { kind: 'running', done: event.done, total: event.total, name: null, measuring: true };
        return { kind: 'running', done: event.done, total: event.total, name: event.name };
      },
      work: (channel) => bridge.runConvert(root, request, channel),
      done: (answer) => ({ kind: 'done', result: answer }),
      failed: { kind: 'idle' },
    });
    if (result) void model.takeConverted(root, result.assets);
  };

  const chooseFolder = () => void model.pickAndOpen(() => bridge.pickFolder(), { stay: true });

  return (
    <section class="screen convert" data-screen-body="convert" data-guide="convert">
      <header class="screen-head">
        <p class="eyebrow">Convert</p>
        <h1>One rate, one bit depth</h1>
        <p>
          Copies of every audio file as WAV at the rate and depth you choose, in a new folder with the same subfolders and names. The same converter as a bounce: flat to 20 kHz, no drift,
          dithered when the bit depth drops. Your originals are never touched.
        </p>
      </header>
      <FailureLines bridge={bridge} messages={[planError, error]} flow={flow} />
      {!root ? (
        <div class="convert-empty">
          <p>Choose a folder to convert, or open one first.</p>
          <button type="button" class="primary" onClick={chooseFolder}>
            Choose a folder
          </button>
        </div>
      ) : run.kind === 'done' ? (
        <div class="convert-done">
          <ResultHeading text="Converted" said={`Converted. ${convertedText(run.result)}`} of={run.result} />
          <p>{convertedText(run.result)}</p>
          <p class="path">{run.result.outDir}</p>
          <div class="button-row">
            <RevealButton onClick={() => void flow.call(() => bridge.reveal(run.result.outDir))} />
            <button type="button" onClick={() => flow.reset({ kind: 'idle' })}>
              Convert again
            </button>
          </div>
        </div>
      ) : (
        <>
          <fieldset class="convert-form" disabled={running}>
            <SampleRateSelect rate={choices.sampleRate} rates={CONVERT_RATES} text={convertRateText} onChange={(sampleRate) => setChoices({ ...choices, sampleRate })} />
            <label>
              Bit depth{' '}
              <select value={choices.format ?? ''} onChange={(event) => setChoices({ ...choices, format: event.currentTarget.value === '' ? null : (event.currentTarget.value as SampleFormat) })}>
                {CONVERT_FORMATS.map((format) => (
                  <option key={format ?? 'keep'} value={format ?? ''}>
                    {convertFormatText(format)}
                  </option>
                ))}
              </select>
            </label>
            <p>
              Into{' '}
              <DestinationLine bridge={bridge} destination={destination} pickerTitle="Choose where to save the converted files" onChoose={where.choose} onError={flow.fail} />{' '}
              <button type="button" class="link" onClick={chooseFolder}>
                Choose another folder
              </button>
            </p>
            {choices.only.length > 0 ? (
              <p>
                {onlyText(choices.only)}{' '}
                <button type="button" class="link" onClick={() => setChoices({ ...choices, only: [] })}>
                  Convert every file instead
                </button>
              </p>
            ) : null}
          </fieldset>
          {run.kind === 'running' ? (
            <div class="convert-running">
              <p>{convertingText(run)}</p>
              <ProgressBar share={convertShare(run)} label="Convert progress" />
              <button ref={stopButton} type="button" onClick={() => void flow.call(() => bridge.cancelBuild('convert'))}>
                Stop
              </button>
            </div>
          ) : null}
          {plan ? <ConvertPlanView plan={plan} running={running} onConvert={() => void convert()} /> : null}
        </>
      )}
    </section>
  );
}

function ConvertPlanView({ plan, running, onConvert }: { plan: ConvertPlan; running: boolean; onConvert: () => void }) {
  const summary = planSummary(plan);
  return (
    <section class="preview">
      <p>
        <strong>{summary.lead}</strong>
        {summary.rest}
      </p>
      <div class="button-row">
        <button type="button" class="primary" disabled={running || plan.spaceShort} onClick={onConvert}>
          {convertButtonText(plan)}
        </button>
      </div>
      {plan.spaceShort ? <p class="error-text">Not enough free space there. Choose another place.</p> : null}
      <table class="plan-files" aria-label="Files to write">
        <PlanHead columns={['File', 'What Vorn does', 'How', 'Size']} />
        <tbody>
          {listedItems(plan.items).map((item) => {
            const action = itemActionText(item);
            return (
              <tr key={item.assetId}>
                <td>{item.sourceRel}</td>
                <td>{action.word}</td>
                <td class="quiet">{action.detail}</td>
                <td>{sizeText(item.bytes)}</td>
              </tr>
            );
          })}
          {plan.skipped.map(([name, reason]) => (
            <tr key={`skipped:${name}`}>
              <td>{name}</td>
              <td>Skipped</td>
              <td class="quiet">{reason}</td>
              <td />
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
