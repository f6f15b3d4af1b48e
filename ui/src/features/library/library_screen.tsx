// The Library screen: every sound of every scanned project, searched by name, part, tempo or key; the favourites
// with the fresher index entry merged in; each sound played, starred, dragged out, shown in the file manager, its
// project opened, and its matches across projects.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { announce, focusLost, giveFocusBack } from '../../common/announce';
import { errorText } from '../../bridge/bridge';
import { DragHandle } from '../../common/drag_handle';
import { isFavourite, starTexts, type LibraryEntry } from '../../common/favourites';
import { countText, lastPart } from '../../common/format';
import { groupOf } from '../../common/groups';
import { useModel } from '../../common/hooks';
import { revealText } from '../../common/run_pieces';
import type { Snapshot } from '../../app/model';
import { lengthText, tempoText } from '../samples/sample_words';
import { draggedPaths, freshFavourites, searchLibrary } from './library';
import { LibraryMatches } from './library_matches';
import { useEntryPlayer } from './library_play';
import '../samples/samples.css';
import './library.css';

const EXAMPLES = ['kick', '120 bpm', 'F#m', 'vox', 'bass 118-124 bpm'];

type Load = { state: 'loading' } | { state: 'loaded'; entries: LibraryEntry[] } | { state: 'failed'; message: string };

function summaryOf(load: Load): string {
  if (load.state === 'loading') return 'Reading your projects…';
  if (load.state === 'failed') return load.message;
  const projects = new Set(load.entries.map((e) => e.root)).size;
  return `${countText(load.entries.length, 'file')} across ${countText(projects, 'project')}, searchable by what they sound like.`;
}

// `onUnstarring` hears a star taken off, before the change: on the Favourites tab its row goes with it.
function EntryRow({ entry, snapshot, onMatches, onUnstarring }: { entry: LibraryEntry; snapshot: Snapshot; onMatches: () => void; onUnstarring: (row: HTMLElement | null) => void }) {
  const model = useModel();
  const player = useEntryPlayer();
  const on = isFavourite(snapshot.frame.favourites, entry);
  const name = entry.trackName ?? entry.fileName;
  const star = starTexts(on, name);
  const group = groupOf(entry.group);
  const groupText = `${group.name}${entry.instrument ? ` · ${entry.instrument}` : ''}`;
  return (
    <li class="library-row">
      <button type="button" class="sample-play" disabled={!entry.exists} aria-label={`${player.playingId === entry.id ? 'Stop' : 'Play'} ${name}`} onClick={() => player.toggle(entry)}>
        {player.playingId === entry.id ? '■' : '▶'}
      </button>
      <span class="library-name">
        <span class="library-title" title={name}>
          {name}
        </span>
        <span class="library-path" title={entry.absPath}>{`${lastPart(entry.root)} / ${entry.relPath}${entry.exists ? '' : ' · moved or deleted'}`}</span>
      </span>
      <span class="library-group" title={groupText}>
        <span class="chip-dot" style={{ background: group.colour }} />
        {groupText}
      </span>
      <span class="sample-num library-key">{entry.key ?? '–'}</span>
      <span class="sample-num library-tempo">{entry.tempoBpm !== null ? `${tempoText(Math.round(entry.tempoBpm))} bpm` : '–'}</span>
      <span class="sample-num library-length">{lengthText(entry.durationSecs)}</span>
      <span class="library-actions">
        <button type="button" class={`favourite-star${on ? ' on' : ''}`} aria-label={star.label} aria-pressed={on} title={star.hint} onClick={(event) => {
            if (on) onUnstarring((event.currentTarget as HTMLElement).closest('li'));
            void model.setFavourite(entry, !on);
          }}
        >
          {on ? '★' : '☆'}
        </button>
        {model.bridge.canDragOut && entry.exists ? (
          <DragHandle paths={[entry.absPath]} label={`Drag ${name} into your DAW`}>
            ⠿
          </DragHandle>
        ) : null}
        <button type="button" class="link" aria-label={`Matches of ${name}`} onClick={onMatches}>
          Matches
        </button>
        <button type="button" class="link" aria-label={`${revealText()}: ${name}`} disabled={!entry.exists} onClick={() => void model.bridge.reveal(entry.absPath).catch((failure: unknown) => model.showError(errorText(failure)))}>
          {revealText().replace('Show in ', '')}
        </button>
        <button type="button" class="link" aria-label={`Open project of ${name}`} onClick={() => void model.openSource(entry.root)}>
          Open project
        </button>
      </span>
    </li>
  );
}

