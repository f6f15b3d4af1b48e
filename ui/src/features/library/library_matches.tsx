// The matches of one library sound across projects: files of the same kind close in tone, or parts that fit its
// tempo and key, each to hear with it.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { LibraryEntry } from '../../common/favourites';
import { GOES_INTRO, GOES_NONE, GOES_NO_KEY, LIKE_INTRO, LIKE_NONE, entryGoesWith, entryLike } from './library';
import type { EntryPlayer } from './library_play';

export function LibraryMatches({ entry, entries, player, onClose }: { entry: LibraryEntry; entries: readonly LibraryEntry[]; player: EntryPlayer; onClose: () => void }) {
  const [which, setWhich] = useState<'like' | 'goes'>(entry.look ? 'like' : 'goes');
  const like = which === 'like' ? entryLike(entry, entries) : [];
  const goes = which === 'goes' ? entryGoesWith(entry, entries) : [];
  const name = (e: LibraryEntry) => e.trackName ?? e.fileName;
  const pairId = (other: LibraryEntry) => `pair:${entry.id}|${other.id}`;
  // The panel opens above the whole list, maybe hundreds of rows from the button that asked: its heading takes the
  // focus (a screen reader reads it as it does), so the keyboard goes on from the matches.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    heading.current?.focus();
  }, [entry.id, entry.absPath]);
  const intro = which === 'like' ? (like.length > 0 ? LIKE_INTRO : LIKE_NONE) : goes.length > 0 ? `${GOES_INTRO}${entry.key ? '' : GOES_NO_KEY}` : GOES_NONE;
  return (
    <section class="library-matches" aria-label={`Matches for ${name(entry)}`}>
      <div class="button-row">
        <h2 ref={heading} tabIndex={-1}>
          {`Matches for ${name(entry)}`}
        </h2>
        <button type="button" aria-pressed={which === 'like'} disabled={!entry.look} onClick={() => setWhich('like')}>
          Sounds like this
        </button>
        <button type="button" aria-pressed={which === 'goes'} disabled={entry.tempoBpm === null} onClick={() => setWhich('goes')}>
          Goes with this
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      <p class="quiet">{intro}</p>
      <ul>
        {like.map((m) => (
          <li key={m.item.id + m.item.absPath}>
            <button type="button" class="link" onClick={() => player.togglePair(entry, m.item)}>
              {player.playingId === pairId(m.item) ? 'Stop' : 'Play together'}
            </button>
            <span class="sample-match-name">{name(m.item)}</span>
            <span class="quiet">{m.text}</span>
          </li>
        ))}
        {goes.map((m) => (
          <li key={m.entry.id + m.entry.absPath}>
            <button type="button" class="link" onClick={() => player.togglePair(entry, m.entry)}>
              {player.playingId === pairId(m.entry) ? 'Stop' : 'Play together'}
            </button>
            <span class="sample-match-name">{name(m.entry)}</span>
            <span class="quiet">{[m.tempo, m.key, m.adds ? `Adds ${m.adds}` : null, 'Likely: check by ear'].filter(Boolean).join(' · ')}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
