// The "Write the tags" card: a plan of what changes, into tagged copies (the default) or into the originals with a
// backup of each, the run with its progress, and the undo of either.

import { useMemo, useState } from 'preact/hooks';

import { Channel, errorText } from '../../bridge/bridge';
import type { Bridge } from '../../bridge/api';
import { COPIES_TITLE } from '../../bridge/metadata_api';
import { latestEachFrame } from '../../common/each_frame';
import { ProgressBar, RevealButton } from '../../common/run_pieces';
import {
  NOTHING_CHANGED,
  changeTo,
  copiesUndoneText,
  fieldDef,
  isChanged,
  originalsRestoredText,
  planFilesShown,
  planHeadline,
  runItems,
  runningText,
  writeButtonText,
  writeItems,
  writtenFiles,
  writtenText,
  type Edits,
  type FileTags,
  type MetaProgress,
  type WriteTarget,
} from './metadata';
import { canWrite, type WriteAction, type WriteCard } from './metadata_state';
import { ResultHeading } from '../../common/announce';

export interface WriteCardProps {
  bridge: Bridge;
  root: string;
  files: readonly FileTags[];
  edits: Edits;
  card: WriteCard;
  dispatch: (action: WriteAction) => void;
  canUndo: boolean;
  onError: (failure: unknown) => void;
  // After a write into the originals: their tags are what the folder holds now.
  // Told the files the write into the originals changed.
  onOriginalsWritten: (written: string[]) => void;
  // After the originals were put back: the folder is read again.
  onOriginalsRestored: (text: string) => void;
}

