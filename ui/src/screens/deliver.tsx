// Deliver: the last step. The arranged tracks leave the folder as a DAW session bounce (planned first, written only
// on "Bounce session", undoable), as stems (the Send stems panel) or as a tidy of the folder in place (its panel).

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Bridge } from '../api';
import { Channel, errorText, inWindow } from '../bridge';
import type { BuildEvent, ProToolsConnection, ProToolsEvent, ProToolsSession } from '../deliver_api';
import { countText, durationText, sizeText, videoText } from '../format';
import { groupOf } from '../groups';
import { KEYS, pageStore, readJson, writeJson, type KeyValueStore } from '../settings';
import type { Asset, MusicalKey } from '../types';
import { DragHandle } from '../ui/drag_handle';
import { useModel } from '../ui/hooks';
import { GroupChip } from '../ui/pieces';
import { ConfirmBox } from '../ui/run_pieces';
import { allLanes, pageLanes } from '../workflow/arrange';
import {
  DAW_TARGETS,
  FORMAT_NAMES,
  aafLine,
  answerIsCurrent,
  bounceButtonText,
  bounceShare,
  bouncingText,
  buildRequest,
  chosenVideo,
  dawRuns,
  dawTarget,
  defaultBuildProfile,
  factsLine,
  itemChange,
  itemLength,
  keepRateText,
  matchingProfile,
  nextAsk,
  nextStepText,
  openedRoutes,
  previewLine,
  proposedProfileName,
  readBuildProfile,
  resultHeadline,
  shortPath,
  templateOffer,
  undoOrder,
  undoneText,
  zipName,
  type AskCounter,
  type BouncePhase,
  type BuildOutcome,
  type BuildPlan,
  type BuildProfile,
  type DawId,
  type SampleFormat,
  type VideoChoice,
} from '../workflow/deliver';
import { filesOf, lastPart, setAsideIds } from '../workflow/derive';
import { SERVE_DRAG_NOTE, dragOutOf, type DragOut } from '../workflow/drag_out';
import type { Snapshot } from '../workflow/model';
import { SendStemsPanel } from './send_stems';
import { TidyPanel } from './tidy';

export const PLAN_DELAY_MS = 250;
const RATES = [44100, 48000, 88200, 96000];
const FORMATS: readonly SampleFormat[] = ['i16', 'i24', 'f32'];
const MAX_PROFILE_NAME = 60;
const MAX_SESSION_NAME = 100;

const revealWord = () => (navigator.platform.startsWith('Mac') ? 'Show in Finder' : 'Show in Explorer');

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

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

function Progress({ share, label }: { share: number; label: string }) {
  return (
    <div class="progress" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={share}>
      <div class="progress-fill" style={{ width: `${share}%` }} />
    </div>
  );
}

function ProToolsTest({ bridge }: { bridge: Bridge }) {
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<ProToolsConnection | null>(null);
  const [error, setError] = useState<string | null>(null);
  const test = async () => {
    setBusy(true);
    setError(null);
    try {
      setAnswer(await bridge.ptTestConnection());
    } catch (failure) {
      setAnswer(null);
      setError(errorText(failure));
    }
    setBusy(false);
  };
  const good = answer !== null && answer.connected && answer.tier !== 'tooOld';
  return (
    <div class="pt-test">
      <button type="button" disabled={busy} onClick={() => void test()}>
        {busy ? 'Checking… (allow Vorn Audio in Pro Tools if it asks)' : 'Test Pro Tools connection'}
      </button>
      {answer ? <p class={good ? 'good' : 'quiet'}>{good ? `✓ ${answer.message}` : answer.message}</p> : null}
      {error ? <p class="error-text">{error}</p> : null}
    </div>
  );
}

