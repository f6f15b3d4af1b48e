// The Track details half of the Metadata screen: which track's panel shows (the song, or the file clicked in the
// table), the suggestions heard for each file, listening to every file shown and accepting the sure suggestions
// of every track at once.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import { isChanged, shownTags, type Edits, type FileTags, type TagSet } from './metadata';
import type { FolderAction } from './metadata_state';
import {
  TRACK_FIELDS,
  acceptHint,
  acceptSure,
  acceptedText,
  confirmDetails,
  detailsStatus,
  emptyRecord,
  listenFailedText,
  listeningText,
  markFromVorn,
  normalised,
  styleFeedback,
  withTempoFeel,
  type TagSuggestion,
  type TrackDetailsMap,
  type TrackRecord,
} from './track_details';
import { TrackDetailsPanel } from './track_details_panel';

export interface Song {
  root: string;
  name: string;
  suggestions: TagSuggestion[];
  // The file whose genre and mood guesses the suggestions came from, or null.
  file: string | null;
}

// What was heard for a track: the suggestions shown, the file listened to and the folder it came from.
interface Heard {
  suggestions: readonly TagSuggestion[];
  file: string | null;
  folder: string | null;
}

export interface DetailsSectionProps {
  bridge: Bridge;
  root: string | null;
  files: readonly FileTags[];
  shown: readonly FileTags[];
  edits: Edits;
  focused: string | null;
  dispatch: (action: FolderAction) => void;
  song: Song | null;
  details: TrackDetailsMap;
  updateRecord: (key: string, change: (record: TrackRecord) => TrackRecord) => void;
  onError: (failure: unknown) => void;
}

