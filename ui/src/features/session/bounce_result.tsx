// The end of a bounce: where the session went, its undo, Pro Tools, the report of how it opened, sharing the
// folder and what to do next.

import { useState } from 'preact/hooks';
import { isAnswered } from '../../bridge/answered';
import type { Bridge } from '../../bridge/api';
import { Channel, errorText, inWindow } from '../../bridge/bridge';
import type { ProToolsConnection, ProToolsEvent, ProToolsSession } from '../../bridge/deliver_api';
import { sizeText } from '../../common/format';
import { KEYS, isRecord, readJson, writeJson, type KeyValueStore } from '../../app/settings';
import { DragHandle } from '../../common/drag_handle';
import { ConfirmBox, ProgressBar, revealText } from '../../common/run_pieces';
import { DAW_TARGETS, dawTarget, nextStepText, openedRoutes, resultHeadline, shortPath, zipName, type BuildOutcome, type DawId } from './deliver';
import { lastPart } from '../../app/derive';
import { SERVE_DRAG_NOTE, dragOutOf, type DragOut } from '../../common/drag_out';

export function ProToolsTest({ bridge }: { bridge: Bridge }) {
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
  if (!isAnswered('pt_test_connection')) return null;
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
          <ProgressBar share={state.share} label="Pro Tools progress" />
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
            {revealText()}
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
          <ProgressBar share={zip.total > 0 ? Math.round((zip.done / zip.total) * 100) : 4} label="Zip progress" />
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
              {revealText()}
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

export interface BounceResultProps {
  bridge: Bridge;
  store: KeyValueStore;
  results: readonly { daw: DawId; outcome: BuildOutcome }[];
  // Whether an AAF was asked for a DAW that only writes one on request.
  aafChosen: boolean;
  error: string | null;
  call: (work: () => Promise<unknown>) => void;
  onUndo: () => void;
  onStems: () => void;
  goTo: (screen: 'cutdowns' | 'delivery') => void;
  onAgain: () => void;
}

export function BounceResult({ bridge, store, results, aafChosen, error, call, onUndo, onStems, goTo, onAgain }: BounceResultProps) {
  const [undoOpen, setUndoOpen] = useState(false);
  const first = results[0];
  const headline = resultHeadline(results);
  return (
    <div class="bounce-result">
      <h2>{headline.title}</h2>
      <p>{headline.line}</p>
      {first ? <p class="path">{first.outcome.outDir}</p> : null}
      {error ? <p class="error-text">{error}</p> : null}
      {first ? (
        <div class="button-row">
          <button type="button" onClick={() => void call(() => bridge.reveal(first.outcome.sessionPath ?? first.outcome.outDir))}>
            {revealText()}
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
          onConfirm={onUndo}
        />
      ) : null}
      {results.length > 1 ? (
        <ul class="bounce-list">
          {results.map((result) => (
            <li key={result.outcome.outDir}>
              {dawTarget(result.daw).name} <span class="quiet">{shortPath(result.outcome.outDir)}</span>{' '}
              <button type="button" class="link" onClick={() => void call(() => bridge.reveal(result.outcome.outDir))}>
                {revealText()}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {first ? <p>{nextStepText(first.daw, first.outcome.sessionPath !== null)}</p> : null}
      {results
        .filter((result) => result.daw === 'proTools' && isAnswered('pt_build_session'))
        .map((result) => (
          <ProToolsBuild key={result.outcome.outDir} bridge={bridge} outDir={result.outcome.outDir} />
        ))}
      {[...new Set(isAnswered('daw_report') ? results.map((result) => result.daw) : [])].map((daw) => (
        <OpenedReport key={daw} bridge={bridge} store={store} daw={daw} aafCame={daw === 'proTools' || dawTarget(daw).aafFor !== null || (daw === 'other' && aafChosen)} />
      ))}
      {first ? <SharePanel bridge={bridge} outDir={first.outcome.outDir} dragOut={dragOutOf(bridge, inWindow())} /> : null}
      <section class="panel">
        <h3>What next?</h3>
        <ul class="next-steps">
          <li>
            <button type="button" class="link" onClick={() => goTo('cutdowns')}>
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
            <button type="button" class="link" onClick={() => goTo('delivery')}>
              Check a delivery
            </button>{' '}
            <span class="quiet">Check a package against a brief or spec before it goes out.</span>
          </li>
        </ul>
      </section>
      <button type="button" class="link" onClick={() => onAgain()}>
        Bounce another version
      </button>
    </div>
  );
}
