// Make it pass: under the results of a delivery check that did not pass, a fixed copy of the delivery written
// beside it (converted, renamed, tagged, missing mixes summed from the stems), shown change by change before
// anything is written, re-checked against the same spec and removable again. The original is never changed.

import { useEffect, useMemo, useRef } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import { Channel, errorText } from '../../bridge/bridge';
import type { CheckedReport, FixEvent, FixPlan, FixRunResult } from '../../bridge/fix_api';
import { pageStore, type KeyValueStore } from '../../app/settings';
import { Kept } from '../../app/screen_keep';
import { useKept, useModel } from '../../common/hooks';
import { TrackDetailsStrip } from '../../common/track_details_strip';
import {
  BUSY_PLANNING,
  BUSY_UNDOING,
  BUSY_WRITING,
  STEP_BADGES,
  busyLine,
  canWrite,
  confirmedTrack,
  failureLine,
  fixReducer,
  initialFixState,
  leftOutLine,
  manualHeading,
  manualLine,
  offsetMinutes,
  panelShown,
  planHeadline,
  planTail,
  resultHeadline,
  resultLine,
  stepGroups,
  type FixAction,
  type FixPanelState,
  type FixStop,
  type FixText,
} from './make_it_pass';

export type MakeItPassBridge = Pick<Bridge, 'fixPlan' | 'fixRun' | 'fixUndo' | 'pickFolder' | 'cutdownCancel' | 'deliveryCancel'>;

export interface MakeItPassProps {
  bridge: MakeItPassBridge;
  // The finished check; sent back to the program as it came.
  report: CheckedReport;
  // The spec file the check was made against, or null when the spec is the one inside the report.
  specPath: string | null;
  // The delivery's folder, whose confirmed track details the fixed copy carries.
  folder: string;
  onShow: (path: string) => void;
  store?: KeyValueStore;
  // The panel's state is the page's under this key, so that a fixed copy being made, or made, with its Undo, is
  // still shown when the screen is come back to.
  keptAs: string;
}

const TEXT_FIELDS: { field: FixText; label: string; placeholder?: string }[] = [
  { field: 'composers', label: 'Composers, with splits', placeholder: 'Name 50% (PRS); Name 50% (ASCAP)' },
  { field: 'publishers', label: 'Publishers, with splits' },
  { field: 'bpm', label: 'Tempo for names (BPM)' },
  { field: 'key', label: 'Key for names', placeholder: 'Am' },
  { field: 'owner', label: 'Rights owner (℗)' },
  { field: 'contact', label: 'Licensing contact' },
];

function FixForm({ state, folder, dispatch, onChoose }: { state: FixPanelState; folder: string; dispatch: (action: FixAction) => void; onChoose: () => void }) {
  const busy = state.busy !== null;
  return (
    <div class="fix-form" data-guide="make-it-pass">
      <p class="quiet">Only needed if the check says they’re missing. Vorn fills empty fields only and never makes up who wrote a track.</p>
      <div class="fix-fields">
        {TEXT_FIELDS.map(({ field, label, placeholder }) => (
          <label key={field} class="field">
            {label}
            <input
              type="text"
              value={state.texts[field]}
              placeholder={placeholder}
              disabled={busy}
              onInput={(event) => dispatch({ type: 'text', field, text: event.currentTarget.value })}
            />
          </label>
        ))}
      </div>
      <TrackDetailsStrip track={folder} word="fixed copy" />
      <label class="check">
        <input type="checkbox" checked={state.options.groupedStems} disabled={busy} onChange={(event) => dispatch({ type: 'groupedStems', on: event.currentTarget.checked })} />
        Send grouped stems (Drums, Bass, Vocals…) instead of every stem
      </label>
      <p class="fix-destination">
        Fixed copy goes in{' '}
        <span class="path" title={state.options.destination ?? undefined}>
          {state.options.destination ?? 'Beside the delivery'}
        </span>{' '}
        <button type="button" disabled={busy} onClick={onChoose}>
          Choose…
        </button>
      </p>
    </div>
  );
}

function FixPreview({ plan }: { plan: FixPlan }) {
  const leftOut = leftOutLine(plan.leftOut, plan.files);
  return (
    <section class="fix-preview" aria-label="Preview of the fixed copy">
      <p>
        <strong>{planHeadline(plan)}</strong>
        {planTail(plan)}
      </p>
      {stepGroups(plan.steps).map((group) => (
        <div key={group.file} class="fix-group">
          <h4 class="path">{group.file}</h4>
          <ul class="fix-steps">
            {group.steps.map((step, index) => (
              <li key={index}>
                <span class="badge-soft">{STEP_BADGES[step.kind]}</span> <span>{step.what}</span>
              </li>
            ))}
          </ul>
        </div>
      ))}
      {plan.manual.length > 0 ? (
        <div class="fix-manual">
          <h4>{manualHeading(plan.manual)}</h4>
          <ul>
            {plan.manual.map((fix, index) => (
              <li key={index}>{manualLine(fix)}</li>
            ))}
          </ul>
        </div>
      ) : null}
      {plan.coming.length > 0 ? (
        <div class="fix-coming">
          <h4>Cutdowns</h4>
          <ul>
            {plan.coming.map((coming, index) => (
              <li key={index}>{coming.what}</li>
            ))}
          </ul>
        </div>
      ) : null}
      {leftOut ? <p class="quiet">{leftOut}</p> : null}
    </section>
  );
}

