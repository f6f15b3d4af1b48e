// The delivery folder card of the Metadata screen: tagged copies of the files in a clean new folder with
// Metadata.csv in the chosen layout's columns, each detail placed as the chosen preset says, and its undo.

import { useReducer, useRef, useState } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import { Channel, STOPPED_TEXT, errorText } from '../../bridge/bridge';
import { PACKAGE_TITLE } from '../../bridge/metadata_api';
import { countText } from '../../common/format';
import { writeItems, type Column, type Edits, type FileTags, type MetaProgress } from './metadata';
import { packageDoneText, packageIntro, packageReduce, presetLabel, presetNotes, type EmbedPreset, type PackageAnswer, type Rights, type SheetTemplate } from './metadata_sheet';

export interface PackageCardProps {
  bridge: Bridge;
  root: string;
  files: readonly FileTags[];
  edits: Edits;
  // The chosen layout's columns, or null while none is chosen.
  columns: Column[] | null;
  template: SheetTemplate | null;
}

export function PackageCard({ bridge, root, files, edits, columns, template }: PackageCardProps) {
  const [presets, setPresets] = useState<EmbedPreset[] | null>(null);
  const [chosen, setChosen] = useState(0);
  const [rights, setRights] = useState<Rights>(() => ({ owner: '', year: String(new Date().getFullYear()), contact: '', extra: '' }));
  const [phase, dispatch] = useReducer(packageReduce, { kind: 'form' });
  const [error, setError] = useState<string | null>(null);
  // Whether the run under way was stopped: the program's answer to that Stop is a note, not an error.
  const stopPressed = useRef(false);
  const readable = files.filter((file) => !file.error).length;

  const open = async () => {
    setError(null);
    dispatch({ type: 'opened' });
    try {
      setPresets(await bridge.metaPresets());
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const fail = (failure: unknown) => setError(errorText(failure));
  const preset = presets?.[chosen] ?? null;

  const make = async () => {
    if (!preset || !columns) return;
    try {
      const destination = await bridge.pickDestination(PACKAGE_TITLE);
      if (!destination) return;
      setError(null);
      const items = writeItems(files, edits, 'copies');
      stopPressed.current = false;
      dispatch({ type: 'writing', total: items.length });
      const channel = new Channel<MetaProgress>((progress) => dispatch({ type: 'progress', done: progress.done, total: progress.total }));
      try {
        dispatch({ type: 'made', answer: await bridge.metaPackage(root, { items, destination, preset, rights, columns, template }, channel) });
      } finally {
        channel.close();
      }
    } catch (failure) {
      const text = errorText(failure);
      dispatch({ type: 'failed', error: text });
      if (!(stopPressed.current && text === STOPPED_TEXT)) fail(failure);
    }
  };

  // The package is a metadata job: the metadata Stop ends it, and its answer says how it ended.
  const stop = () => {
    stopPressed.current = true;
    dispatch({ type: 'stop' });
    bridge.metaCancel().catch(() => undefined);
  };

  // A double-click would send a second undo of the folder the first is taking back.
  const [undoing, setUndoing] = useState(false);
  const undo = async (answer: PackageAnswer) => {
    setUndoing(true);
    try {
      const removed = await bridge.metaPackageUndo(answer.folder);
      dispatch({ type: 'undone', text: `Taken back: ${countText(removed.removed, 'file')} removed.` });
    } catch (failure) {
      fail(failure);
    } finally {
      setUndoing(false);
    }
  };

  if (!presets) {
    return (
      <div class="button-row">
        <button type="button" disabled={readable === 0} onClick={() => void open()}>
          Make a delivery folder…
        </button>
        <span class="quiet">{packageIntro(readable)}</span>
        {error ? (
          <span class="error-text" role="alert">
            {error}
          </span>
        ) : null}
      </div>
    );
  }

  const setRight = (change: Partial<Rights>) => setRights((present) => ({ ...present, ...change }));
  return (
    <section class="meta-card" aria-label="Make a delivery folder">
      <h3>Make a delivery folder</h3>
      <p class="quiet">
        Copies of the files with their tags as edited go into a new folder, with Metadata.csv in the chosen layout's columns and each file's main, alternate or stem link. Your originals aren't
        touched.
      </p>
      {error ? (
        <p class="error-text" role="alert">
          {error}
        </p>
      ) : null}
      {phase.kind === 'done' ? (
        <>
          <p>{packageDoneText(phase.answer)}</p>
          {phase.said ? <p role="status">{phase.said}</p> : null}
          <div class="button-row">
            <button type="button" onClick={() => void bridge.reveal(phase.answer.folder).catch(fail)}>
              Show
            </button>
            <button type="button" disabled={phase.undone !== null || undoing} onClick={() => void undo(phase.answer)}>
              {undoing ? 'Undoing…' : 'Undo'}
            </button>
            <button type="button" onClick={() => setPresets(null)}>
              Close
            </button>
          </div>
          {phase.undone ? <p role="status">{phase.undone}</p> : null}
        </>
      ) : (
        <fieldset class="meta-package" disabled={phase.kind === 'writing'}>
          <label>
            Where each detail goes{' '}
            <select value={String(chosen)} onChange={(event) => setChosen(Number(event.currentTarget.value))}>
              {presets.map((entry, index) => (
                <option key={entry.name} value={String(index)}>
                  {presetLabel(entry)}
                </option>
              ))}
            </select>
          </label>
          {preset ? <p class="quiet">{presetNotes(preset)}</p> : null}
          <fieldset>
            <legend>Rights text (built from each file’s writers, publishers and codes)</legend>
            <label>
              Recording owner (℗) <input type="text" value={rights.owner} onInput={(event) => setRight({ owner: event.currentTarget.value })} />
            </label>
            <label>
              Year <input type="text" value={rights.year} onInput={(event) => setRight({ year: event.currentTarget.value })} />
            </label>
            <label>
              Licensing contact <input type="text" value={rights.contact} onInput={(event) => setRight({ contact: event.currentTarget.value })} />
            </label>
            <label>
              One more line (optional) <input type="text" placeholder="e.g. Pre-cleared for sync worldwide" value={rights.extra} onInput={(event) => setRight({ extra: event.currentTarget.value })} />
            </label>
          </fieldset>
          {columns ? null : <p class="quiet">Choose the CSV columns above first.</p>}
          <div class="button-row">
            <button type="button" class="primary" disabled={!preset || !columns || phase.kind === 'writing'} onClick={() => void make()}>
              Choose where and make it…
            </button>
            {phase.kind === 'writing' ? <span role="status">{`Writing ${phase.done} of ${phase.total}…`}</span> : null}
            <button type="button" onClick={() => setPresets(null)}>
              Close
            </button>
          </div>
        </fieldset>
      )}
      {phase.kind === 'writing' ? (
        <div class="button-row">
          {phase.stopped ? (
            <span role="status">Stopping…</span>
          ) : (
            <button type="button" onClick={stop}>
              Stop
            </button>
          )}
        </div>
      ) : phase.kind === 'form' && phase.said ? (
        <p role="status">{phase.said}</p>
      ) : null}
    </section>
  );
}
