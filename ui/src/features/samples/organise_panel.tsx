// Organising a scanned library: into a new folder or in place, with the layout chosen, a preview of every move,
// the run with its progress and stop, what was done, and the undo.

import { useState } from 'preact/hooks';
import { askPaths } from '../../bridge/api';
import { ResultHeading } from '../../common/announce';
import { errorText } from '../../bridge/bridge';
import { countText } from '../../common/format';
import { useModel } from '../../common/hooks';
import { ConfirmBox, ProgressBar, RevealButton } from '../../common/run_pieces';
import { organiseRequest, type SamplesController, type SamplesView } from './samples_controller';
import { organisedText, planLine, runLine, undoingText } from './samples_text';

const MOVES_SHOWN = 300;
const FOLDERS_SHOWN = 40;

function Options({ view, controller }: { view: SamplesView; controller: SamplesController }) {
  const o = view.options;
  const chooseDestination = async () => {
    const paths = await askPaths({ title: 'Choose where to save the session', choose: 'folder' });
    const folder = paths?.[0];
    if (folder) controller.setOptions({ destination: folder, inPlace: false });
  };
  const box = (on: boolean, text: string, change: (on: boolean) => void, disabled = false) => (
    <label>
      <input type="checkbox" checked={on} disabled={disabled} onChange={(event) => change(event.currentTarget.checked)} /> {text}
    </label>
  );
  return (
    <div class="organise-options">
      <fieldset>
        <legend>Where</legend>
        <label>
          <input type="radio" name="organise-where" checked={!o.inPlace} onChange={() => controller.setOptions({ inPlace: false })} /> Into a new folder
        </label>
        {!o.inPlace ? (
          <span class="organise-destination">
            {o.destination ? <span class="organise-path">{o.destination}</span> : null}
            <button type="button" class="link" onClick={() => void chooseDestination()}>
              {o.destination ? 'Change' : 'Choose where the new folder goes'}
            </button>
          </span>
        ) : null}
        <label>
          <input type="radio" name="organise-where" checked={o.inPlace} onChange={() => controller.setOptions({ inPlace: true })} /> In place
        </label>
      </fieldset>
      <fieldset>
        <legend>Layout</legend>
        {box(o.byType, 'A folder per type (Kicks, Snares, Loops…)', (on) => controller.setOptions({ byType: on }))}
        {o.byType ? box(o.keepPacks, 'Inside each type, a folder per pack', (on) => controller.setOptions({ keepPacks: on })) : null}
        {box(o.rename, 'Rename with Vorn’s names (type, tempo and key)', (on) => controller.setOptions({ rename: on }))}
        {box(o.setAsideDuplicates, o.inPlace ? 'Set copies aside (one of each sound stays)' : 'Leave copies out (one of each sound is copied)', (on) => controller.setOptions({ setAsideDuplicates: on }))}
      </fieldset>
    </div>
  );
}