function FixResult({ result, busy, onShow, onUndo }: { result: FixRunResult; busy: boolean; onShow: () => void; onUndo: () => void }) {
  return (
    <section class="fix-result" aria-label="The fixed copy">
      <p>
        <strong>{resultHeadline(result)}</strong>
        {resultLine(result)}
      </p>
      {result.stillFailing.length > 0 ? (
        <ul class="fix-failing">
          {result.stillFailing.map((failure, index) => (
            <li key={index}>{failureLine(failure)}</li>
          ))}
        </ul>
      ) : null}
      <div class="button-row">
        <button type="button" onClick={onShow}>
          Show fixed copy
        </button>
        <button type="button" disabled={busy} onClick={onUndo}>
          Undo
        </button>
      </div>
    </section>
  );
}

export function MakeItPassPanel({ bridge, report, specPath, folder, onShow, store, keptAs }: MakeItPassProps) {
  const panels = useModel().keep.fixPanels;
  const kept = useMemo(() => {
    const present = panels.get(keptAs);
    if (present) return present;
    // The track details are read once, when the panel is first made.
    const made = new Kept(fixReducer, initialFixState(confirmedTrack(store ?? pageStore(), folder)));
    panels.set(keptAs, made);
    return made;
  }, [panels, keptAs]);
  const [state, dispatch] = useKept(kept);
  const firstReport = useRef(true);

  useEffect(() => {
    if (firstReport.current) {
      firstReport.current = false;
      return;
    }
    dispatch({ type: 'newReport' });
  }, [report]);

  if (!panelShown(report, state)) return null;

  const attempt = async <T,>(busy: string, work: () => Promise<T>, done: (value: T) => FixAction, stop: FixStop | null = null) => {
    dispatch({ type: 'busy', text: busy, stop });
    try {
      dispatch(done(await work()));
    } catch (failure) {
      dispatch({ type: 'failed', error: errorText(failure) });
    }
  };

  const preview = () => void attempt(BUSY_PLANNING, () => bridge.fixPlan(report, specPath, state.options), (plan) => ({ type: 'planned', plan }), 'preview');
  const write = (plan: FixPlan) => {
    const onEvent = new Channel<FixEvent>((event) => dispatch({ type: 'progress', event }));
    void attempt(BUSY_WRITING, () => bridge.fixRun(report, specPath, state.options, plan, offsetMinutes(new Date()), onEvent), (result) => ({ type: 'written', result }), 'write');
  };
  // The preview's versions are cut as a cutdown job; the write heeds the delivery's Stop. The run's answer says
  // how it ended.
  const stop = () => {
    const which = state.stoppable;
    if (which === null) return;
    dispatch({ type: 'stop' });
    (which === 'preview' ? bridge.cutdownCancel() : bridge.deliveryCancel()).catch(() => undefined);
  };
  const undo = (result: FixRunResult) => void attempt(BUSY_UNDOING, () => bridge.fixUndo(result.outDir), (answer) => ({ type: 'undone', answer }));
  const choose = async () => {
    try {
      const path = await bridge.pickFolder();
      if (path) dispatch({ type: 'destination', path });
    } catch (failure) {
      dispatch({ type: 'failed', error: errorText(failure) });
    }
  };

  return (
    <section class="panel make-it-pass" aria-label="Make it pass">
      <div class="panel-text">
        <h3>Make it pass</h3>
        <p>
          Vorn makes a fixed copy beside the delivery: converted, renamed and tagged, with missing mixes summed from the stems, then checks it again against the
          same spec. Every change is shown first. Level and mix choices stay with you and nothing is limited. The original isn’t touched.
        </p>
        {state.note ? <p class="fix-note">{state.note}</p> : null}
        {!state.open && !state.result ? (
          <div class="button-row">
            <button type="button" class="primary" onClick={() => dispatch({ type: 'open' })}>
              Make it pass…
            </button>
          </div>
        ) : null}
        {state.open ? (
          <>
            <FixForm state={state} folder={folder} dispatch={dispatch} onChoose={() => void choose()} />
            <div class="button-row">
              <button type="button" disabled={state.busy !== null} onClick={preview}>
                Preview the fixed copy
              </button>
              <button type="button" disabled={state.busy !== null} onClick={() => dispatch({ type: 'cancel' })}>
                Cancel
              </button>
            </div>
            {state.plan ? (
              <>
                <FixPreview plan={state.plan} />
                <div class="button-row">
                  <button type="button" class="primary" disabled={!canWrite(state)} onClick={() => state.plan && write(state.plan)}>
                    Make the fixed copy
                  </button>
                </div>
              </>
            ) : null}
          </>
        ) : null}
        {state.result ? <FixResult result={state.result} busy={state.busy !== null} onShow={() => state.result && onShow(state.result.outDir)} onUndo={() => state.result && undo(state.result)} /> : null}
        {state.busy ? (
          <div class="button-row">
            <p class="fix-busy" role="status">
              {busyLine(state.busy)}
            </p>
            {state.stoppable !== null && !state.stopped ? (
              <button type="button" onClick={stop}>
                Stop
              </button>
            ) : null}
          </div>
        ) : null}
        {state.error ? (
          <p class="error-text" role="alert">
            {state.error}
          </p>
        ) : null}
      </div>
    </section>
  );
}