export function WriteTagsCard(props: WriteCardProps) {
  const { bridge, root, files, edits, card, dispatch, onError } = props;
  // Counted once per change of the files or edits, not at every progress message of a write of thousands.
  const readable = useMemo(() => files.filter((file) => !file.error).length, [files]);
  const changed = useMemo(() => files.filter((file) => !file.error && isChanged(file, edits)).length, [files, edits]);

  const plan = async (kind: WriteTarget['kind']) => {
    dispatch({ type: 'note', note: null });
    let target: WriteTarget = { kind: 'inPlace' };
    if (kind === 'copies') {
      const destination = await bridge.pickDestination(COPIES_TITLE).catch((failure: unknown) => {
        onError(failure);
        return null;
      });
      if (!destination) return;
      target = { kind: 'copies', destination };
    } else if (changed === 0) {
      dispatch({ type: 'note', note: NOTHING_CHANGED });
      return;
    }
    try {
      const items = writeItems(files, edits, kind);
      dispatch({ type: 'planned', target, plan: await bridge.metaPlan(root, { items, target }) });
    } catch (failure) {
      onError(failure);
    }
  };

  const write = async () => {
    if (card.kind !== 'planned') return;
    const { target } = card;
    const items = runItems(card.plan, files, edits);
    dispatch({ type: 'running', total: items.length });
    const shown = latestEachFrame<MetaProgress>((progress) => dispatch({ type: 'progress', progress }));
    const channel = new Channel<MetaProgress>((progress) => shown.push(progress));
    try {
      const answer = await bridge.metaRun(root, { items, target }, channel);
      shown.stop();
      dispatch({ type: 'done', answer });
      if (target.kind === 'inPlace') props.onOriginalsWritten(writtenFiles(items, answer));
    } catch (failure) {
      shown.stop();
      dispatch({ type: 'failed' });
      onError(failure);
    }
  };

  // A second undo sent while the first still puts files back would be refused: the buttons say what is going on.
  const [undoingCopies, setUndoingCopies] = useState(false);
  const undoCopies = async (outDir: string) => {
    setUndoingCopies(true);
    try {
      dispatch({ type: 'undone', text: copiesUndoneText(await bridge.metaUndoCopies(outDir)) });
    } catch (failure) {
      onError(failure);
    } finally {
      setUndoingCopies(false);
    }
  };

  const [undoing, setUndoing] = useState(false);
  const undoOriginals = async () => {
    setUndoing(true);
    try {
      props.onOriginalsRestored(originalsRestoredText(await bridge.metaUndoInPlace(root)));
    } catch (failure) {
      onError(failure);
    } finally {
      setUndoing(false);
    }
  };

  return (
    <section class="meta-card" aria-label="Write the tags">
      <h3>Write the tags</h3>
      {card.kind === 'idle' ? (
        <>
          <p class="quiet">
            Copies are the safe default: the tagged files go into a new folder, and each copy's audio is checked to be identical before it's kept. Your originals stay as they are.
          </p>
          <div class="button-row">
            <button type="button" class="primary" disabled={readable === 0} onClick={() => void plan('copies')}>
              Write into copies…
            </button>
            <button type="button" disabled={changed === 0} onClick={() => void plan('inPlace')}>
              Write into the originals…
            </button>
            {props.canUndo ? (
              <button type="button" disabled={undoing} onClick={() => void undoOriginals()}>
                {undoing ? 'Putting the originals back…' : 'Undo the last write into originals'}
              </button>
            ) : null}
          </div>
          {card.note ? <p role="status">{card.note}</p> : null}
        </>
      ) : null}
      {card.kind === 'planned' ? (
        <>
          <p>{planHeadline(card.plan, card.target.kind)}</p>
          <ul class="meta-plan" aria-label="What will change">
            {planFilesShown(card.plan).map((item) => (
              <li key={item.relPath}>
                <strong>{item.relPath}</strong>
                {item.error ? <span class="error-text"> {item.error}</span> : null}
                {item.changes.map((change) => (
                  <div key={change.field} class="meta-change">
                    {fieldDef(change.field).label}: {change.from ? <s>{change.from}</s> : null} {changeTo(change)}
                  </div>
                ))}
                {item.problems.map((problem) => (
                  <div key={`${problem.field}-${problem.message}`} class="error-text">
                    {problem.message}
                  </div>
                ))}
              </li>
            ))}
          </ul>
          {card.target.kind === 'inPlace' ? (
            <label>
              <input type="checkbox" checked={card.agreed} onChange={(event) => dispatch({ type: 'agree', on: event.currentTarget.checked })} /> Change my original files (a backup of each is kept, and Undo puts them back)
            </label>
          ) : null}
          <div class="button-row">
            <button type="button" class="primary" disabled={!canWrite(card)} onClick={() => void write()}>
              {writeButtonText(card.plan, card.target.kind)}
            </button>
            <button type="button" onClick={() => dispatch({ type: 'back' })}>
              Back
            </button>
          </div>
        </>
      ) : null}
      {card.kind === 'running' ? (
        <>
          <div class="button-row">
            <span>{runningText(card.progress)}</span>
            <button type="button" onClick={() => void bridge.metaCancel().catch(onError)}>
              Stop
            </button>
          </div>
          <ProgressBar share={card.progress.total > 0 ? Math.round((card.progress.done / card.progress.total) * 100) : 0} label="Writing progress" />
        </>
      ) : null}
      {card.kind === 'done' ? (
        <>
          <ResultHeading
            level={4}
            text={card.target.kind === 'copies' ? 'Tagged copies written' : 'Originals tagged'}
            said={`${card.target.kind === 'copies' ? 'Tagged copies written' : 'Originals tagged'}. ${writtenText(card.answer, card.target.kind)}`}
          />
          <p>{writtenText(card.answer, card.target.kind)}</p>
          <p class="path">{card.answer.folder}</p>
          <div class="button-row">
            {card.target.kind === 'copies' ? (
              <>
                <RevealButton onClick={() => void bridge.reveal(card.answer.folder).catch(onError)} />
                <button type="button" disabled={card.undone !== null || undoingCopies} onClick={() => void undoCopies(card.answer.folder)}>
                  {undoingCopies ? 'Undoing…' : 'Undo'}
                </button>
              </>
            ) : null}
            <button type="button" onClick={() => dispatch({ type: 'back' })}>
              Done
            </button>
          </div>
          {card.undone ? <p role="status">{card.undone}</p> : null}
        </>
      ) : null}
    </section>
  );
}