export function DetailsSection(props: DetailsSectionProps) {
  const { bridge, files, edits, dispatch, song, details, updateRecord, onError } = props;
  const [suggestions, setSuggestions] = useState<Record<string, TagSuggestion[]>>({});
  const [listening, setListening] = useState<string | null>(null);
  const [listenErrors, setListenErrors] = useState<Record<string, string>>({});
  const [everyFile, setEveryFile] = useState<{ at: number; total: number } | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [showSong, setShowSong] = useState(false);
  const [confirmedNow, setConfirmedNow] = useState<string | null>(null);
  const stopAll = useRef(false);
  // The panel taken away (the screen left, or drawn afresh for another folder or after a write) stops listening to
  // every file, as its Stop would: nothing would show what is heard.
  useEffect(
    () => () => {
      stopAll.current = true;
    },
    [],
  );

  const focusedFile = files.find((file) => file.relPath === props.focused) ?? null;
  const songIsOpen = song !== null && song.root === props.root;
  const readableShown = props.shown.filter((file) => !file.error);

  const confirm = (key: string, values: TagSet, how: 'confirmed' | 'acceptSure', heard: Heard, record = details[key]) => {
    const done = confirmDetails(record, values, Date.now());
    updateRecord(key, () => done.record);
    void bridge.trackDetailsRecord({ track: key, how, accepted: done.accepted, typed: done.typed }).catch(onError);
    for (const feedback of styleFeedback(done.record.confirmed ?? {}, heard.suggestions, heard.file, heard.folder)) {
      // Feedback only helps later learning: the confirmation stands without it, so a failure isn't shown.
      void bridge.recordStyleFeedback(feedback).catch(() => undefined);
    }
  };
  const heardInFile = (file: FileTags): Heard => ({ suggestions: suggestions[file.absPath] ?? [], file: file.absPath, folder: props.root });
  const heardInSong = (present: Song): Heard => ({ suggestions: present.suggestions, file: present.file, folder: present.root });

  const hear = async (file: FileTags): Promise<boolean> => {
    try {
      const answer = await bridge.metaSuggest(file.absPath);
      setSuggestions((present) => ({ ...present, [file.absPath]: withTempoFeel(answer) }));
      return true;
    } catch (failure) {
      setListenErrors((present) => ({ ...present, [file.absPath]: errorText(failure) }));
      return false;
    }
  };

  const listen = async (file: FileTags) => {
    setListening(file.absPath);
    setListenErrors(({ [file.absPath]: _gone, ...rest }) => rest);
    await hear(file);
    setListening(null);
  };

  // One file at a time; Stop ends the run after the file being heard.
  const listenToEvery = async () => {
    const waiting = readableShown.filter((file) => suggestions[file.absPath] === undefined);
    stopAll.current = false;
    setStatus(null);
    let failed = 0;
    for (const [index, file] of waiting.entries()) {
      if (stopAll.current) break;
      setEveryFile({ at: index + 1, total: waiting.length });
      if (!(await hear(file))) failed += 1;
    }
    setEveryFile(null);
    if (failed > 0) setStatus(listenFailedText(failed));
  };

  const acceptEverySure = () => {
    const counts = { values: 0, confirmed: 0, yours: 0, unheard: 0 };
    for (const file of readableShown) {
      const heard = suggestions[file.absPath];
      if (!heard) {
        counts.unheard += 1;
        continue;
      }
      const before = shownTags(file, edits);
      const { values, taken } = acceptSure(before, heard);
      counts.values += taken.length;
      for (const entry of taken) dispatch({ type: 'edit', relPath: file.relPath, field: entry.field, value: values[entry.field] ?? '' });
      const record = taken.reduce((stored, entry) => markFromVorn(stored, entry.field, entry.value, true), details[file.absPath] ?? emptyRecord());
      const was = detailsStatus(details[file.absPath], before);
      const typedByUser = TRACK_FIELDS.some((id) => isChanged(file, edits, id));
      if (was === 'confirmed' || (was === 'new' && !typedByUser)) {
        confirm(file.absPath, values, 'acceptSure', heardInFile(file), record);
        counts.confirmed += 1;
      } else {
        updateRecord(file.absPath, () => record);
        counts.yours += 1;
      }
    }
    if (song && songIsOpen) {
      const stored = details[song.root];
      const before = stored?.draft ?? {};
      const { values, taken } = acceptSure(before, song.suggestions);
      counts.values += taken.length;
      const record = taken.reduce((present, entry) => markFromVorn(present, entry.field, entry.value, true), { ...(stored ?? emptyRecord()), draft: values });
      const was = detailsStatus(stored, before);
      if (was === 'confirmed' || (was === 'new' && Object.keys(normalised(before)).length === 0)) {
        confirm(song.root, values, 'acceptSure', heardInSong(song), record);
        counts.confirmed += 1;
      } else {
        updateRecord(song.root, () => record);
        counts.yours += 1;
      }
    }
    setStatus(acceptedText(counts));
  };

  const panel = () => {
    if (focusedFile && (!songIsOpen || !showSong)) {
      const file = focusedFile;
      const values = shownTags(file, edits);
      const heard = suggestions[file.absPath];
      return (
        <TrackDetailsPanel
          name={file.fileName}
          values={values}
          status={detailsStatus(details[file.absPath], values)}
          suggestions={heard ?? []}
          onChange={(id, value, taken) => {
            setConfirmedNow(null);
            dispatch({ type: 'edit', relPath: file.relPath, field: id, value });
            if (taken) updateRecord(file.absPath, (present) => markFromVorn(present, id, taken.value, taken.on));
          }}
          onConfirm={() => {
            confirm(file.absPath, values, 'confirmed', heardInFile(file));
            setConfirmedNow(file.absPath);
          }}
          onPutBack={null}
          listen={{ busy: listening === file.absPath, heard: heard !== undefined, error: listenErrors[file.absPath] ?? null, onListen: () => void listen(file) }}
          confirmedNow={confirmedNow === file.absPath}
        />
      );
    }
    if (!song) return null;
    const record = details[song.root];
    const values = record?.draft ?? {};
    return (
      <TrackDetailsPanel
        name={song.name}
        values={values}
        status={detailsStatus(record, values)}
        suggestions={song.suggestions}
        onChange={(id, value, taken) => {
          setConfirmedNow(null);
          updateRecord(song.root, (present) => {
            const next = { ...present, draft: { ...present.draft, [id]: value } };
            return taken ? markFromVorn(next, id, taken.value, taken.on) : next;
          });
        }}
        onConfirm={() => {
          confirm(song.root, values, 'confirmed', heardInSong(song));
          setConfirmedNow(song.root);
        }}
        onPutBack={record?.confirmed ? () => updateRecord(song.root, (present) => ({ ...present, draft: { ...(present.confirmed ?? {}) } })) : null}
        listen={null}
        confirmedNow={confirmedNow === song.root}
      />
    );
  };

  return (
    <section class="meta-details" aria-label="Track details">
      <h2>Track details</h2>
      {readableShown.length > 0 ? (
        <div class="button-row">
          {everyFile ? (
            <>
              <span role="status">{listeningText(everyFile.at, everyFile.total)}</span>
              <button type="button" onClick={() => (stopAll.current = true)}>
                Stop
              </button>
            </>
          ) : (
            <button type="button" disabled={listening !== null} onClick={() => void listenToEvery()}>
              Listen to every file shown
            </button>
          )}
          <button type="button" disabled={everyFile !== null} onClick={acceptEverySure}>
            Accept the sure ones
          </button>
          <span class="quiet">{acceptHint(songIsOpen)}</span>
        </div>
      ) : null}
      {status ? <p role="status">{status}</p> : null}
      {songIsOpen && focusedFile ? (
        <div class="button-row" role="radiogroup" aria-label="Whose details">
          <button type="button" role="radio" aria-checked={showSong} onClick={() => setShowSong(true)}>
            The song (its stems)
          </button>
          <button type="button" role="radio" aria-checked={!showSong} onClick={() => setShowSong(false)}>
            {focusedFile.fileName}
          </button>
        </div>
      ) : null}
      {!focusedFile && files.length > 0 ? <p class="quiet">Click a file’s name in the table to see its track details.</p> : null}
      {panel()}
    </section>
  );
}