function ProToolsBuild({ bridge, outDir }: { bridge: Bridge; outDir: string }) {
  const [state, setState] = useState<{ kind: 'idle' } | { kind: 'running'; what: string; share: number } | { kind: 'done'; session: ProToolsSession }>({ kind: 'idle' });
  const [error, setError] = useState<string | null>(null);
  const build = async () => {
    setError(null);
    setState({ kind: 'running', what: 'Connecting to Pro Tools…', share: 4 });
    const channel = new Channel<ProToolsEvent>((event) => {
      const known = typeof event.total === 'number' && event.total > 0 && typeof event.done === 'number';
      setState({
        kind: 'running',
        what: known ? `${event.what} (${event.done} of ${event.total})` : event.what,
        share: known ? Math.max(4, Math.round(((event.done as number) / (event.total as number)) * 100)) : 4,
      });
    });
    try {
      setState({ kind: 'done', session: await bridge.ptBuildSession(outDir, channel) });
    } catch (failure) {
      setState({ kind: 'idle' });
      setError(errorText(failure));
    }
  };
  return (
    <section class="panel">
      <h3>Build it in Pro Tools</h3>
      <p>
        Vorn drives Pro Tools to make a real session: every track named, in order, in place and at the bounce’s rate, with parts in folders and coloured on Pro Tools 2025.10 or later.
        Open Pro Tools first, with no session open, and allow Vorn Audio if Pro Tools asks. Needs an edition that allows scripting (Pro Tools Intro may not); otherwise open the AAF from the
        bounce.
      </p>
      {state.kind === 'idle' ? (
        <div class="button-row">
          <button type="button" onClick={() => void build()}>
            Build in Pro Tools
          </button>
          <ProToolsTest bridge={bridge} />
        </div>
      ) : null}
      {state.kind === 'running' ? (
        <>
          <p>{state.what}</p>
          <Progress share={state.share} label="Pro Tools progress" />
        </>
      ) : null}
      {state.kind === 'done' ? (
        <>
          <p>{`The session is open in Pro Tools ${state.session.version}: ${lastPart(state.session.sessionPath)}, ${state.session.tracks} tracks.`}</p>
          {state.session.notes.map((note) => (
            <p key={note} class="quiet">
              {note}
            </p>
          ))}
          <button type="button" onClick={() => bridge.reveal(state.session.sessionPath).catch((failure) => setError(errorText(failure)))}>
            {revealWord()}
          </button>
        </>
      ) : null}
      {error ? <p class="error-text">{error}</p> : null}
    </section>
  );
}

