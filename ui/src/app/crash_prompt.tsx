// The prompt to send last time's crash report, with what it would hold and the user's note.

import { useState } from 'preact/hooks';
import { numberText } from '../common/format';
import type { Snapshot } from './model';
import { useModel } from '../common/hooks';

export function CrashPrompt({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const [note, setNote] = useState('');
  const [always, setAlways] = useState(false);
  const crash = snapshot.frame.crash;
  if (!crash?.pending || crash.sendAutomatically) return null;
  const report = crash.pending;
  const busy = snapshot.frame.crashBusy;
  const earlier = crash.count - 1;
  return (
    <section class="banner banner-crash" aria-label="Crash report">
      <h2>{report.unexpectedExit ? 'Vorn closed unexpectedly last time' : 'Vorn ran into a problem last time'}</h2>
      <p>
        Sending a crash report helps us fix it. It says what went wrong inside Vorn, the version and your system; never
        your file names, folders or audio. Your files weren’t changed.
      </p>
      <details>
        <summary>What would be sent</summary>
        <dl>
          <dt>When</dt>
          <dd>{new Date(report.when * 1000).toLocaleString()}</dd>
          <dt>Vorn</dt>
          <dd>{report.app || 'this version'}</dd>
          <dt>What happened</dt>
          <dd>{report.message}</dd>
          {report.where ? (
            <>
              <dt>Where in Vorn</dt>
              <dd>{report.where}</dd>
            </>
          ) : null}
          {earlier > 0 ? (
            <>
              <dt>Also</dt>
              <dd>{`${numberText(earlier)} earlier ${earlier === 1 ? 'report' : 'reports'} waiting`}</dd>
            </>
          ) : null}
        </dl>
      </details>
      <label class="field">
        <span>What were you doing? (optional)</span>
        <textarea
          maxLength={400}
          placeholder="e.g. bouncing a big session for Ableton"
          value={note}
          disabled={busy}
          onInput={(event) => setNote(event.currentTarget.value)}
        />
      </label>
      <label class="check">
        <input type="checkbox" checked={always} disabled={busy} onChange={(event) => setAlways(event.currentTarget.checked)} />
        Always send crash reports without asking
      </label>
      <div class="banner-actions">
        <button type="button" class="primary" disabled={busy} onClick={() => void model.sendCrashReport(note, always)}>
          Send report
        </button>
        <button type="button" disabled={busy} onClick={() => void model.dismissCrashReport()}>
          Don’t send
        </button>
      </div>
    </section>
  );
}
