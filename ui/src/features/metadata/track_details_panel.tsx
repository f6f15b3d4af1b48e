// The Track details panel of the Metadata screen: one track's facts (the song's stems folder, or one file), the
// suggestions Vorn made for them and the confirmation that the makers carry into what they write.

import { useState } from 'preact/hooks';
import { fieldDef, listValues, type FieldId, type TagSet } from './metadata';
import {
  CONFIDENCE_WORDS,
  STATUS_WORDS,
  TEMPO_FEEL_CHOICES,
  VOCALS_CHOICES,
  addListValue,
  moveListValue,
  offeredSuggestions,
  removeListValue,
  sureNotAddedText,
  type DetailsStatus,
  type TagSuggestion,
} from './track_details';

// `noun` with its article, as the buttons and the box name one.
const LIST_NAMES: Partial<Record<FieldId, { title: string; noun: string }>> = {
  genre: { title: 'Genres', noun: 'a genre' },
  mood: { title: 'Moods', noun: 'a mood' },
  instrumentation: { title: 'Instrumentation', noun: 'an instrument' },
  keywords: { title: 'Keywords', noun: 'a keyword' },
};

const MORE_FIELDS: readonly FieldId[] = ['artist', 'album', 'composers', 'publishers', 'isrc', 'iswc', 'pro', 'catalogueNumber', 'description', 'explicit'];

export interface DetailsPanelProps {
  name: string;
  values: TagSet;
  status: DetailsStatus;
  suggestions: readonly TagSuggestion[];
  // A value set by the user, or taken from a suggestion (`fromVorn`).
  onChange: (field: FieldId, value: string, taken: { value: string; on: boolean } | null) => void;
  onConfirm: () => void;
  onPutBack: (() => void) | null;
  listen: { busy: boolean; heard: boolean; error: string | null; onListen: () => void } | null;
  confirmedNow: boolean;
}

function ChipList({ id, value, suggestions, onChange }: { id: FieldId; value: string; suggestions: readonly TagSuggestion[]; onChange: DetailsPanelProps['onChange'] }) {
  const names = LIST_NAMES[id] ?? { title: fieldDef(id).label, noun: 'a value' };
  const values = listValues(value);
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [full, setFull] = useState<string | null>(null);
  const offered = offeredSuggestions(suggestions, id, value);
  const add = (added: string, fromVorn: boolean) => {
    const change = addListValue(id, value, added);
    if (change.kind === 'full') {
      setFull(change.message);
      return;
    }
    setFull(null);
    onChange(id, change.value, fromVorn ? { value: added, on: true } : null);
  };
  const main = (id === 'genre' || id === 'mood') && values.length > 1;
  return (
    <div class="details-list" role="group" aria-label={names.title}>
      <span class="details-label">{names.title}</span>
      <span class="chips">
        {values.map((entry, index) => (
          <span class="chip details-chip" key={`${entry}-${index}`}>
            {entry}
            {main && index === 0 ? <span class="pill">Main</span> : null}
            <button type="button" class="chip-button" aria-label={`Move ${entry} earlier`} disabled={index === 0} onClick={() => onChange(id, moveListValue(value, index, -1), null)}>
              ‹
            </button>
            <button type="button" class="chip-button" aria-label={`Move ${entry} later`} disabled={index === values.length - 1} onClick={() => onChange(id, moveListValue(value, index, 1), null)}>
              ›
            </button>
            <button type="button" class="chip-button" aria-label={`Remove ${entry}`} onClick={() => onChange(id, removeListValue(value, index), { value: entry, on: false })}>
              ×
            </button>
          </span>
        ))}
        <button type="button" class="chip-button add" aria-expanded={open} aria-label={`Add ${names.noun}`} onClick={() => setOpen((now) => !now)}>
          +
        </button>
      </span>
      {open ? (
        <div class="details-offer">
          {offered.length > 0 ? (
            offered.map((entry) => (
              <button type="button" key={entry.value} title={entry.reason} onClick={() => add(entry.value, true)}>
                {entry.value} <span class={`pill confidence-${entry.confidence}`}>{CONFIDENCE_WORDS[entry.confidence]}</span>
              </button>
            ))
          ) : (
            <span class="quiet">{suggestions.some((entry) => entry.field === id) ? 'Every suggestion is in.' : 'No suggestions: type your own.'}</span>
          )}
          <form
            class="details-add"
            onSubmit={(event) => {
              event.preventDefault();
              if (typed.trim() === '') return;
              add(typed, false);
              setTyped('');
            }}
          >
            <input type="text" placeholder={`Type ${names.noun}…`} value={typed} onInput={(event) => setTyped(event.currentTarget.value)} />
            <button type="submit">Add</button>
          </form>
        </div>
      ) : null}
      {full ? (
        <span class="error-text" role="alert">
          {full}
        </span>
      ) : null}
    </div>
  );
}