function SharePanel({ bridge, outDir, dragOut }: { bridge: Bridge; outDir: string; dragOut: DragOut }) {
  const dragNote = dragOut === 'serve' ? SERVE_DRAG_NOTE : null;
  const [zip, setZip] = useState<{ kind: 'idle' } | { kind: 'zipping'; done: number; total: number } | { kind: 'ready'; path: string }>({ kind: 'idle' });
  const [said, setSaid] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const makeZip = async () => {
    setError(null);
    setZip({ kind: 'zipping', done: 0, total: 0 });
    try {
      const path = await bridge.zipSession(outDir, (done, total) => setZip({ kind: 'zipping', done, total }));
      setZip({ kind: 'ready', path });
    } catch (failure) {
      setZip({ kind: 'idle' });
      setError(errorText(failure));
    }
  };
  const act = async (work: () => Promise<unknown>, done: string) => {
    setError(null);
    try {
      await work();
      setSaid(done);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const mac = navigator.platform.startsWith('Mac');
  return (
    <section class="panel">
      <h3>Send it to someone</h3>
      {zip.kind === 'idle' ? (
        <>
          <p>One .zip of the whole session, next to the folder, ready to email or upload. Your folder stays as it is.</p>
          <button type="button" onClick={() => void makeZip()}>
            Make a .zip
          </button>
        </>
      ) : null}
      {zip.kind === 'zipping' ? (
        <>
          <p>{`Zipping… ${sizeText(zip.done)} of ${sizeText(zip.total)}`}</p>
          <Progress share={zip.total > 0 ? Math.round((zip.done / zip.total) * 100) : 4} label="Zip progress" />
          <button type="button" onClick={() => bridge.cancelBuild().catch((failure) => setError(errorText(failure)))}>
            Stop
          </button>
        </>
      ) : null}
      {zip.kind === 'ready' ? (
        <>
          <p>{`${zipName(zip.path)} is ready.`}</p>
          <div class="button-row">
            <button
              type="button"
              onClick={() => void act(() => bridge.shareByMail(zip.path), mac ? 'A new email is open in Mail. Big files go by Mail Drop automatically.' : 'A new email is open with the zip attached.')}
            >
              Email it
            </button>
            <button type="button" onClick={() => void act(() => bridge.copyFileToClipboard(zip.path), 'Copied. Paste it into an email, a chat or an upload page.')}>
              Copy file
            </button>
            {dragOut === 'window' ? (
              <DragHandle paths={[zip.path]} label="The zip">
                Drag it
              </DragHandle>
            ) : null}
            {dragNote ? <span class="drag-off quiet">{dragNote}</span> : null}
            <button type="button" onClick={() => void act(() => bridge.reveal(zip.path), '')}>
              {revealWord()}
            </button>
          </div>
          {said ? <p>{said}</p> : null}
          <p class="quiet">
            Very large? Drag it into WeTransfer, or save sessions straight to your Dropbox, Google Drive or iCloud folder (Settings) and share the link from there.
          </p>
        </>
      ) : null}
      {error ? <p class="error-text">{error}</p> : null}
    </section>
  );
}

function OpenedReport({ bridge, store, daw, aafCame }: { bridge: Bridge; store: KeyValueStore; daw: DawId; aafCame: boolean }) {
  const versions = readJson<Record<string, unknown>>(store, KEYS.dawVersions, {}, isRecord);
  const initialDaw = daw === 'other' ? '' : dawTarget(daw).name;
  const routes = openedRoutes(daw, aafCame);
  const [name, setName] = useState(initialDaw);
  const [version, setVersion] = useState(typeof versions[initialDaw] === 'string' ? (versions[initialDaw] as string) : '');
  const [route, setRoute] = useState(routes[0] ?? '');
  const [wrong, setWrong] = useState(false);
  const [note, setNote] = useState('');
  const [state, setState] = useState<'asking' | 'sending' | 'sent' | 'queued'>('asking');
  const [problem, setProblem] = useState<string | null>(null);
  const send = async (ok: boolean) => {
    if (name.trim() === '') return setProblem('Which DAW did you open it in?');
    if (version.trim() === '') return setProblem('Which version of it? (Help › About shows it.)');
    if (!ok && note.trim() === '') return setProblem('What went wrong? A few words are enough.');
    setProblem(null);
    writeJson(store, KEYS.dawVersions, { ...readJson<Record<string, unknown>>(store, KEYS.dawVersions, {}, isRecord), [name.trim()]: version.trim() });
    setState('sending');
    try {
      setState((await bridge.dawReport({ daw: name.trim(), dawVersion: version.trim(), route, ok, note: ok ? '' : note.trim() })) ? 'sent' : 'queued');
    } catch (failure) {
      setState('asking');
      setProblem(errorText(failure));
    }
  };
  const listId = `daw-names-${daw}`;
  return (
    <section class="panel">
      <h3>Did it open correctly?</h3>
      {state === 'sent' || state === 'queued' ? (
        <p>{state === 'sent' ? 'Thanks. Your answer was sent.' : 'Thanks. Your answer will be sent the next time Vorn is online.'}</p>
      ) : (
        <>
          <p>Beta test: tell us how the session did in your DAW. We get the DAW, its version and how you opened it, never your files.</p>
          <label>
            DAW <input list={listId} value={name} onInput={(event) => setName(event.currentTarget.value)} />
          </label>
          <datalist id={listId}>
            {[dawTarget(daw), ...DAW_TARGETS.filter((target) => target.id !== daw && target.id !== 'other')].map((target) => (
              <option key={target.id} value={target.name} />
            ))}
          </datalist>
          <label>
            Version <input placeholder="e.g. 12.1.5" value={version} onInput={(event) => setVersion(event.currentTarget.value)} />
          </label>
          <label>
            Opened as{' '}
            <select value={route} onChange={(event) => setRoute(event.currentTarget.value)}>
              {routes.map((option) => (
                <option key={option}>{option}</option>
              ))}
            </select>
          </label>
          {state === 'sending' ? <p>Sending…</p> : null}
          {wrong ? (
            <>
              <label>
                What was wrong?{' '}
                <textarea placeholder="e.g. the bass track was empty; colours missing; it wouldn't open" value={note} onInput={(event) => setNote(event.currentTarget.value)} />
              </label>
              <div class="button-row">
                <button type="button" disabled={state === 'sending'} onClick={() => void send(false)}>
                  Send
                </button>
                <button type="button" onClick={() => setWrong(false)}>
                  Back
                </button>
              </div>
            </>
          ) : (
            <div class="button-row">
              <button type="button" disabled={state === 'sending'} onClick={() => void send(true)}>
                Yes, it opened correctly
              </button>
              <button type="button" disabled={state === 'sending'} onClick={() => setWrong(true)}>
                Something was wrong
              </button>
            </div>
          )}
          {problem ? <p class="error-text">{problem}</p> : null}
        </>
      )}
    </section>
  );
}

function TemplateChooser({ bridge, settings, plan, onChange }: { bridge: Bridge; settings: BuildProfile; plan: BuildPlan | null; onChange: (template: string | null) => void }) {
  const [error, setError] = useState<string | null>(null);
  const target = dawTarget(settings.daw);
  const pick = async () => {
    setError(null);
    try {
      const path = await bridge.pickTemplate(settings.daw);
      if (path) onChange(path);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  if (!target.template) return <p class="quiet">{templateOffer(settings.daw)}</p>;
  const template = settings.template ?? null;
  return (
    <div class="template">
      {template === null ? (
        <>
          <p>{templateOffer(settings.daw)}</p>
          <button type="button" onClick={() => void pick()}>
            Use my template…
          </button>
        </>
      ) : (
        <>
          <p>
            Your template <strong>{lastPart(template)}</strong>{' '}
            <button type="button" class="link" onClick={() => void pick()}>
              Change…
            </button>{' '}
            <button type="button" class="link" onClick={() => onChange(null)}>
              Don’t use a template
            </button>
          </p>
          {plan?.template && plan.template.routes.length > 0 ? (
            <ul class="template-routes" aria-label="Where each part goes">
              {plan.template.routes.map((route) => (
                <li key={route.group}>
                  <span class="chip-dot" style={{ background: groupOf(route.group).colour }} aria-hidden="true" />
                  {groupOf(route.group).name} → {route.to === null ? 'a new folder' : `${route.folder ? 'folder' : 'bus'} ${route.to}`}
                </li>
              ))}
            </ul>
          ) : null}
          <p class="quiet">Everything in the template stays as it is: buses, sends, routing, colours and plugins. The template file itself isn’t changed.</p>
        </>
      )}
      {error ? <p class="error-text">{error}</p> : null}
    </div>
  );
}

function BounceView({ snapshot, root, onStems }: { snapshot: Snapshot; root: string; onStems: () => void }) {
  const model = useModel();
  const bridge = model.bridge;
  const store = useMemo(() => pageStore(), []);
  const { page, frame, settings: pageSettings } = snapshot;
  const source = page.source;
  const files = useMemo(() => filesOf(page), [page.assets, page.arrival]);
  const lanes = useMemo(() => allLanes(pageLanes(page, frame.sessionMix)), [page.assets, page.arrival, page.review, page.clean, page.decisions, frame.sessionMix]);
  const setAside = useMemo(() => [...setAsideIds(files, page.review, page.clean)], [files, page.review, page.clean]);
  const videos = useMemo(() => files.filter((file) => file.kind === 'video'), [files]);

  const [settings, setSettingsState] = useState<BuildProfile>(() => loadProfile(store));
  const [also, setAlso] = useState<DawId[]>([]);
  const [sessionName, setSessionName] = useState(lastPart(root));
  const [destination, setDestination] = useState<string | null>(null);
  const [videoChoice, setVideoChoice] = useState<VideoChoice>({ kind: 'auto' });
  const [plan, setPlan] = useState<BuildPlan | null>(null);
  const [planning, setPlanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [planError, setPlanError] = useState<string | null>(null);
  const [phase, setPhase] = useState<BouncePhase>({ kind: 'form', undone: null });
  const [profileName, setProfileName] = useState<string | null>(null);
  const [undoOpen, setUndoOpen] = useState(false);
  const counter = useRef<AskCounter>({ sent: 0 });

  const setSettings = (next: BuildProfile) => {
    setSettingsState(next);
    writeJson(store, KEYS.buildProfile, next);
  };

  // A new folder: the session named for it, the destination asked afresh, the default profile's settings.
  useEffect(() => {
    setSessionName(lastPart(root));
    setPhase({ kind: 'form', undone: null });
    setPlan(null);
    setDestination(null);
    setVideoChoice({ kind: 'auto' });
    setError(null);
    setPlanError(null);
    const saved = pageSettings.profiles.find((profile) => profile.id === pageSettings.defaultProfile);
    if (saved) setSettings(readBuildProfile(saved.profile));
    if (pageSettings.destination) {
      setDestination(pageSettings.destination);
      return;
    }
    let live = true;
    bridge.defaultDestination(root, source?.fromZip != null).then(
      (path) => live && setDestination(path),
      () => live && setDestination(null),
    );
    return () => {
      live = false;
    };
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
  const bouncing = phase.kind === 'bouncing';

  // Planning: a pause of 250 ms after the last change; an answer to an older request is dropped.
  useEffect(() => {
    if (bouncing || phase.kind === 'done') return undefined;
    const ask = nextAsk(counter.current);
    counter.current = ask.counter;
    if (!request) {
      setPlan(null);
      setPlanning(false);
      return undefined;
    }
    setPlanning(true);
    const timer = setTimeout(() => {
      bridge.planBuild(root, request).then(
        (answer) => {
          if (!answerIsCurrent(counter.current, ask.ticket)) return;
          setPlan(answer);
          setPlanError(null);
          setPlanning(false);
        },
        (failure) => {
          if (!answerIsCurrent(counter.current, ask.ticket)) return;
          setPlan(null);
          setPlanError(errorText(failure));
          model.rememberError(errorText(failure));
          setPlanning(false);
        },
      );
    }, PLAN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [requestKey, bouncing, phase.kind]);

  const bounce = async () => {
    if (!request) return;
    const runs = dawRuns(request, also);
    const results: { daw: DawId; outcome: BuildOutcome }[] = [];
    setError(null);
    // The frame's status bar says so for as long as the runs take, on whichever screen.
    model.setBouncing(true);
    try {
      await bounceEach(runs, results);
    } finally {
      model.setBouncing(false);
    }
  };

  const bounceEach = async (runs: ReturnType<typeof dawRuns>, results: { daw: DawId; outcome: BuildOutcome }[]) => {
    const several = runs.length > 1;
    for (const run of runs) {
      setPhase({ kind: 'bouncing', daw: several ? run.daw : null, done: 0, total: run.request.tracks.length, file: null, finishing: false });
      const channel = new Channel<BuildEvent>((event) =>
        setPhase((present) => {
          if (present.kind !== 'bouncing') return present;
          if (event.type === 'started') return { ...present, total: event.total };
          if (event.type === 'file') return { ...present, done: event.done, total: event.total, file: event.name };
          return { ...present, finishing: true };
        }),
      );
      try {
        results.push({ daw: run.daw, outcome: await bridge.runBuild(root, run.request, channel) });
      } catch (failure) {
        setError(errorText(failure));
        model.rememberError(errorText(failure));
        setPhase(results.length > 0 ? { kind: 'done', results } : { kind: 'form', undone: null });
        return;
      }
    }
    setPhase({ kind: 'done', results });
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
    setUndoOpen(false);
    setPhase({ kind: 'form', undone: kept ? 'kept' : 'clean' });
  };

  const call = (work: () => Promise<unknown>) => work().catch((failure) => setError(errorText(failure)));
  const matching = matchingProfile(pageSettings.profiles, settings);
  const sessionRate = page.review?.session.sampleRate ?? null;
  const picture = chosenVideo(videos, videoChoice) !== null;

  if (phase.kind === 'done') {
    const first = phase.results[0];
    const headline = resultHeadline(phase.results);
    return (
      <div class="bounce-result">
        <h2>{headline.title}</h2>
        <p>{headline.line}</p>
        {first ? <p class="path">{first.outcome.outDir}</p> : null}
        {error ? <p class="error-text">{error}</p> : null}
        {first ? (
          <div class="button-row">
            <button type="button" onClick={() => void call(() => bridge.reveal(first.outcome.sessionPath ?? first.outcome.outDir))}>
              {revealWord()}
            </button>
            <button type="button" onClick={() => void call(() => bridge.openFile(first.outcome.reportPdfPath || first.outcome.reportPath))}>
              Open report
            </button>
            <button type="button" onClick={() => setUndoOpen((open) => !open)} aria-expanded={undoOpen}>
              Undo bounce
            </button>
          </div>
        ) : null}
        {undoOpen ? (
          <ConfirmBox
            question="Remove the files this bounce wrote? Your original folder isn’t affected."
            action="Remove bounce"
            onConfirm={() => void undoBounce(phase.results)}
          />
        ) : null}
        {phase.results.length > 1 ? (
          <ul class="bounce-list">
            {phase.results.map((result) => (
              <li key={result.outcome.outDir}>
                {dawTarget(result.daw).name} <span class="quiet">{shortPath(result.outcome.outDir)}</span>{' '}
                <button type="button" class="link" onClick={() => void call(() => bridge.reveal(result.outcome.outDir))}>
                  {revealWord()}
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        {first ? <p>{nextStepText(first.daw, first.outcome.sessionPath !== null)}</p> : null}
        {phase.results
          .filter((result) => result.daw === 'proTools')
          .map((result) => (
            <ProToolsBuild key={result.outcome.outDir} bridge={bridge} outDir={result.outcome.outDir} />
          ))}
        {[...new Set(phase.results.map((result) => result.daw))].map((daw) => (
          <OpenedReport key={daw} bridge={bridge} store={store} daw={daw} aafCame={daw === 'proTools' || dawTarget(daw).aafFor !== null || (daw === 'other' && settings.aaf === true)} />
        ))}
        {first ? <SharePanel bridge={bridge} outDir={first.outcome.outDir} dragOut={dragOutOf(bridge, inWindow())} /> : null}
        <section class="panel">
          <h3>What next?</h3>
          <ul class="next-steps">
            <li>
              <button type="button" class="link" onClick={() => model.goTo('cutdowns')}>
                Make cutdowns
              </button>{' '}
              <span class="quiet">60, 30 and 15 s edits from these same stems.</span>
            </li>
            <li>
              <button type="button" class="link" onClick={onStems}>
                Send stems
              </button>{' '}
              <span class="quiet">Stems from bar 1, the same length, named, with an info sheet.</span>
            </li>
            <li>
              <button type="button" class="link" onClick={() => model.goTo('delivery')}>
                Check a delivery
              </button>{' '}
              <span class="quiet">Check a package against a brief or spec before it goes out.</span>
            </li>
          </ul>
        </section>
        <button type="button" class="link" onClick={() => setPhase({ kind: 'form', undone: null })}>
          Bounce another version
        </button>
      </div>
    );
  }

  const blocked = bouncing || plan === null || planning || planError !== null || plan.spaceShort;
  return (
    <div class="bounce-form">
      <p>
        {phase.kind === 'form' && phase.undone
          ? undoneText(phase.undone === 'kept')
          : 'A new session folder for your DAW. Your original files aren’t touched. Nothing is written until you press Bounce session.'}
      </p>
      <div class="button-row">
        {bouncing ? (
          <button type="button" onClick={() => void call(() => bridge.cancelBuild())}>
            Stop
          </button>
        ) : null}
        <button type="button" class="primary" disabled={blocked} onClick={() => void bounce()}>
          {bounceButtonText(also.filter((daw) => daw !== settings.daw).length, bouncing)}
        </button>
      </div>
      {[planError, error].map((message) =>
        message ? (
          <p key={message} class="error-text" role="alert">
            {message}
          </p>
        ) : null,
      )}
      {phase.kind === 'bouncing' ? (
        <>
          <Progress share={bounceShare(phase)} label="Bounce progress" />
          <p>{bouncingText(phase, picture)}</p>
        </>
      ) : null}

      <fieldset class="deliver-to" disabled={bouncing}>
        <legend>Deliver to</legend>
        <select
          aria-label="Profile"
          value={matching?.id ?? ''}
          onChange={(event) => {
            const saved = pageSettings.profiles.find((profile) => profile.id === event.currentTarget.value);
            if (saved) setSettings(readBuildProfile(saved.profile));
          }}
        >
          <option value="">{pageSettings.profiles.length === 0 ? 'No saved profiles' : 'Custom'}</option>
          {[...pageSettings.profiles]
            .sort((a, b) => a.name.localeCompare(b.name))
            .map((profile) => (
              <option key={profile.id} value={profile.id}>
                {profile.name}
              </option>
            ))}
        </select>
        {profileName === null ? (
          <button type="button" onClick={() => setProfileName(proposedProfileName(settings))}>
            Save as profile
          </button>
        ) : (
          <span class="profile-name">
            <input aria-label="Profile name" maxLength={MAX_PROFILE_NAME} value={profileName} onInput={(event) => setProfileName(event.currentTarget.value)} />
            <button
              type="button"
              onClick={() => {
                const name = profileName.trim();
                if (name === '') return;
                const id = `p${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`;
                model.updateSettings((current) => ({ ...current, profiles: [...current.profiles, { id, name, profile: { ...settings } }] }));
                setProfileName(null);
              }}
            >
              Save
            </button>
            <button type="button" onClick={() => setProfileName(null)}>
              Cancel
            </button>
          </span>
        )}
        <div class="daw-tiles" role="radiogroup" aria-label="DAW">
          {DAW_TARGETS.map((daw) => (
            <button
              key={daw.id}
              type="button"
              role="radio"
              aria-checked={settings.daw === daw.id}
              class={`daw-tile${settings.daw === daw.id ? ' chosen' : ''}`}
              onClick={() => setSettings({ ...settings, daw: daw.id, template: null })}
            >
              <span class="daw-name">{daw.name}</span>
              <span class="quiet">{daw.gets}</span>
            </button>
          ))}
        </div>
        <div class="also" role="group" aria-label="Also bounce for">
          <span>Also bounce for</span>
          {DAW_TARGETS.filter((daw) => daw.id !== settings.daw).map((daw) => (
            <label key={daw.id}>
              <input
                type="checkbox"
                checked={also.includes(daw.id)}
                onChange={(event) => setAlso(event.currentTarget.checked ? [...also, daw.id] : also.filter((id) => id !== daw.id))}
              />{' '}
              {daw.name}
            </label>
          ))}
          {also.some((daw) => daw !== settings.daw) ? <p class="quiet">Each DAW gets its own folder, named for it. Handy when you don’t know what the client uses.</p> : null}
        </div>
        <TemplateChooser bridge={bridge} settings={settings} plan={plan} onChange={(template) => setSettings({ ...settings, template })} />
        {settings.daw === 'proTools' ? <ProToolsTest bridge={bridge} /> : null}
      </fieldset>

      <fieldset class="format" disabled={bouncing}>
        <legend>Format</legend>
        <label>
          Sample rate{' '}
          <select value={settings.sampleRate ?? ''} onChange={(event) => setSettings({ ...settings, sampleRate: event.currentTarget.value === '' ? null : Number(event.currentTarget.value) })}>
            <option value="">{keepRateText(sessionRate)}</option>
            {RATES.map((rate) => (
              <option key={rate} value={rate}>
                {`${rate / 1000} kHz`}
              </option>
            ))}
          </select>
        </label>
        <div role="radiogroup" aria-label="Bit depth">
          {FORMATS.map((format) => (
            <label key={format}>
              <input type="radio" name="bit-depth" checked={settings.format === format} onChange={() => setSettings({ ...settings, format })} /> {FORMAT_NAMES[format]}
            </label>
          ))}
        </div>
        <label>
          <input type="checkbox" checked={settings.numberFiles} onChange={(event) => setSettings({ ...settings, numberFiles: event.currentTarget.checked })} /> Number the files in track order
        </label>
        {settings.daw === 'other' ? (
          <label title="An AAF made for video editors: Premiere Pro, DaVinci Resolve and Media Composer. For a DAW, pick that DAW: Cubase, Logic, Studio One and Pro Tools each get their own AAF.">
            <input type="checkbox" checked={settings.aaf === true} onChange={(event) => setSettings({ ...settings, aaf: event.currentTarget.checked })} /> Also write an AAF (Premiere Pro, DaVinci
            Resolve, Media Composer)
          </label>
        ) : aafLine(settings.daw) ? (
          <p class="quiet">{aafLine(settings.daw)}</p>
        ) : null}
      </fieldset>

      <fieldset class="save-as" disabled={bouncing}>
        <legend>Save as</legend>
        <label>
          Session name <input maxLength={MAX_SESSION_NAME} value={sessionName} onInput={(event) => setSessionName(event.currentTarget.value)} />
        </label>
        <p>
          In <span class="path" title={destination ?? undefined}>{shortPath(destination)}</span>{' '}
          <button
            type="button"
            onClick={() =>
              void call(async () => {
                const path = await bridge.pickDestination();
                if (path) setDestination(path);
              })
            }
          >
            Change…
          </button>
        </p>
        {plan ? <p class="quiet">{`A new folder, ${plan.folderName}. Nothing existing is replaced.`}</p> : null}
      </fieldset>

      {videos.length > 0 ? (
        <fieldset class="picture" disabled={bouncing}>
          <legend>Picture</legend>
          {videos.map((video: Asset) => (
            <label key={video.id}>
              <input type="radio" name="picture" checked={chosenVideo(videos, videoChoice) === video.id} onChange={() => setVideoChoice({ kind: 'file', id: video.id })} /> {video.fileName}{' '}
              <span class="quiet">{`${videoText(video.video)} · ${durationText(video.video?.durationSecs)}`}</span>
            </label>
          ))}
          <label>
            <input type="radio" name="picture" checked={videoChoice.kind === 'none'} onChange={() => setVideoChoice({ kind: 'none' })} /> No picture <span class="quiet">Audio only</span>
          </label>
        </fieldset>
      ) : null}

      <section class="preview">
        <h3>Preview</h3>
        {plan ? (
          <>
            <p>{previewLine(plan)}</p>
            <p>{factsLine(plan)}</p>
            {plan.notes.map((note) => (
              <p key={note} class="quiet">
                {note}
              </p>
            ))}
            <table class="plan-files" aria-label="Files to write">
              <tbody>
                {plan.items.map((item, index) => (
                  <tr key={item.assetId}>
                    <td>{index + 1}</td>
                    <td>{item.name}</td>
                    <td>
                      <GroupChip group={item.group} />
                    </td>
                    <td title={item.sourceRel}>{lastPart(item.file)}</td>
                    <td>{itemLength(item)}</td>
                    <td>{itemChange(item)}</td>
                  </tr>
                ))}
                {plan.midi.map((midi, index) => (
                  <tr key={midi.assetId}>
                    <td>{plan.items.length + index + 1}</td>
                    <td>{midi.name}</td>
                    <td>
                      <GroupChip group={midi.group} />
                    </td>
                    <td title={midi.sourceRel}>{lastPart(midi.file)}</td>
                    <td>MIDI</td>
                    <td>{`${countText(midi.noteCount, 'note')}, copied exactly`}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        ) : lanes.length === 0 ? (
          <p>Nothing to build yet: there are no audio tracks. Add files to the folder and scan again, or bring back files set aside on Clean.</p>
        ) : planning ? (
          <p>Working it out…</p>
        ) : null}
      </section>
    </div>
  );
}

type Mode = 'bounce' | 'stems' | 'tidy';

const MODE_TITLES: Record<Mode, string> = { bounce: 'DAW session bounce', stems: 'Send stems', tidy: 'Tidy folder in place' };

export function DeliverScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame } = snapshot;
  const [tidy, setTidy] = useState(false);
  const mode: Mode = frame.deliverMode === 'stems' ? 'stems' : tidy ? 'tidy' : 'bounce';
  // Only a scan that finished gives this screen a folder to work on.
  const root = page.source && page.summary && !page.summary.cancelled && !page.scanning ? page.source.root : null;
  const choose = (next: Mode | 'cutdowns') => {
    if (next === 'cutdowns') return model.goTo('cutdowns');
    setTidy(next === 'tidy');
    model.setDeliverMode(next === 'stems' ? 'stems' : 'bounce');
  };
  return (
    <section class="screen deliver" data-screen-body="build">
      <header class="screen-head">
        <h1>{MODE_TITLES[mode]}</h1>
      </header>
      <div class="deliver-modes" role="radiogroup" aria-label="How to deliver">
        {(
          [
            ['bounce', 'DAW session bounce'],
            ['stems', 'Send stems'],
            ['tidy', 'Tidy folder in place'],
            ['cutdowns', 'Cutdowns'],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" role="radio" aria-checked={mode === id} disabled={frame.bouncing} onClick={() => choose(id)}>
            {label}
          </button>
        ))}
      </div>
      {mode === 'stems' ? (
        // The Send stems panel mounts here: it takes the open folder, the lanes, the set-aside ids, the session's
        // tempo and key and the confirmed facts.
        <SendStemsPanel snapshot={snapshot} />
      ) : null}
      {mode === 'tidy' ? (
        // The Tidy folder in place panel mounts here.
        <TidyPanel snapshot={snapshot} />
      ) : null}
      {mode === 'bounce' ? (
        root ? (
          <BounceView snapshot={snapshot} root={root} onStems={() => choose('stems')} />
        ) : (
          <p class="quiet">Scan the whole folder to deliver it: a stopped scan leaves nothing to bounce.</p>
        )
      ) : null}
    </section>
  );
}
