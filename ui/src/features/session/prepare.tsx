// Prepare: what the folder is for, asked before the folder is chosen.

import { inWindow } from '../../bridge/bridge';
import { dropInvitation } from '../../app/drop';
import type { Snapshot } from '../../app/model';
import { useModel } from '../../common/hooks';
import { OpenLinks } from './open_links';

export function PrepareScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame } = snapshot;
  const busy = frame.preparing || page.scanning;
  const demo = frame.demo;

  const bounceJob = () => {
    model.setDeliverMode('bounce');
    void model.pickAndOpen(() => model.bridge.pickFolder());
  };
  const stemsJob = async () => {
    model.waitForSendStems(true);
    const opened = await model.pickAndOpen(() => model.bridge.pickFolder());
    if (!opened) model.waitForSendStems(false);
  };

  const jobs = [
    {
      name: 'Build a DAW session',
      note: 'Named, coloured and in order, for Ableton, Logic, Pro Tools, Cubase and more.',
      run: bounceJob,
    },
    {
      name: 'Send stems',
      note: 'Every stem from bar 1, the same length, named with part, tempo and key, with an info sheet.',
      run: () => void stemsJob(),
    },
    {
      name: 'Just clean it up',
      note: 'Copies, silent files and odd names found and set aside. Nothing is deleted.',
      run: bounceJob,
    },
  ];

  return (
    <section class="screen prepare" data-screen-body="prepare">
      <h2 class="eyebrow">Prepare a folder</h2>
      <h1>What is the folder for?</h1>
      <p class="lead">
        Pick the job, then the folder of stems (or a client’s zip, or a DAWproject). Vorn reads every file, then takes you
        through Scan, Clean, Check, Arrange and Deliver. You can change the job at Deliver.
      </p>
      <div class="job-tiles" role="group" aria-label="Jobs">
        {jobs.map((job) => (
          <button type="button" class="job-tile" key={job.name} disabled={busy} onClick={job.run}>
            <strong>{job.name}</strong>
            <span>{job.note}</span>
          </button>
        ))}
      </div>
      <div class="small-actions">
        <OpenLinks busy={busy} demo={demo} sampleNote={false} />
        <span class={`quiet${frame.dragOver ? ' drag-over' : ''}`}>
          {dropInvitation(
            { idle: 'Or drop a folder anywhere in this window.', over: 'Drop it anywhere in the window.', served: 'Each job asks for the folder to work on.' },
            frame.dragOver,
            inWindow(),
          )}
        </span>
      </div>
    </section>
  );
}
