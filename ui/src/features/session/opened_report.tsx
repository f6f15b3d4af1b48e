// The question after a bounce of how the session opened in the user's DAW, and its answer sent back: the DAW, its
// version and how it was opened, never the files.

import { useState } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import { KEYS, isRecord, readJson, writeJson, type KeyValueStore } from '../../app/settings';
import { DAW_TARGETS, dawTarget, openedRoutes, type DawId } from './deliver';

export function OpenedReport({ bridge, store, daw, aafCame }: { bridge: Bridge; store: KeyValueStore; daw: DawId; aafCame: boolean }) {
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
