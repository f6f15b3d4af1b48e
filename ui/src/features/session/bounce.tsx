// The DAW session bounce: its settings kept as the user's build profile, a plan asked a moment after the last
// change, the bounce for one DAW or several in a row, and its undo. The form's parts and the result's panels live
// beside it.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import { ToldLine } from '../../common/announce';
import type { BuildEvent } from '../../bridge/deliver_api';
import { KEYS, isRecord, pageStore, readJson, writeJson, type KeyValueStore } from '../../app/settings';
import type { MusicalKey } from '../../records/types';
import { useModel } from '../../common/hooks';
import { useBounceForm } from './bounce_form_state';
import { planThenRun, usePlanThenRun, type PlanThenRunOptions } from '../../common/plan_then_run';
import {
  bounceButtonText,
  bounceInTurn,
  bounceShare,
  bouncingText,
  buildRequest,
  chosenVideo,
  dawRuns,
  readBuildProfile,
  stoppedLateText,
  undoOrder,
  undoneText,
  type BouncePhase,
  type BuildOutcome,
  type BuildPlan,
  type BuildProfile,
} from './deliver';
import { keyEstimate, tempoEstimate } from './check';
import { lastPart } from '../../common/format';
import { filesOf } from '../../app/derive';
import { useSessionLanes, useSetAside } from './session_lanes';
import type { PageModel, Snapshot } from '../../app/model';
import type { KeptBounce } from '../../app/screen_keep';
import { FormatFields, PictureFields, PlanPreview, SaveAsFields } from './bounce_form';
import { DeliverToFields } from './deliver_to_fields';
import { askDefaultDestination, ProgressBar, StopRunningJob } from '../../common/run_pieces';
import { BounceResult } from './bounce_result';

export const PLAN_DELAY_MS = 250;

interface Confirmed {
  tempo: number | null;
  key: MusicalKey | null;
  genre: string | null;
  mood: string | null;
}

// The facts the user confirmed for this folder; none when nothing was confirmed.
function confirmedFacts(store: KeyValueStore, root: string): Confirmed {
  const all = readJson<Record<string, unknown>>(store, KEYS.confirmedSession, {}, isRecord);
  const entry = isRecord(all[root]) ? all[root] : {};
  const key = isRecord(entry.key) && typeof entry.key.tonic === 'string' && (entry.key.mode === 'major' || entry.key.mode === 'minor') ? (entry.key as unknown as MusicalKey) : null;
  return {
    tempo: typeof entry.tempo === 'number' ? entry.tempo : null,
    key,
    genre: typeof entry.genre === 'string' && entry.genre !== '' ? entry.genre : null,
    mood: typeof entry.mood === 'string' && entry.mood !== '' ? entry.mood : null,
  };
}

function loadProfile(store: KeyValueStore): BuildProfile {
  return readBuildProfile(readJson<unknown>(store, KEYS.buildProfile, null, (value): value is unknown => true));
}

// The bounce of `root` the page holds: the running closure writes into it whether or not the screen is shown.
function keptBounce(model: PageModel, root: string, options: PlanThenRunOptions): KeptBounce {
  const bounces = model.keep.bounce;
  let kept = bounces.get(root);
  if (!kept) {
    kept = { flow: planThenRun<BuildPlan, BouncePhase>({ kind: 'form', undone: null }, options), stopAsked: { current: false } };
    bounces.set(root, kept);
  }
  return kept;
}

