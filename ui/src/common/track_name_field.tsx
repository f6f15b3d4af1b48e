// The track's name in the details panel, saved when the field is left or Enter pressed, put back by Escape.

import { useEffect, useState } from 'preact/hooks';
import { composing } from './key_repeat';
import { tidyTrackName, MAX_TRACK_NAME } from '../features/session/clean';
import type { Asset } from '../records/types';

export function TrackName({ asset, name, onSave }: { asset: Asset; name: string; onSave: (name: string) => void }) {
  const [text, setText] = useState(name);
  useEffect(() => setText(name), [name, asset.id]);
  const save = () => {
    const tidy = tidyTrackName(text);
    if (tidy !== '' && tidy !== name) onSave(tidy);
    else setText(name);
  };
  return (
    <input
      class="details-name"
      type="text"
      aria-label="Track name"
      maxLength={MAX_TRACK_NAME}
      value={text}
      onInput={(event) => setText(event.currentTarget.value)}
      onBlur={save}
      onKeyDown={(event) => {
        if (composing(event)) return;
        if (event.key === 'Enter') {
          event.preventDefault();
          save();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          setText(name);
        }
      }}
    />
  );
}
