// The Metadata screen: a folder of finished files tagged by hand or in bulk, written into tagged copies (the
// default) or into the originals with a backup, and the track details that the makers carry into what they make.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import { useKept, useModel } from '../../common/hooks';
import { ConfirmBox } from '../../common/run_pieces';
import { heardFile, readConfirmed, keyEstimate, tempoEstimate } from '../session/check';
import { countText, lastPart } from '../../common/format';
import { announce, focusLost } from '../../common/announce';
import { filesOf, scannedRoot } from '../../app/derive';
import { countsText, readDrafts, restoredEdits, searchFiles, unwrittenEdits, writeDrafts, type Column } from './metadata';
import type { Snapshot } from '../../app/model';
import { unsavedTagsText } from '../../app/screen_keep';
import { emptyRecord, readTrackDetails, songSuggestions, writeTrackDetails, type TrackRecord } from './track_details';
import { DetailsSection, type Song } from './metadata_details';
import { LearnCard } from './metadata_learn';
import { SheetTools } from './metadata_sheet_panel';
import { BulkBar, TagTable } from './metadata_table';
import { WriteTagsCard } from './metadata_write';
import './metadata.css';

const SUMMARY =
  'Title, writers and publishers with splits, ISRC, ISWC, PRO, catalogue number, description, BPM, key, genres, moods, instrumentation, vocals, tempo feel, keywords, version type and explicit, in WAV (bext, iXML, ID3), AIFF, MP3, FLAC, Ogg and M4A. Written into tagged copies by default; your originals change only if you ask, with a backup of each.';

// The song whose details can be reviewed: a folder another screen asked about, else the open scanned folder with
// what its scan heard.
function useSong(snapshot: Snapshot, scanned: string | null): Song | null {
  const model = useModel();
  const { page, frame } = snapshot;
  const review = frame.reviewFolder;
  return useMemo(() => {
    if (review && review !== scanned) return { root: review, name: lastPart(review), suggestions: [{ field: 'title', value: lastPart(review), confidence: 'low', reason: "The folder's name." }], file: null };
    if (!scanned) return null;
    const files = filesOf(page);
    const audio = files.filter((asset) => asset.kind === 'audio' && asset.label.group !== 'reference');
    const styled = heardFile(files);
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
    return { root: scanned, name: lastPart(scanned), suggestions, file: styled?.absPath ?? null };
  }, [review, scanned, page.assets, page.review]);
}

