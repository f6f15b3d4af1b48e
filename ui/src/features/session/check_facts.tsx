// The session's facts on Check: each with where it came from, confirmed or set by hand with its editor, and the
// genre and mood Vorn heard.

import { useEffect, useRef, useState } from 'preact/hooks';
import { styleLabelText } from '../../common/format';
import type { Asset, MusicalKey } from '../../records/types';
import { TONICS, factNote, factValue, parseTempo, type Estimate } from './check';

const PILLS = { high: 'Sure', medium: 'Likely', low: 'Unsure' } as const;

export function Fact<T>({
  term,
  confirmed,
  estimate,
  text,
  editor,
  onConfirm,
  onClear,
}: {
  term: string;
  confirmed: T | null;
  estimate: Estimate<T> | null;
  text: (value: T) => string;
  editor: (close: () => void) => preact.ComponentChildren;
  onConfirm: (value: T) => void;
  onClear: () => void;
}) {
  const [editing, setEditing] = useState(false);
  const box = useRef<HTMLElement>(null);
  const opened = useRef(false);
  // The editor takes the place of the button that opened it: the focus goes into it, and back to that button
  // once it closes, so the keyboard keeps its place.
  useEffect(() => {
    if (editing) box.current?.querySelector<HTMLElement>('input, select')?.focus();
    else if (opened.current) box.current?.querySelector<HTMLElement>('[data-edit]')?.focus();
    opened.current = editing;
  }, [editing]);
  return (
    <div class="fact" data-fact={term}>
      <dt>{term}</dt>
      <dd ref={box}>
        {editing ? (
          editor(() => setEditing(false))
        ) : (
          <>
            <span class="fact-value">{factValue(confirmed, estimate, text)}</span>
            <span class="quiet">{factNote(confirmed, estimate)}</span>
            {estimate && confirmed === null ? (
              <button type="button" onClick={() => onConfirm(estimate.value)} data-guide="session-confirm">
                Confirm
              </button>
            ) : null}
            <button type="button" data-edit onClick={() => setEditing(true)}>
              {confirmed !== null || estimate ? 'Change' : 'Set it'}
            </button>
            {confirmed !== null ? (
              <button type="button" onClick={onClear}>
                Use Vorn’s estimate
              </button>
            ) : null}
          </>
        )}
      </dd>
    </div>
  );
}

export function TempoEditor({ start, onSet, onClose }: { start: string; onSet: (bpm: number) => void; onClose: () => void }) {
  const [text, setText] = useState(start);
  const bpm = parseTempo(text);
  return (
    <form
      class="fact-editor"
      onSubmit={(event) => {
        event.preventDefault();
        if (bpm !== null) {
          onSet(bpm);
          onClose();
        }
      }}
    >
      <input type="text" inputMode="decimal" aria-label="Tempo in BPM" value={text} onInput={(event) => setText(event.currentTarget.value)} />
      <button type="submit" class="primary" disabled={bpm === null}>
        Set
      </button>
      <button type="button" onClick={onClose}>
        Cancel
      </button>
    </form>
  );
}

export function KeyEditor({ start, onSet, onClose }: { start: MusicalKey; onSet: (key: MusicalKey) => void; onClose: () => void }) {
  const [key, setKey] = useState(start);
  return (
    <div class="fact-editor">
      <select aria-label="Key" value={key.tonic} onChange={(event) => setKey({ ...key, tonic: event.currentTarget.value })}>
        {TONICS.map((tonic) => (
          <option key={tonic} value={tonic}>
            {tonic}
          </option>
        ))}
      </select>
      <select aria-label="Mode" value={key.mode} onChange={(event) => setKey({ ...key, mode: event.currentTarget.value === 'minor' ? 'minor' : 'major' })}>
        <option value="major">major</option>
        <option value="minor">minor</option>
      </select>
      <button
        type="button"
        class="primary"
        onClick={() => {
          onSet(key);
          onClose();
        }}
      >
        Set
      </button>
      <button type="button" onClick={onClose}>
        Cancel
      </button>
    </div>
  );
}

export function StyleFact({ term, heard, onReview }: { term: 'Genre' | 'Mood'; heard: Asset | null; onReview: (() => void) | null }) {
  const guesses = (term === 'Genre' ? heard?.features?.style?.genres : heard?.features?.style?.moods) ?? [];
  const word = term.toLowerCase();
  const fromMix = heard?.label.group === 'reference';
  return (
    <div class="fact" data-fact={term}>
      <dt>{term}</dt>
      <dd>
        {heard && guesses.length > 0 ? (
          <span class="fact-value" aria-label={`${term}: what Vorn heard`}>
            {guesses.slice(0, 3).map((guess) => (
              <span class="style-guess" key={guess.label}>
                {styleLabelText(guess.label)} <span class="pill">{PILLS[guess.confidence]}</span>
              </span>
            ))}
          </span>
        ) : (
          <span class="fact-value">Not heard</span>
        )}
        {heard ? (
          <span class="quiet">
            {fromMix
              ? `Vorn suggests a ${word} for a file named as a mix or master; you can type your own in Track details. `
              : `What Vorn heard in ${heard.fileName}: not used until you confirm it in Track details. `}
          </span>
        ) : null}
        {onReview ? (
          <button type="button" class="link" onClick={onReview}>
            Review in Track details
          </button>
        ) : null}
      </dd>
    </div>
  );
}
