// The card that learns a catalogue's own tags: every file of the folder with a genre, mood or instrumentation is
// listened to, each tag is tried on files it wasn't learnt from, and only the tags that proved right are
// suggested. Everything stays on this computer.

import { useEffect, useState } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import { Channel, errorText } from '../../bridge/bridge';
import { useKept, useModel } from '../../common/hooks';
import { foundText, learnFailed, learnProgressText, learntText, rightText, suggestedText, tagFieldLabel, withLearnEvent, type LearnEvent, type OwnTags } from './own_tags';

export function LearnCard({ bridge, root, onLearnt }: { bridge: Bridge; root: string; onLearnt: () => void }) {
  // What was learnt, a run with its progress and its Stop, and a failure are the page's: learning takes minutes, and
  // the screen may be left and come back to meanwhile.
  const kept = useModel().keep.metaLearn;
  const [{ own, run: running, error, note }, change] = useKept(kept);
  const setOwn = (answer: OwnTags | null) => change({ own: answer });
  const setError = (message: string | null) => change({ error: message });
  const [asking, setAsking] = useState(false);
  // Why learning can't listen here, asked before it is offered: undefined until the program answers.
  const [unavailable, setUnavailable] = useState<string | null | undefined>(undefined);

  useEffect(() => {
    let live = true;
    bridge.metaOwnTags().then(
      (answer) => live && setOwn(answer),
      (failure) => live && setError(errorText(failure)),
    );
    bridge.metaLearnUnavailable().then(
      (answer) => live && setUnavailable(answer),
      (failure) => live && setError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [bridge]);

  const learn = async () => {
    change({ error: null, note: null, run: { event: null } });
    const channel = new Channel<LearnEvent>((event) => change({ run: withLearnEvent(kept.state.run, event) }));
    try {
      setOwn(await bridge.metaLearnTags(root, channel));
      onLearnt();
    } catch (failure) {
      change(learnFailed(kept.state.run, errorText(failure)));
    } finally {
      channel.close();
      change({ run: null });
    }
  };

  const stop = () => {
    if (kept.state.run) change({ run: { ...kept.state.run, stopped: true } });
    void bridge.metaCancel().catch((failure: unknown) => setError(errorText(failure)));
  };

  const forget = async () => {
    setAsking(false);
    try {
      await bridge.metaForgetTags();
      setOwn(null);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <section class="meta-card" aria-label="Learn this catalogue’s tags">
      <h3>Learn this catalogue’s tags</h3>
      <p class="quiet">
        Every file here that already has a genre, mood or instrumentation is listened to, and your own words for them are learnt, together with the genres and moods you confirmed in
        Track details. Each tag is tried on files it wasn't learnt from, and only tags right at least 80% of the time there are suggested. Everything stays on this computer; the first
        time takes about 5 seconds a file.
      </p>
      {error ? (
        <p class="error-text" role="alert">
          {error}
        </p>
      ) : null}
      {note ? <p class="note">{note}</p> : null}
      <div class="button-row">
        {running ? (
          <>
            <span role="status">{learnProgressText(running.event)}</span>
            <button type="button" disabled={running.stopped === true} onClick={stop}>
              Stop
            </button>
          </>
        ) : (
          <>
            <button type="button" disabled={unavailable !== null} aria-describedby={unavailable ? 'learn-unavailable' : undefined} onClick={() => void learn()}>
              {own ? 'Learn again from this folder' : 'Learn from this folder'}
            </button>
            {unavailable ? (
              <span id="learn-unavailable" class="quiet">
                {unavailable}
              </span>
            ) : null}
          </>
        )}
        {own && !running ? (
          <button type="button" class="link" aria-expanded={asking} onClick={() => setAsking((open) => !open)}>
            Forget what Vorn learnt
          </button>
        ) : null}
      </div>
      {asking ? (
        <div class="confirm">
          <p>Forget every tag Vorn learnt?</p>
          <button type="button" class="danger" onClick={() => void forget()}>
            Forget them
          </button>
          <button type="button" onClick={() => setAsking(false)}>
            Keep them
          </button>
        </div>
      ) : null}
      {own ? (
        <>
          <p>{learntText(own)}</p>
          <table class="plan-files" aria-label="Learnt tags">
            <thead>
              <tr>
                <th>Tag</th>
                <th>Field</th>
                <th>Files</th>
                <th>Right on files it hadn’t seen</th>
                <th>Found</th>
                <th>Suggested?</th>
              </tr>
            </thead>
            <tbody>
              {own.tags.map((tag) => (
                <tr key={`${tag.field}-${tag.value}`}>
                  <td>{tag.value}</td>
                  <td>{tagFieldLabel(tag)}</td>
                  <td>{tag.examples}</td>
                  <td>{rightText(tag)}</td>
                  <td>{foundText(tag)}</td>
                  <td>{suggestedText(tag)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      ) : null}
    </section>
  );
}