export function LibraryScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [tab, setTab] = useState<'all' | 'favourites'>('all');
  const [query, setQuery] = useState('');
  const [matching, setMatching] = useState<LibraryEntry | null>(null);
  const player = useEntryPlayer();
  const list = useRef<HTMLUListElement>(null);
  // The Matches button that opened the panel, which its Close gives the focus back to.
  const matchesFrom = useRef<HTMLElement | null>(null);
  // The place in the list of a favourite just unstarred on the Favourites tab, and its name: the row goes with its
  // focused star, so the star of the row that takes its place (or the last one, or the tab) takes the focus.
  // It counts the favourites before, so a star whose removal failed to be stored says nothing when a search later
  // hides its row.
  const unstarred = useRef<{ index: number; name: string; key: string; before: number } | null>(null);

  useEffect(() => {
    let live = true;
    model.bridge
      .libraryIndex()
      .then((entries) => live && setLoad({ state: 'loaded', entries }))
      .catch((failure: unknown) => live && setLoad({ state: 'failed', message: errorText(failure) }));
    return () => {
      live = false;
    };
  }, [model]);

  const entries = load.state === 'loaded' ? load.entries : [];
  const favourites = useMemo(() => freshFavourites(snapshot.frame.favourites, entries), [snapshot.frame.favourites, entries]);
  const found = useMemo(() => searchLibrary(tab === 'all' ? entries : favourites, query), [tab, entries, favourites, query]);
  const dragged = useMemo(() => draggedPaths(found.shown), [found]);
  // A removal that didn't happen on the tab it was asked on is forgotten with the tab.
  useEffect(() => {
    unstarred.current = null;
  }, [tab]);
  useEffect(() => {
    const left = unstarred.current;
    if (!left || snapshot.frame.favourites.length >= left.before || found.shown.some((entry) => entry.id + entry.absPath === left.key)) return;
    unstarred.current = null;
    announce(`Removed ${left.name} from favourites.`);
    if (!focusLost()) return;
    const rows = list.current?.querySelectorAll<HTMLElement>('.favourite-star') ?? [];
    const next = rows[Math.min(left.index, rows.length - 1)] ?? document.querySelector<HTMLElement>('.library-tabs [aria-selected="true"]');
    next?.focus();
  }, [found]);
  const empty =
    tab === 'favourites' && favourites.length === 0
      ? 'Star any sound (☆ on a track, or in its details) to keep it here for your next production.'
      : tab === 'all' && load.state === 'loaded' && entries.length === 0
        ? "Folders you open in Vorn appear here once they've been scanned."
        : found.shown.length === 0 && load.state === 'loaded'
          ? 'Nothing matches that.'
          : null;

  return (
    <section class="screen library" data-screen-body="library" data-guide="library">
      <header class="screen-head">
        <div>
          <p class="eyebrow">Library</p>
          <h1>Every sound, every project</h1>
          <p class={load.state === 'failed' ? 'error-text' : undefined} role={load.state === 'failed' ? 'alert' : undefined}>
            {summaryOf(load)}
          </p>
        </div>
      </header>
      {/* Tabs as a screen reader expects them: one stop of the Tab key, the arrow keys (and Home and End) going
          from one to the other, and the list they show as their panel. */}
      <div
        class="button-row library-tabs"
        role="tablist"
        aria-label="Sounds"
        onKeyDown={(event) => {
          const to = ({ ArrowLeft: 'all', Home: 'all', ArrowRight: 'favourites', End: 'favourites' } as const)[event.key as 'ArrowLeft' | 'Home' | 'ArrowRight' | 'End'];
          if (!to) return;
          event.preventDefault();
          setTab(to);
          document.getElementById(`library-tab-${to}`)?.focus();
        }}
      >
        <button type="button" role="tab" id="library-tab-all" aria-controls="library-panel" aria-selected={tab === 'all'} tabIndex={tab === 'all' ? 0 : -1} onClick={() => setTab('all')}>
          All sounds
        </button>
        <button type="button" role="tab" id="library-tab-favourites" aria-controls="library-panel" aria-selected={tab === 'favourites'} tabIndex={tab === 'favourites' ? 0 : -1} onClick={() => setTab('favourites')}>
          {`Favourites ${snapshot.frame.favourites.length}`}
        </button>
      </div>
      <div class="library-search">
        <input type="search" aria-label="Search the library" data-library-search placeholder="Search: kick, 120 bpm, F#m, vox, a folder name…" value={query} onInput={(event) => setQuery(event.currentTarget.value)} />
        <div class="library-examples">
          {EXAMPLES.map((example) => (
            <button key={example} type="button" class="chip" onClick={() => setQuery(example)}>
              {example}
            </button>
          ))}
        </div>
      </div>
      {tab === 'favourites' && dragged.length > 1 && model.bridge.canDragOut ? (
        <DragHandle paths={dragged} label={`Drag all ${dragged.length} to DAW`}>
          {`Drag all ${dragged.length} to DAW`}
        </DragHandle>
      ) : null}
      {matching ? (
        <LibraryMatches
          entry={matching}
          entries={entries}
          player={player}
          onClose={() => {
            setMatching(null);
            giveFocusBack(matchesFrom.current);
          }}
        />
      ) : null}
      {empty ? <p class="quiet">{empty}</p> : null}
      {/* On the page from the start, so that the first search's count is read too. */}
      <p class="visually-hidden" role="status" data-library-found>
        {query.trim() === '' || load.state !== 'loaded'
          ? ''
          : found.more
            ? `More than ${countText(found.shown.length, 'sound')} found; the first ${found.shown.length} are shown.`
            : `${countText(found.shown.length, 'sound')} found.`}
      </p>
      <div id="library-panel" role="tabpanel" aria-labelledby={`library-tab-${tab}`}>
        <ul ref={list} class="library-list" aria-label="Library sounds">
          {found.shown.map((entry) => (
            <EntryRow
              key={entry.id + entry.absPath}
              entry={entry}
              snapshot={snapshot}
              onMatches={() => {
                matchesFrom.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
                setMatching(entry);
              }}
              onUnstarring={(row) => {
                if (tab !== 'favourites' || !row || !list.current) return;
                unstarred.current = { index: [...list.current.children].indexOf(row), name: entry.trackName ?? entry.fileName, key: entry.id + entry.absPath, before: snapshot.frame.favourites.length };
              }}
            />
          ))}
        </ul>
      </div>
      {found.more ? <p class="quiet">Showing the first 300. Add a word to narrow it down.</p> : null}
    </section>
  );
}
