// The strip shown where something is made from a track (Send stems and the other makers): whether the track's
// details are confirmed, and if not, a way to review them first or to make it without tags.

import { useState } from 'preact/hooks';
import { useModel } from './hooks';
import { confirmedTags, readTrackDetails, stripText } from '../features/metadata/track_details';

// Tracks the user chose to make without tags; they stay hidden until the page reloads.
const madeWithoutTags = new Set<string>();

// The confirmed details of a track as the makers carry them, or null.
export function useConfirmedTags(track: string | null): Record<string, string> | null {
  const model = useModel();
  if (!track) return null;
  return confirmedTags(model.readStored(readTrackDetails)[track]);
}

export function TrackDetailsStrip({ track, word }: { track: string | null; word: string }) {
  const model = useModel();
  const [, redraw] = useState(0);
  if (!track || madeWithoutTags.has(track)) return null;
  const record = model.readStored(readTrackDetails)[track];
  const confirmed = confirmedTags(record) !== null;
  return (
    <div class={`details-strip${confirmed ? ' confirmed' : ''}`} role="note" aria-label="Track details">
      <span>{stripText(confirmed, word)}</span>
      {confirmed ? null : (
        <span class="button-row">
          <button type="button" onClick={() => model.reviewTrackDetails(track)}>
            Review track details first
          </button>
          <button
            type="button"
            class="link"
            onClick={() => {
              madeWithoutTags.add(track);
              redraw((n) => n + 1);
            }}
          >
            Make without tags
          </button>
        </span>
      )}
    </div>
  );
}