function PlanView({ view }: { view: SamplesView }) {
  const plan = view.plan;
  if (!plan) {
    return <p class="quiet">{organiseRequest(view) ? 'Preview to see every change before anything happens.' : 'Choose where the new folder goes, or organise in place.'}</p>;
  }
  return (
    <div class="organise-plan" aria-label="Preview">
      <ResultHeading level={3} text="Preview" said={`Preview: ${planLine(plan)}`} />
      <p>{planLine(plan)}</p>
      {plan.spaceShort ? <p class="error-text">Not enough free space there for the copy.</p> : null}
      <ul class="organise-folders" aria-label="Folders">
        {plan.folders.slice(0, FOLDERS_SHOWN).map(([folder, count]) => (
          <li key={folder} class="chip">{`${folder === '' ? 'Top level' : folder} ${count}`}</li>
        ))}
      </ul>
      {plan.notes.map((note) => (
        <p key={note} class="quiet">
          {note}
        </p>
      ))}
      {plan.moves.length > 0 ? (
        <ul class="organise-moves" aria-label="Moves">
          {plan.moves.slice(0, MOVES_SHOWN).map((move) => (
            <li key={move.id}>
              <span class="organise-from">{move.from}</span>
              {' → '}
              <span class="organise-to">{move.to}</span>
              {move.duplicate ? <span class="badge-soft">Copy set aside</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
      {plan.moves.length > MOVES_SHOWN ? <p class="quiet">{`Showing the first ${MOVES_SHOWN} of ${plan.moves.length}.`}</p> : null}
    </div>
  );
}

function Done({ view, controller }: { view: SamplesView; controller: SamplesController }) {
  const model = useModel();
  const [asking, setAsking] = useState(false);
  if (view.organise.state !== 'done') return null;
  const outcome = view.organise.outcome;
  const undoing = view.organise.undoing === true;
  const done = organisedText(outcome);
  const folder = done.folder ?? view.root ?? '';
  return (
    <div class="organise-done" role="region" aria-label="Organised">
      <ResultHeading level={3} text={done.title} said={`${done.title}. ${done.text}`} />
      <p>{done.text}</p>
      <p class="organise-path" data-organised="folder">
        {folder}
      </p>
      <div class="button-row">
        <RevealButton onClick={() => void model.bridge.reveal(folder).catch((failure: unknown) => model.showError(errorText(failure)))} />
        <button type="button" disabled={undoing} onClick={() => controller.organiseAgain()}>
          Organise again
        </button>
        <button type="button" disabled={undoing} onClick={() => setAsking(true)}>
          Undo
        </button>
      </div>
      {undoing ? (
        <p class="note" role="status" data-organise-undoing>
          {undoingText(outcome.type === 'copy')}
        </p>
      ) : null}
      {asking ? (
        <ConfirmBox
          question={outcome.type === 'copy' ? "Remove the new folder? Only the files Vorn copied are removed; anything you've added stays." : "Put every file back with its old name and place? Files you've changed since stay as they are."}
          action={outcome.type === 'copy' ? 'Remove the copy' : 'Put files back'}
          onConfirm={() => {
            setAsking(false);
            void controller.undo();
          }}
          onCancel={() => setAsking(false)}
        />
      ) : null}
    </div>
  );
}

export function OrganisePanel({ view, controller }: { view: SamplesView; controller: SamplesController }) {
  const [asking, setAsking] = useState(false);
  if (view.scan.state !== 'done') return null;
  if (view.scan.summary.cancelled) {
    return <p class="quiet organise">The scan was stopped, so organising is off. Scan the whole library to organise it.</p>;
  }
  const organise = view.organise;
  const plan = view.plan;
  const request = organiseRequest(view);
  const copy = !view.options.inPlace;
  const n = plan?.moves.length ?? 0;
  return (
    <section class="organise" aria-label="Organise">
      <h2>Organise</h2>
      {organise.state === 'done' ? (
        <Done view={view} controller={controller} />
      ) : organise.state === 'running' ? (
        <div class="organise-running">
          <p role="status">{runLine(organise)}</p>
          <ProgressBar share={organise.total > 0 ? Math.round((100 * organise.done) / organise.total) : 4} label="Organising" />
          {organise.copy ? (
            <button type="button" onClick={() => controller.stopOrganise()}>
              Stop
            </button>
          ) : null}
        </div>
      ) : (
        <>
          {organise.state === 'undone' ? (
            <>
              <ResultHeading level={3} text="Organising undone" said={organise.text} />
              <p>{organise.text}</p>
            </>
          ) : null}
          <Options view={view} controller={controller} />
          <div class="button-row">
            <button type="button" disabled={!request || view.planning} onClick={() => void controller.preview()}>
              {view.planning ? 'Working out the moves…' : 'Preview'}
            </button>
            <button type="button" class="primary" disabled={!plan || n === 0 || plan.spaceShort} onClick={() => setAsking(true)}>
              {copy ? 'Copy into new folder' : 'Organise library'}
            </button>
          </div>
          {asking && plan ? (
            <ConfirmBox
              question={copy ? `Copy ${countText(n, 'sample')}?` : `Move and rename ${countText(n, 'file')} in your library?`}
              action={copy ? 'Copy now' : 'Organise now'}
              onConfirm={() => {
                setAsking(false);
                void controller.organise();
              }}
              onCancel={() => setAsking(false)}
            />
          ) : null}
          <PlanView view={view} />
        </>
      )}
    </section>
  );
}
