// The Metadata screen: a folder of finished files tagged by hand or in bulk, written into tagged copies (the
// default) or into the originals with a backup, and the track details that the makers carry into what they make.

import { useEffect, useMemo, useReducer, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { useModel } from '../ui/hooks';
import { readConfirmed, keyEstimate, tempoEstimate } from '../workflow/check';
import { filesOf, lastPart } from '../workflow/derive';
import { countsText, readDrafts, restoredEdits, searchFiles, shownTags, writeDrafts, type FieldId, type FileTags } from '../workflow/metadata';
import { emptyFolder, folderReduce, writeReduce } from '../workflow/metadata_state';
import type { Snapshot } from '../workflow/model';
import {
  confirmDetails,
  detailsStatus,
  emptyRecord,
  markFromVorn,
  readTrackDetails,
  songSuggestions,
  withTempoFeel,
  writeTrackDetails,
  type TagSuggestion,
  type TrackRecord,
} from '../workflow/track_details';
import { BulkBar, TagTable } from './metadata_table';
import { WriteTagsCard } from './metadata_write';
import { TrackDetailsPanel } from './track_details';

const SUMMARY =
  'Title, writers and publishers with splits, ISRC, ISWC, PRO, catalogue number, description, BPM, key, genres, moods, instrumentation, vocals, tempo feel, keywords, version type and explicit, in WAV (bext, iXML, ID3), AIFF, MP3, FLAC, Ogg and M4A. Written into tagged copies by default; your originals change only if you ask, with a backup of each.';

interface Song {
  root: string;
  name: string;
  suggestions: TagSuggestion[];
}

// The song whose details can be reviewed: a folder another screen asked about, else the open scanned folder with
// what its scan heard.
function useSong(snapshot: Snapshot, scanned: string | null): Song | null {
  const model = useModel();
  const { page, frame } = snapshot;
  const review = frame.reviewFolder;
  return useMemo(() => {
    if (review && review !== scanned) return { root: review, name: lastPart(review), suggestions: [{ field: 'title', value: lastPart(review), confidence: 'low', reason: "The folder's name." }] };
    if (!scanned) return null;
    const audio = filesOf(page).filter((asset) => asset.kind === 'audio' && asset.label.group !== 'reference');
    const styled = filesOf(page).find((asset) => (asset.features?.style?.genres.length ?? 0) + (asset.features?.style?.moods.length ?? 0) > 0);
    const confirmed = model.readStored((store) => readConfirmed(store, scanned));
    const suggestions = songSuggestions({
      folderName: lastPart(scanned),
      stems: audio.map((asset) => ({ fileName: asset.fileName, label: asset.label })),
      style: styled?.features?.style ? { fileName: styled.fileName, genres: styled.features.style.genres, moods: styled.features.style.moods } : null,
      confirmedTempo: confirmed.tempo,
      tempo: tempoEstimate(page.review),
      confirmedKey: confirmed.key,
      key: keyEstimate(page.review),
    });
    return { root: scanned, name: lastPart(scanned), suggestions };
  }, [review, scanned, page.assets, page.review]);
}

export function MetadataScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const bridge = model.bridge;
  const { page, frame } = snapshot;
  const source = page.source;
  const scanned = source && !source.fromZip && page.summary && !page.summary.cancelled && !page.scanning ? source.root : null;
  const first = frame.reviewFolder ?? scanned;
  const song = useSong(snapshot, scanned);

  const [folder, dispatch] = useReducer(folderReduce, undefined, emptyFolder);
  const [card, writeDispatch] = useReducer(writeReduce, { kind: 'idle', note: null });
  const [search, setSearch] = useState('');
  const [suggestions, setSuggestions] = useState<Record<string, TagSuggestion[]>>({});
  const [listening, setListening] = useState<string | null>(null);
  const [listenErrors, setListenErrors] = useState<Record<string, string>>({});
  const [details, setDetails] = useState(() => model.readStored(readTrackDetails));
  const [showSong, setShowSong] = useState(false);
  const [confirmedNow, setConfirmedNow] = useState<string | null>(null);

  const fail = (failure: unknown) => {
    dispatch({ type: 'error', error: errorText(failure) });
    model.rememberError(errorText(failure));
  };

  // Opening a folder resets everything but its stored edits; a write into the originals keeps its card showing.
  const open = async (root: string, keepCard = false) => {
    dispatch({ type: 'opening', root });
    if (!keepCard) writeDispatch({ type: 'back' });
    setSuggestions({});
    setListenErrors({});
    setConfirmedNow(null);
    try {
      const files = await bridge.metaReadFolder(root);
      const canUndo = await bridge.metaCanUndo(root).catch(() => false);
      dispatch({ type: 'read', root, files, edits: restoredEdits(model.readStored((store) => readDrafts(store, root)), files), canUndo });
    } catch (failure) {
      dispatch({ type: 'readFailed', root, error: errorText(failure) });
    }
  };

  useEffect(() => {
    if (first && folder.root === null) void open(first);
  }, [first]);

  // The edits are kept for the folder from the moment its files were read.
  useEffect(() => {
    if (folder.root && !folder.reading && folder.files.length > 0) {
      const root = folder.root;
      model.readStored((store) => writeDrafts(store, root, folder.edits));
    }
  }, [folder.edits]);

  const updateRecord = (key: string, change: (record: TrackRecord) => TrackRecord) => {
    setDetails((present) => {
      const next = { ...present, [key]: change(present[key] ?? emptyRecord()) };
      model.writeStored((store) => writeTrackDetails(store, next));
      return next;
    });
  };

  const chooseFolder = async () => {
    try {
      const root = await bridge.pickFolder();
      if (root) await open(root);
    } catch (failure) {
      fail(failure);
    }
  };

  const shown = useMemo(() => searchFiles(folder.files, folder.edits, search), [folder.files, folder.edits, search]);
  const focusedFile = folder.files.find((file) => file.relPath === folder.focused) ?? null;
  const songIsOpen = song !== null && song.root === folder.root;
  const panelFor: 'song' | 'file' | null = focusedFile && (!songIsOpen || !showSong) ? 'file' : song && (songIsOpen || !focusedFile) ? 'song' : null;

  const confirm = (key: string, values: Record<string, string>) => {
    const done = confirmDetails(details[key], values, Date.now());
    updateRecord(key, () => done.record);
    setConfirmedNow(key);
    void bridge.trackDetailsRecord({ track: key, how: 'confirmed', accepted: done.accepted, typed: done.typed }).catch(fail);
  };

  const listen = async (file: FileTags) => {
    setListening(file.absPath);
    setListenErrors(({ [file.absPath]: _gone, ...rest }) => rest);
    try {
      const answer = await bridge.metaSuggest(file.absPath);
      setSuggestions((present) => ({ ...present, [file.absPath]: withTempoFeel(answer) }));
    } catch (failure) {
      setListenErrors((present) => ({ ...present, [file.absPath]: errorText(failure) }));
    } finally {
      setListening(null);
    }
  };

  const songPanel = (current: Song) => {
    const record = details[current.root];
    const values = record?.draft ?? {};
    return (
      <TrackDetailsPanel
        name={current.name}
        kind="song"
        values={values}
        status={detailsStatus(record, values)}
        suggestions={current.suggestions}
        onChange={(id: FieldId, value, taken) => {
          setConfirmedNow(null);
          updateRecord(current.root, (present) => {
            const next = { ...present, draft: { ...present.draft, [id]: value } };
            return taken ? markFromVorn(next, id, taken.value, taken.on) : next;
          });
        }}
        onConfirm={() => confirm(current.root, values as Record<string, string>)}
        onPutBack={record?.confirmed ? () => updateRecord(current.root, (present) => ({ ...present, draft: { ...(present.confirmed ?? {}) } })) : null}
        listen={null}
        confirmedNow={confirmedNow === current.root}
      />
    );
  };

  const filePanel = (file: FileTags) => {
    const values = shownTags(file, folder.edits);
    const record = details[file.absPath];
    const heard = suggestions[file.absPath];
    return (
      <TrackDetailsPanel
        name={file.fileName}
        kind="file"
        values={values}
        status={detailsStatus(record, values)}
        suggestions={heard ?? []}
        onChange={(id, value, taken) => {
          setConfirmedNow(null);
          dispatch({ type: 'edit', relPath: file.relPath, field: id, value });
          if (taken) updateRecord(file.absPath, (present) => markFromVorn(present, id, taken.value, taken.on));
        }}
        onConfirm={() => confirm(file.absPath, values as Record<string, string>)}
        onPutBack={null}
        listen={{ busy: listening === file.absPath, heard: heard !== undefined, error: listenErrors[file.absPath] ?? null, onListen: () => void listen(file) }}
        confirmedNow={confirmedNow === file.absPath}
      />
    );
  };

  const changed = Object.keys(folder.edits).length > 0;

  return (
    <section class="screen metadata" data-screen-body="metadata">
      <header class="screen-head">
        <p class="eyebrow">Metadata</p>
        <h1>Tag a delivery</h1>
        <p>{SUMMARY}</p>
      </header>
      {folder.error ? (
        <p class="error-text" role="alert">
          {folder.error}
        </p>
      ) : null}
      {!folder.root ? (
        <div class="meta-empty">
          <p>Choose a folder of finished files to tag.</p>
          <button type="button" class="primary" onClick={() => void chooseFolder()}>
            Choose a folder
          </button>
        </div>
      ) : folder.reading ? (
        <p role="status">Reading tags…</p>
      ) : (
        <>
          <div class="meta-top button-row">
            <span class="path" title={folder.root}>
              {folder.root}
            </span>
            <button type="button" onClick={() => void chooseFolder()}>
              Choose a folder
            </button>
            <span class="meta-counts">{countsText(folder.files, folder.edits)}</span>
            {changed ? (
              <button type="button" class="link" onClick={() => dispatch({ type: 'discard' })}>
                Discard changes
              </button>
            ) : null}
            <input type="search" class="meta-search" placeholder="Search files and tags" aria-label="Search files and tags" value={search} onInput={(event) => setSearch(event.currentTarget.value)} />
          </div>
          <BulkBar selected={folder.selected} dispatch={dispatch} />
          <TagTable shown={shown} edits={folder.edits} selected={folder.selected} focused={folder.focused} dispatch={dispatch} />
          <WriteTagsCard
            bridge={bridge}
            root={folder.root}
            files={folder.files}
            edits={folder.edits}
            card={card}
            dispatch={writeDispatch}
            canUndo={folder.canUndo}
            onError={fail}
            onOriginalsWritten={() => {
              const root = folder.root as string;
              model.readStored((store) => writeDrafts(store, root, {}));
              void open(root, true);
            }}
            onOriginalsRestored={(text) => {
              void open(folder.root as string).then(() => writeDispatch({ type: 'note', note: text }));
            }}
          />
        </>
      )}
      <section class="meta-details" aria-label="Track details">
        <h2>Track details</h2>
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
        {!focusedFile && folder.files.length > 0 ? <p class="quiet">Click a file’s name in the table to see its track details.</p> : null}
        {panelFor === 'file' && focusedFile ? filePanel(focusedFile) : panelFor === 'song' && song ? songPanel(song) : null}
      </section>
    </section>
  );
}