export function BounceView({ snapshot, root, onStems }: { snapshot: Snapshot; root: string; onStems: () => void }) {
  const model = useModel();
  const bridge = model.bridge;
  const store = useMemo(() => pageStore(), []);
  const { page, frame, settings: pageSettings } = snapshot;
  const source = page.source;
  const files = filesOf(page);
  const { lanes } = useSessionLanes(page, frame.sessionMix);
  const setAside = useSetAside(page);
  const videos = useMemo(() => files.filter((file) => file.kind === 'video'), [files]);

  const [settings, setSettingsState] = useState<BuildProfile>(() => loadProfile(store));
  const form = useBounceForm(model, root, source?.fromZip != null);
  const { also, setAlso, sessionName, setSessionName, videoChoice, setVideoChoice, resumed } = form;
  const { destination, setDestination } = form.where;

  const setSettings = (next: BuildProfile) => {
    setSettingsState(next);
    writeJson(store, KEYS.buildProfile, next);
  };

  // A new folder: the session named for it, the destination asked afresh, the default profile's settings. Come back
  // to from another screen, the form is as it was left, and only a destination not known yet is asked for.
  useEffect(() => {
    if (resumed.current) {
      resumed.current = false;
      if (destination !== null) return undefined;
    } else {
      setSessionName(lastPart(root));
      // A bounce running or done is shown as it was left.
      if (flow.state.run.kind === 'form') flow.reset({ kind: 'form', undone: null }, { plan: true, errors: true });
      form.where.clear();
      setVideoChoice({ kind: 'auto' });
      const saved = pageSettings.profiles.find((profile) => profile.id === pageSettings.defaultProfile);
      if (saved) setSettings(readBuildProfile(saved.profile));
    }
    if (pageSettings.destination) {
      setDestination(pageSettings.destination);
      return;
    }
    return askDefaultDestination(bridge, root, source?.fromZip != null, setDestination, () => setDestination(null));
  }, [root, source?.fromZip]);

  const request = useMemo(
    () =>
      buildRequest({
        sessionName,
        folderName: lastPart(root),
        destination,
        settings,
        lanes,
        setAside,
        video: chosenVideo(videos, videoChoice),
        confirmed: confirmedFacts(store, root),
        style: pageSettings.studio.style,
        branding: pageSettings.studio.branding,
      }),
    [sessionName, root, destination, settings, lanes, setAside, videos, videoChoice, pageSettings.studio],
  );
  const requestKey = request ? JSON.stringify(request) : null;

  // Planning: a pause of 250 ms after the last change; an answer to an older request is dropped.
  const options: PlanThenRunOptions = { delayMs: PLAN_DELAY_MS, planErrorApart: true, remember: (message) => model.rememberError(message) };
  const kept = useMemo(() => keptBounce(model, root, options), [model.keep, root]);
  const [{ plan, planning, planError, error, run: phase }, flow] = usePlanThenRun<BuildPlan, BouncePhase>(
    { kind: 'form', undone: null },
    options,
    (present) => ({
      key: requestKey,
      hold: present.run.kind === 'bouncing' || present.run.kind === 'done',
      ask: request ? () => bridge.planBuild(root, request) : null,
    }),
    kept.flow,
  );
  const setError = (message: string | null) => flow.show(message);
  const bouncing = phase.kind === 'bouncing';
  // A Stop pressed during this bounce: the program may get it too late for the run under way (while the picture is
  // copied and the session written), and then no further DAW is started.
  const stopAsked = kept.stopAsked;

  const bounce = async () => {
    if (!request) return;
    const runs = dawRuns(request, also);
    setError(null);
    stopAsked.current = false;
    // The frame's status bar says so for as long as the runs take, on whichever screen.
    model.setBouncing(true);
    try {
      await bounceEach(runs);
    } finally {
      model.setBouncing(false);
    }
  };

  const bounceEach = async (runs: ReturnType<typeof dawRuns>) => {
    const several = runs.length > 1;
    const bounced = await bounceInTurn<BuildOutcome>(
      runs,
      (run, made) =>
        flow.run<BuildEvent, BuildOutcome>({
          start: { kind: 'bouncing', daw: several ? run.daw : null, done: 0, total: run.request.tracks.length, file: null, finishing: false },
          onEvent: (present, event) => {
            if (present.kind !== 'bouncing') return present;
            if (event.type === 'started') return { ...present, total: event.total };
            if (event.type === 'file') return { ...present, done: event.done, total: event.total, file: event.name };
            return { ...present, finishing: true };
          },
          work: (channel) => bridge.runBuild(root, run.request, channel),
          // The runs already done stay on show.
          failed: made.length > 0 ? { kind: 'done', results: [...made] } : { kind: 'form', undone: null },
          keepError: true,
        }),
      () => stopAsked.current,
    );
    if (bounced.failed) return;
    const { results, stoppedLate } = bounced;
    flow.reset(stoppedLate ? { kind: 'done', results, note: stoppedLateText(results.map((result) => result.daw), stoppedLate) } : { kind: 'done', results });
  };
  const stop = () => {
    stopAsked.current = true;
    void call(() => bridge.cancelBuild('build'));
  };

  const undoBounce = async (results: readonly { outcome: BuildOutcome }[]) => {
    setError(null);
    let kept = false;
    try {
      for (const outDir of undoOrder(results.map((result) => result.outcome.outDir))) kept = (await bridge.undoBuild(outDir)).folderKept || kept;
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    flow.reset({ kind: 'form', undone: kept ? 'kept' : 'clean' });
  };

  const call = (work: () => Promise<unknown>) => work().catch((failure) => setError(errorText(failure)));
  const sessionRate = page.review?.session.sampleRate ?? null;
  const picture = chosenVideo(videos, videoChoice) !== null;

  if (phase.kind === 'done') {
    return (
      <BounceResult
        bridge={bridge}
        store={store}
        results={phase.results}
        note={phase.note ?? null}
        aafChosen={settings.aaf === true}
        error={error}
        call={(work) => void call(work)}
        onUndo={() => undoBounce(phase.results)}
        onStems={onStems}
        goTo={(screen) => model.goTo(screen)}
        onAgain={() => flow.reset({ kind: 'form', undone: null })}
      />
    );
  }

  const saveProfile = (name: string) => {
    const id = `p${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`;
    model.updateSettings((current) => ({ ...current, profiles: [...current.profiles, { id, name, profile: { ...settings } }] }));
  };
  const chooseDestination = () =>
    void call(async () => {
      const path = await bridge.pickDestination();
      if (path) form.where.choose(path);
    });

  // A bounce of any folder running, even one started before the screen was last drawn, holds the button.
  const blocked = bouncing || frame.bouncing || plan === null || planning || planError !== null || plan.spaceShort;
  return (
    <div class="bounce-form">
      {/* The undo's line says itself and takes the focus its confirm button left with it. */}
      {phase.kind === 'form' && phase.undone ? (
        <ToldLine text={undoneText(phase.undone === 'kept')} of={phase} />
      ) : (
        <p>A new session folder for your DAW. Your original files aren’t touched. Nothing is written until you press Bounce session.</p>
      )}
      <div class="button-row">
        {bouncing ? (
          <button type="button" onClick={stop}>
            Stop
          </button>
        ) : null}
        <button type="button" class="primary" disabled={blocked} onClick={() => void bounce()} data-tour="deliver-primary">
          {bounceButtonText(also.filter((daw) => daw !== settings.daw).length, bouncing)}
        </button>
      </div>
      {[planError, error].map((message) =>
        message ? (
          <p key={message} class="error-text" role="alert">
            {message}
            <StopRunningJob bridge={bridge} message={message} onStopped={() => setError(null)} onError={(failure) => setError(errorText(failure))} />
          </p>
        ) : null,
      )}
      {phase.kind === 'bouncing' ? (
        <>
          <ProgressBar share={bounceShare(phase)} label="Bounce progress" />
          <p>{bouncingText(phase, picture)}</p>
        </>
      ) : null}

      <DeliverToFields
        bridge={bridge}
        settings={settings}
        setSettings={setSettings}
        profiles={pageSettings.profiles}
        onSaveProfile={saveProfile}
        also={also}
        setAlso={setAlso}
        plan={plan}
        disabled={bouncing}
      />
      <FormatFields settings={settings} setSettings={setSettings} sessionRate={sessionRate} disabled={bouncing} />
      <SaveAsFields sessionName={sessionName} setSessionName={setSessionName} destination={destination} onChooseDestination={chooseDestination} plan={plan} disabled={bouncing} />
      {videos.length > 0 ? <PictureFields videos={videos} videoChoice={videoChoice} setVideoChoice={setVideoChoice} disabled={bouncing} /> : null}
      <PlanPreview plan={plan} planning={planning} noTracks={lanes.length === 0} sureness={{ tempo: tempoEstimate(page.review)?.confidence ?? null, key: keyEstimate(page.review)?.confidence ?? null }} />
    </div>
  );
}
