// Delivery: hold a delivery spec, check a folder against it with progress, and read the report rule by rule with
// the evidence; save it as documents, a receipt in the delivery, a QC sheet or bext copies, and reply to the
// sender. The folder checked is only read.

import type { VNode } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { askPaths } from '../../bridge/api';
import { Channel, errorText } from '../../bridge/bridge';
import { useKept, useModel } from '../../common/hooks';
import { ConfirmBox, ProgressBar } from '../../common/run_pieces';
import { SpecCard } from './spec_card';
import type { CheckEvent, DeliveryReport, DeliverySpec, LoudnessPreset } from '../../records/delivery_records';
import { openingFrom, progressLine, type DeliveryRun, type ReportWork } from './delivery_state';
import { lastPart } from '../../common/format';
import type { Snapshot } from '../../app/model';
import type { DeliveryMode } from '../../app/screen_keep';
import { blankSpec, specChoices } from './spec_edit';
import { ReplyCard, ReportActions, ReportWorkLine } from './delivery_actions';
import { BatchCheckCard } from './delivery_batch';
import { NullTestAnyFiles } from './delivery_null';
import { WatchCard } from './delivery_watch';
import { EveryRule, NullSummary, PackageCard, ProblemPlaces, Verdict, WhatToFix } from './delivery_results';
import './delivery.css';

export interface DeliveryScreenProps {
  snapshot: Snapshot;
  // Draws the Make-it-pass panel under a failing report; nothing is drawn there without it.
  renderFixPanel?: (report: DeliveryReport, spec: DeliverySpec) => VNode | null;
}

// The studio profile's delivery specs, when the applied profile carries any.
function profileSpecs(snapshot: Snapshot): DeliverySpec[] {
  const specs = snapshot.settings.studio.profile?.specs;
  return Array.isArray(specs) ? (specs as DeliverySpec[]) : [];
}

// Said on the folder and check buttons while the receipt is saved into the folder or the copies are read from it.
const REPORT_WORK_WAIT = 'Once the receipt or the copies are done, or stopped, the delivery can be checked again.';

function RunCard({ folder, run, acting, canCheck, onFolder, onCheck, onStop }: { folder: string | null; run: DeliveryRun; acting: ReportWork | null; canCheck: boolean; onFolder: () => void; onCheck: () => void; onStop: () => void }) {
  const running = run.kind === 'running';
  const line = running ? progressLine(run) : null;
  const waiting = acting === 'receipt' || acting === 'bext';
  return (
    <section class="card run-card" aria-label="Delivery folder">
      <div class="button-row">
        <button type="button" disabled={running || acting !== null} title={waiting ? REPORT_WORK_WAIT : undefined} onClick={onFolder}>
          {folder ? 'Choose another folder…' : 'Choose the delivery folder…'}
        </button>
        {folder ? (
          <span class="mono delivery-folder" title={folder}>
            {lastPart(folder)}
          </span>
        ) : (
          <span class="quiet">No folder chosen</span>
        )}
        <button type="button" class="primary" disabled={!canCheck || running || !folder || acting !== null} title={waiting ? REPORT_WORK_WAIT : undefined} onClick={onCheck}>
          Check against the spec
        </button>
      </div>
      {line ? (
        <div class="check-progress">
          <p>{line.text}</p>
          <ProgressBar share={line.percent} label={line.text} />
          <button type="button" onClick={onStop}>
            Stop
          </button>
        </div>
      ) : null}
    </section>
  );
}

interface ResultsProps {
  report: DeliveryReport;
  branding: unknown;
  acting: ReportWork | null;
  renderFixPanel?: DeliveryScreenProps['renderFixPanel'];
  onActing: (work: ReportWork | null) => void;
  onNote: (note: string | null) => void;
  onError: (error: string) => void;
}

function Results({ report, branding, acting, renderFixPanel, onActing, onNote, onError }: ResultsProps) {
  return (
    <>
      <Verdict report={report} />
      <ReportActions report={report} branding={branding} acting={acting} onActing={onActing} onNote={onNote} onError={onError} />
      {report.notes.map((note) => (
        <p key={note} class="hint">
          {note}
        </p>
      ))}
      {!report.passed && renderFixPanel ? <div class="fix-panel-slot">{renderFixPanel(report, report.spec)}</div> : null}
      <WhatToFix report={report} />
      <ReplyCard report={report} />
      <ProblemPlaces report={report} />
      <PackageCard report={report} />
      {report.nullTests.map((test) => (
        <section key={test.track} class="card" aria-label={`Null test: ${test.track}`}>
          <h3>Null test: {test.track}</h3>
          <NullSummary result={test.result} />
        </section>
      ))}
      <EveryRule report={report} />
    </>
  );
}