export function MetadataScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const bridge = model.bridge;
  const { page, frame } = snapshot;
  const source = page.source;
  const scanned = source?.fromZip ? null : scannedRoot(page);
  const first = frame.reviewFolder ?? scanned;
  const song = useSong(snapshot, scanned);

  // The open folder with its edits, the write card and the search are kept in the model for the session.
  const [folder, dispatch] = useKept(model.keep.metaFolder);
  const [card, writeDispatch] = useKept(model.keep.metaCard);
  const [view, viewDispatch] = useKept(model.keep.metaView);
  const search = view.search;
  const setSearch = (text: string) => viewDispatch({ search: text });
  // Another folder asked for while edits are unwritten waits for the user's answer: a folder to open, or the picker.
  const [pendingOpen, setPendingOpen] = useState<{ root: string | null } | null>(null);
  const [details, setDetails] = useState(() => model.readStored(readTrackDetails));
  // The program's own sheet layout, every field in it; without it there is no export.
  const [vornLayout, setVornLayout] = useState<Column[] | null>(null);
  // Counts the openings, so that the details half starts afresh each time a folder is read.
  const [openings, setOpenings] = useState(0);
  // A finished learning run starts the details half afresh too: what it suggests may have changed.
  const [learnt, setLearnt] = useState(0);

  const fail = (failure: unknown) => {
    dispatch({ type: 'error', error: errorText(failure) });
    model.rememberError(errorText(failure));
  };

  // Opening a folder resets everything but its stored edits; a write into the originals keeps its card showing.
  const open = async (root: string, keepCard = false) => {
    dispatch({ type: 'opening', root });
    if (!keepCard) writeDispatch({ type: 'back' });
    setOpenings((count) => count + 1);
    try {
      const files = await bridge.metaReadFolder(root);
      const canUndo = await bridge.metaCanUndo(root).catch(() => false);
      dispatch({ type: 'read', root, files, edits: restoredEdits(model.readStored((store) => readDrafts(store, root)), files), canUndo });
    } catch (failure) {
      dispatch({ type: 'readFailed', root, error: errorText(failure) });
    }
  };

  // The scanned folder, or the one another screen asked about, opens when it is new to the screen; over unwritten
  // edits of another folder it is asked first.
  // While tags are being written the folder stays: the write's end reads it again and keeps its card showing. The
  // folder asked for then opens when the screen is next come to.
  const writing = card.kind === 'running';
  useEffect(() => {
    if (!first || first === view.followed || writing) return;
    viewDispatch({ followed: first });
    if (first === folder.root) return;
    if (unsavedTagsText(folder) !== null) setPendingOpen({ root: first });
    else void open(first);
  }, [first]);

  useEffect(() => {
    let live = true;
    bridge.metaVornMapping().then(
      (mapping) => live && setVornLayout(mapping.columns),
      () => live && setVornLayout(null),
    );
    return () => {
      live = false;
    };
  }, [bridge]);


  // The edits are kept for the folder from the moment its files were read. Only this screen reads them, so the
  // write needs no redraw of the page.
  useEffect(() => {
    if (folder.root && !folder.reading && folder.files.length > 0) {
      const root = folder.root;
      model.readStored((store) => writeDrafts(store, root, folder.edits));
    }
  }, [folder.edits]);

  // Several updates may come in one event (accepting every sure suggestion): each builds on the one before.
  const latest = useRef(details);
  const updateRecord = (key: string, change: (record: TrackRecord) => TrackRecord) => {
    const next = { ...latest.current, [key]: change(latest.current[key] ?? emptyRecord()) };
    latest.current = next;
    setDetails(next);
    model.writeStored((store) => writeTrackDetails(store, next));
  };

  const chooseFolder = async () => {
    setPendingOpen(null);
    try {
      const root = await bridge.pickFolder();
      if (root) await open(root);
    } catch (failure) {
      fail(failure);
    }
  };

  const askOrChoose = () => {
    if (unsavedTagsText(folder) !== null) setPendingOpen({ root: null });
    else void chooseFolder();
  };
  const unsaved = unsavedTagsText(folder);

  const shown = useMemo(() => searchFiles(folder.files, folder.edits, search), [folder.files, folder.edits, search]);
  const changed = Object.keys(folder.edits).length > 0;
  const counts = useMemo(() => countsText(folder.files, folder.edits), [folder.files, folder.edits]);
  // A folder read: said once, and the search box takes the focus the closed folder dialog left on the page, so the
  // keyboard goes on from the table's tools.
  const searchBox = useRef<HTMLInputElement>(null);
  const wasReading = useRef(false);
  useEffect(() => {
    if (folder.reading) {
      wasReading.current = true;
      return;
    }
    if (!wasReading.current || !folder.root || folder.error) return;
    wasReading.current = false;
    // A read that follows a write in place says nothing over the write's result.
    announce(`Read the tags of ${countText(folder.files.length, 'file')} in ${lastPart(folder.root)}.`, { aside: true });
    if (focusLost()) searchBox.current?.focus();
  }, [folder.reading, folder.root, folder.error]);

  return (
    <section class="screen metadata" data-screen-body="metadata">
      <header class="screen-head">
        <div>
          <p class="eyebrow">Metadata</p>
          <h1>Tag a delivery</h1>
          <p class="quiet">{SUMMARY}</p>
        </div>
      </header>
      {folder.error ? (
        <p class="error-text" role="alert">
          {folder.error}
        </p>
      ) : null}
      {!folder.root ? (
        <div class="meta-empty" data-guide="metadata-empty">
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
            <button type="button" onClick={askOrChoose} disabled={writing} title={writing ? 'Another folder can be opened once the tags are written.' : undefined}>
              Choose a folder
            </button>
            <span class="meta-counts">{counts}</span>
            {changed ? (
              <button type="button" class="link" onClick={() => dispatch({ type: 'discard' })}>
                Discard changes
              </button>
            ) : null}
            <input ref={searchBox} type="search" class="meta-search" placeholder="Search files and tags" aria-label="Search files and tags" value={search} onInput={(event) => setSearch(event.currentTarget.value)} />
          </div>
          {pendingOpen && unsaved ? (
            <ConfirmBox
              question={`Your ${unsaved} in ${lastPart(folder.root)} aren't written yet. ${pendingOpen.root ? `Open ${lastPart(pendingOpen.root)}` : 'Open another folder'} and leave them?`}
              action={pendingOpen.root ? `Open ${lastPart(pendingOpen.root)}` : 'Choose another folder'}
              onConfirm={() => {
                const root = pendingOpen.root;
                setPendingOpen(null);
                if (root) void open(root);
                else void chooseFolder();
              }}
              onCancel={() => setPendingOpen(null)}
            />
          ) : null}
          <SheetTools
            key={`${folder.root}|${openings}`}
            bridge={bridge}
            root={folder.root}
            files={folder.files}
            edits={folder.edits}
            dispatch={dispatch}
            vornLayout={vornLayout}
            onError={fail}
          />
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
            onOriginalsWritten={(written) => {
              const root = folder.root as string;
              // Only the files written drop their edits: those the run stopped before, failed or left out keep theirs.
              model.readStored((store) => writeDrafts(store, root, unwrittenEdits(readDrafts(store, root), written)));
              void open(root, true);
            }}
            onOriginalsRestored={(text) => {
              void open(folder.root as string).then(() => writeDispatch({ type: 'note', note: text }));
            }}
          />
          <LearnCard bridge={bridge} root={folder.root} onLearnt={() => setLearnt((count) => count + 1)} />
        </>
      )}
      <DetailsSection
        key={`${folder.root}|${openings}|${learnt}`}
        bridge={bridge}
        root={folder.root}
        files={folder.files}
        shown={shown}
        edits={folder.edits}
        focused={folder.focused}
        dispatch={dispatch}
        song={song}
        details={details}
        updateRecord={updateRecord}
        onError={fail}
      />
    </section>
  );
}
