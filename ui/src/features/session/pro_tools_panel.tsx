// Pro Tools after a bounce: a test of the connection to it, and a real session built in it by driving it.

import { useState } from 'preact/hooks';
import { isAnswered } from '../../bridge/answered';
import type { Bridge } from '../../bridge/api';
import { Channel, errorText } from '../../bridge/bridge';
import type { ProToolsConnection, ProToolsEvent, ProToolsSession } from '../../bridge/deliver_api';
import { announce } from '../../common/announce';
import { ProgressBar, RevealButton } from '../../common/run_pieces';
import { lastPart } from '../../common/format';

export function ProToolsTest({ bridge }: { bridge: Bridge }) {
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<ProToolsConnection | null>(null);
  const [error, setError] = useState<string | null>(null);
  const test = async () => {
    setBusy(true);
    setError(null);
    try {
      const got = await bridge.ptTestConnection();
      setAnswer(got);
      // The answer is said as well as shown: the button that asked comes back with no word of its own.
      announce(got.message);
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
      {busy ? (
        <button type="button" onClick={() => bridge.cancelBuild('proToolsTest').catch((failure) => setError(errorText(failure)))}>
          Stop
        </button>
      ) : null}
      {answer ? <p class={good ? 'good' : 'quiet'}>{good ? `✓ ${answer.message}` : answer.message}</p> : null}
      {error ? (
        <p class="error-text" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

export function ProToolsBuild({ bridge, outDir }: { bridge: Bridge; outDir: string }) {
  const [state, setState] = useState<{ kind: 'idle' } | { kind: 'running'; what: string; share: number } | { kind: 'done'; session: ProToolsSession }>({ kind: 'idle' });
  const [error, setError] = useState<string | null>(null);
  const [stopping, setStopping] = useState(false);
  const stop = () => {
    setStopping(true);
    bridge.cancelBuild('proTools').catch((failure) => {
      setStopping(false);
      setError(errorText(failure));
    });
  };
  const build = async () => {
    setError(null);
    setStopping(false);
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
    <section class="panel" data-guide="pro-tools">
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
          <button type="button" disabled={stopping} onClick={stop}>
            {stopping ? 'Stopping…' : 'Stop'}
          </button>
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
          <RevealButton onClick={() => bridge.reveal(state.session.sessionPath).catch((failure) => setError(errorText(failure)))} />
        </>
      ) : null}
      {error ? <p class="error-text">{error}</p> : null}
    </section>
  );
}