export function DeliveryScreen({ snapshot, renderFixPanel }: DeliveryScreenProps) {
  const model = useModel();
  const bridge = model.bridge;
  // The spec, the folder, the report and the mode are kept in the model for the session.
  const [keptMode, setMode] = useKept(model.keep.deliveryMode);
  const mode: DeliveryMode = keptMode ?? (model.watch.state.on ? 'watch' : 'one');
  const [state, dispatch] = useKept(model.keep.delivery);
  // Another spec chosen over unsaved edits waits here for the user's answer.
  const [pendingChoice, setPendingChoice] = useState<{ spec: DeliverySpec; original: DeliverySpec | null } | null>(null);
  const [presets, setPresets] = useState<LoudnessPreset[]>([]);
  const [examples, setExamples] = useState<DeliverySpec[]>([]);
  const results = useRef<HTMLDivElement>(null);
  const fromProfile = profileSpecs(snapshot);
  const choices = useMemo(() => specChoices(fromProfile, examples), [fromProfile, examples]);
  const branding = snapshot.settings.studio.branding;
  const error = (text: string | null) => dispatch({ type: 'error', error: text });

  useEffect(() => {
    let live = true;
    void Promise.allSettled([bridge.deliveryPresets(), bridge.deliveryExamples()]).then(([presetRows, exampleSpecs]) => {
      if (!live) return;
      const opening = openingFrom(presetRows, exampleSpecs, errorText);
      setPresets(opening.presets);
      setExamples(opening.examples);
      dispatch({ type: 'opened', first: specChoices(fromProfile, opening.examples)[0]?.spec ?? null, blank: blankSpec() });
      if (opening.error !== null) error(opening.error);
    });
    return () => {
      live = false;
    };
  }, [bridge]);

  const chooseFolder = async () => {
    const folder = (await askPaths({ title: 'Choose the delivery folder', choose: 'folder' }))?.[0];
    if (folder) dispatch({ type: 'folder', folder });
  };

  const check = async () => {
    if (!state.folder || !state.spec || state.acting !== null) return;
    dispatch({ type: 'checkStarted' });
    try {
      const report = await bridge.deliveryCheck(state.folder, state.spec, new Channel<CheckEvent>((event) => dispatch({ type: 'progress', event })));
      dispatch({ type: 'checked', report });
      // Smoothly, unless the user asked the system for less motion.
      const still = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
      requestAnimationFrame(() => results.current?.scrollIntoView({ behavior: still ? 'auto' : 'smooth', block: 'start' }));
    } catch (failure) {
      dispatch({ type: 'checkFailed', error: errorText(failure) });
    }
  };

  const stop = () => void bridge.deliveryCancel().catch((failure) => error(errorText(failure)));
  const report = state.run.kind === 'done' ? state.run.report : null;

  return (
    <section class="screen delivery" data-screen-body="delivery" data-guide="delivery">
      <header class="screen-head">
        <p class="eyebrow">Delivery</p>
        <h1>Check a delivery against a spec</h1>
        <p>
          Rate, depth, format, names, versions, stems, loudness, true peak, lengths and a null test, rule by rule with the evidence. Specs are .vornspec files you can share with an agency or a
          client. The folder is only read: nothing in it changes, except that Save receipt puts the check receipt into it.
        </p>
      </header>
      {state.spec ? (
        <SpecCard
          spec={state.spec}
          original={state.original}
          changed={state.changed}
          editing={state.editing}
          presets={presets}
          choices={choices}
          savedNote={state.savedNote}
          onChoose={(spec, original) => {
            if (state.changed) setPendingChoice({ spec, original });
            else dispatch({ type: 'choose', spec, original });
          }}
          onEdit={(spec) => dispatch({ type: 'edit', spec })}
          onToggleEditing={() => dispatch({ type: 'toggleEditing' })}
          onSaved={(spec, note) => dispatch({ type: 'saved', spec, note })}
          onError={error}
        />
      ) : null}
      {pendingChoice ? (
        <ConfirmBox
          question={`Your changes to ${state.spec?.name || 'the spec'} aren't saved. Use ${pendingChoice.spec.name || 'a blank spec'} instead and lose them?`}
          action="Lose my changes"
          onConfirm={() => {
            dispatch({ type: 'choose', ...pendingChoice });
            setPendingChoice(null);
          }}
          onCancel={() => setPendingChoice(null)}
        />
      ) : null}
      <ModeBar mode={mode} onMode={setMode} />
      <div hidden={mode !== 'one'} class="delivery-mode">
        <RunCard folder={state.folder} run={state.run} acting={state.acting} canCheck={state.spec !== null} onFolder={() => void chooseFolder()} onCheck={() => void check()} onStop={stop} />
        {state.error ? (
          <p class="error-text" role="alert">
            {state.error}
          </p>
        ) : null}
        <div ref={results} class="delivery-results">
          {/* Outside the report: a receipt or copies still at work when the report went are told all the same. */}
          <ReportWorkLine acting={state.acting} onStop={stop} />
          {state.actionNote ? <p class="note" data-action-note>{state.actionNote}</p> : null}
          {report ? (
            <Results
              report={report}
              branding={branding}
              acting={state.acting}
              renderFixPanel={renderFixPanel}
              onActing={(work) => dispatch({ type: 'acting', work })}
              onNote={(note) => dispatch({ type: 'note', note })}
              onError={(text) => error(text)}
            />
          ) : null}
        </div>
        <NullTestAnyFiles />
      </div>
      {/* Kept while the screen is open, so the batch's list survives a look at another mode. */}
      <div hidden={mode !== 'batch'} class="delivery-mode">
        <BatchCheckCard spec={state.spec} branding={branding} />
      </div>
      {mode === 'watch' ? <WatchCard spec={state.spec} branding={branding} /> : null}
    </section>
  );
}

const MODES: readonly (readonly [DeliveryMode, string])[] = [
  ['one', 'One delivery'],
  ['batch', 'Batch'],
  ['watch', 'Watch folder'],
];

function ModeBar({ mode, onMode }: { mode: DeliveryMode; onMode: (mode: DeliveryMode) => void }) {
  return (
    <div class="mode-bar" role="group" aria-label="Check">
      {MODES.map(([id, name]) => (
        <button key={id} type="button" class={mode === id ? 'current' : ''} aria-pressed={mode === id} onClick={() => onMode(id)}>
          {name}
        </button>
      ))}
    </div>
  );
}