function Choices({ id, title, choices, value, onChange }: { id: FieldId; title: string; choices: readonly string[]; value: string; onChange: DetailsPanelProps['onChange'] }) {
  const outside = value.trim() !== '' && !choices.some((choice) => choice.toLowerCase() === value.trim().toLowerCase());
  return (
    <div class="details-list" role="radiogroup" aria-label={title}>
      <span class="details-label">{title}</span>
      {choices.map((choice) => (
        <label key={choice} class="details-choice">
          <input type="radio" name={`details-${id}`} checked={choice.toLowerCase() === value.trim().toLowerCase()} onChange={() => onChange(id, choice, null)} /> {choice}
        </label>
      ))}
      {outside ? <span class="quiet">{`Now “${value}”: choose one of these instead.`}</span> : null}
    </div>
  );
}

function TextField({ id, title, placeholder, value, suggestions, onChange }: { id: FieldId; title: string; placeholder: string | undefined; value: string; suggestions: readonly TagSuggestion[]; onChange: DetailsPanelProps['onChange'] }) {
  const offered = offeredSuggestions(suggestions, id, value);
  return (
    <label class="details-field">
      <span class="details-label">{title}</span>
      <input type="text" placeholder={placeholder ?? fieldDef(id).placeholder} value={value} onInput={(event) => onChange(id, event.currentTarget.value, null)} />
      {offered.map((entry) => (
        <button type="button" key={entry.value} title={entry.reason} onClick={() => onChange(id, entry.value, { value: entry.value, on: true })}>
          {`Use ${entry.value}`} <span class={`pill confidence-${entry.confidence}`}>{CONFIDENCE_WORDS[entry.confidence]}</span>
        </button>
      ))}
    </label>
  );
}

export function TrackDetailsPanel(props: DetailsPanelProps) {
  const { values, suggestions, onChange, status } = props;
  const value = (id: FieldId) => values[id] ?? '';
  const list = (id: FieldId) => <ChipList id={id} value={value(id)} suggestions={suggestions} onChange={onChange} />;
  const text = (id: FieldId, title = fieldDef(id).label, placeholder?: string) => (
    <TextField id={id} title={title} placeholder={placeholder} value={value(id)} suggestions={suggestions} onChange={onChange} />
  );
  return (
    <section class="track-details" aria-label={`Track details: ${props.name}`}>
      <h3>{`Track details: ${props.name}`}</h3>
      <p class="quiet">Send stems, Cutdowns and Make it pass tag everything they make from this track with these details.</p>
      <p class={`details-status ${status}`}>{STATUS_WORDS[status]}</p>
      {props.listen ? (
        <div class="button-row">
          <button type="button" disabled={props.listen.busy} onClick={props.listen.onListen}>
            {props.listen.busy ? 'Listening…' : props.listen.heard ? 'Listen again' : 'Listen and suggest'}
          </button>
          <span class="quiet">Vorn listens on this computer and suggests genre, mood, instruments, vocals, tempo and key.</span>
          {props.listen.error ? (
            <span class="error-text" role="alert">
              {props.listen.error}
            </span>
          ) : null}
        </div>
      ) : null}
      <div class="details-grid">
        {text('title')}
        {list('genre')}
        {list('mood')}
        {list('instrumentation')}
        <Choices id="vocals" title="Vocals" choices={VOCALS_CHOICES} value={value('vocals')} onChange={onChange} />
        <Choices id="tempoFeel" title="Tempo feel" choices={TEMPO_FEEL_CHOICES} value={value('tempoFeel')} onChange={onChange} />
        {text('bpm', 'BPM', '120')}
        {text('key', 'Key', 'A minor')}
        {list('keywords')}
      </div>
      <details class="details-more">
        <summary>Writers, publishers, codes and the rest</summary>
        <div class="details-grid">{MORE_FIELDS.map((id) => <div key={id}>{text(id)}</div>)}</div>
      </details>
      <div class="button-row">
        <button type="button" class="primary" disabled={status === 'confirmed'} onClick={props.onConfirm}>
          {status === 'changed' ? 'Confirm the changes' : 'Confirm these details'}
        </button>
        {props.onPutBack && status === 'changed' ? (
          <button type="button" onClick={props.onPutBack}>
            Put back what I confirmed
          </button>
        ) : null}
        <span class="quiet">
          {sureNotAddedText(suggestions, values)}
          Tempo feel: Slow below 90 BPM, Medium 90 to 119, Fast 120 and up.
        </span>
        {props.confirmedNow ? <span class="good">Confirmed.</span> : null}
      </div>
    </section>
  );
}
