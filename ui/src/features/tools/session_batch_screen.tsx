// Several folders, one go: each folder or zip in the list is scanned, cleaned with only the suggestions Vorn is
// sure of, arranged and bounced with one delivery profile. The list and its run belong to the frame, so they go on
// while the user looks at other screens.

import { useStore } from '../../common/store';
import { isAudioPath } from '../../bridge/api';
import { errorText, inWindow } from '../../bridge/bridge';
import { KEYS, pageStore, readJson } from '../../app/settings';
import { useModel } from '../../common/hooks';
import { ProgressBar, RevealButton } from '../../common/run_pieces';
import { LAST_PROFILE, type SessionBatchView, type SessionBatch } from './session_batch_runner';
import { readBuildProfile, type BuildProfile } from '../session/deliver';
import type { Snapshot } from '../../app/model';
import { EMPTY_LIST, EMPTY_LIST_SERVED, STAGE_LABELS, WAIT_FOR_SCAN, footText, jobDetail, jobShare, runButtonText, type SessionBatchJob } from './session_batch';
import type { Settings } from '../../app/settings';
import './tools.css';

export function useSessionBatchView(batch: SessionBatch): SessionBatchView {
  return useStore(batch.store);
}

// The chosen profile of the settings, else the last settings used on Deliver over their defaults.
function chosenProfile(settings: Settings, id: string): BuildProfile {
  const saved = id === LAST_PROFILE ? undefined : settings.profiles.find((profile) => profile.id === id);
  if (saved) return readBuildProfile(saved.profile);
  return readBuildProfile(readJson<unknown>(pageStore(), KEYS.buildProfile, null, (value): value is unknown => true));
}

export function SessionBatchScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const batch = model.batch;
  const view = useSessionBatchView(batch);
  const { jobs, running } = view;
  const scanning = snapshot.page.scanning;
  const allBuilt = jobs.length > 0 && jobs.every((job) => job.stage === 'done');
  const fail = (failure: unknown) => model.showError(errorText(failure));

  const addFolder = async () => {
    const path = await model.bridge.pickFolder();
    if (path !== null) await batch.add([path], isAudioPath);
  };

  return (
    <section class="screen batch" data-screen-body="batch" data-guide="batch">
      <header>
        <p class="eyebrow">Batch</p>
        <h1>Several folders, one go</h1>
        <p class="quiet">
          Each folder is scanned, cleaned with only the suggestions Vorn is sure of, arranged and bounced. Anything Vorn wasn't sure of keeps every file, and is flagged here so you can
          look.
        </p>
      </header>
      <div class="button-row batch-controls">
        <button type="button" disabled={running} onClick={() => void addFolder().catch(fail)}>
          Add folder
        </button>
        <label>
          Delivery profile{' '}
          <select value={view.profile} disabled={running} onChange={(event) => batch.chooseProfile(event.currentTarget.value)}>
            <option value={LAST_PROFILE}>Last used on Deliver</option>
            {snapshot.settings.profiles.map((profile) => (
              <option key={profile.id} value={profile.id}>
                {profile.name}
              </option>
            ))}
          </select>
        </label>
        {running ? (
          <button type="button" onClick={() => void batch.stop()}>
            Stop after this step
          </button>
        ) : (
          <button type="button" class="primary" disabled={jobs.length === 0 || allBuilt || scanning} onClick={() => void batch.run(chosenProfile(snapshot.settings, view.profile))}>
            {runButtonText(jobs)}
          </button>
        )}
      </div>
      {scanning && !running ? <p class="quiet">{WAIT_FOR_SCAN}</p> : null}
      {jobs.length === 0 ? (
        <p class="batch-empty">{inWindow() ? EMPTY_LIST : EMPTY_LIST_SERVED}</p>
      ) : (
        <ul class="batch-jobs" aria-label="Folders">
          {jobs.map((job) => (
            <JobRow key={job.id} job={job} running={running} onRemove={() => batch.remove(job.id)} />
          ))}
        </ul>
      )}
      {jobs.length > 0 ? (
        <footer class="batch-foot">
          <span>{footText(jobs)}</span>
          {!running ? (
            <button type="button" class="link" onClick={() => batch.clear()}>
              Clear list
            </button>
          ) : null}
        </footer>
      ) : null}
    </section>
  );
}

function JobRow({ job, running, onRemove }: { job: SessionBatchJob; running: boolean; onRemove: () => void }) {
  const model = useModel();
  const bridge = model.bridge;
  const share = jobShare(job);
  const fail = (failure: unknown) => model.showError(errorText(failure));
  const { result } = job;
  const locked = running && job.stage !== 'waiting';
  return (
    <li class={`batch-job stage-${job.stage}`} data-job={job.name}>
      <div class="batch-job-head">
        <span class="batch-stage">
          {job.stage === 'done' ? '✓ ' : ''}
          {STAGE_LABELS[job.stage]}
        </span>
        <strong>{job.name}</strong>
        <span class="batch-actions">
          {result ? (
            <>
              <RevealButton link of={job.name} onClick={() => void bridge.reveal(result.sessionPath ?? result.outDir).catch(fail)} />
              <button type="button" class="link" aria-label={`Report of ${job.name}`} onClick={() => void bridge.openFile(result.reportPath).catch(fail)}>
                Report
              </button>
            </>
          ) : null}
          {job.stage === 'done' || job.stage === 'failed' ? (
            <button type="button" class="link" aria-label={`Open ${job.name}`} disabled={running} onClick={() => void model.openSource(job.path)}>
              Open
            </button>
          ) : null}
          {/* Unavailable rather than disabled once its job starts, so a keyboard on it keeps its place for the run. */}
          <button type="button" class="link" aria-label={`Remove ${job.name}`} title="Remove" aria-disabled={locked ? 'true' : undefined} onClick={locked ? undefined : onRemove}>
            ×
          </button>
        </span>
      </div>
      <p class={job.stage === 'failed' ? 'error-text' : 'quiet'}>{jobDetail(job)}</p>
      {share !== null ? <ProgressBar share={Math.round(share * 100)} label={`${job.name} progress`} /> : null}
    </li>
  );
}
