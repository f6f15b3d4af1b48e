// The lists of facts in the details panel: the file's, the music's and the mixer's.

import { confidenceWord, keyName, styleLabelText } from './format';
import type { Asset, MixFileView } from '../records/types';

export function Facts({ rows }: { rows: readonly (readonly [string, string] | null)[] }) {
  return (
    <dl class="details-facts">
      {rows.map((row) =>
        row ? (
          <div key={row[0]}>
            <dt>{row[0]}</dt>
            <dd>{row[1]}</dd>
          </div>
        ) : null,
      )}
    </dl>
  );
}

function Tagged({ text, from }: { text: string; from: 'name' | 'heard' }) {
  return (
    <>
      {text}{' '}
      <span class="tag" title={from === 'name' ? 'Written in the file name' : 'Vorn’s estimate from the sound'}>
        {from}
      </span>
    </>
  );
}

export function Music({ asset }: { asset: Asset }) {
  const style = asset.features?.style;
  const heardTempo = (asset.features as { tempoBpm?: unknown } | null)?.tempoBpm;
  const rows: { term: string; value: preact.ComponentChildren }[] = [];
  if (asset.tempoBpm !== null) rows.push({ term: 'Tempo', value: <Tagged text={`${asset.tempoBpm} BPM`} from="name" /> });
  else if (typeof heardTempo === 'number') rows.push({ term: 'Tempo', value: <Tagged text={`${Math.round(heardTempo * 10) / 10} BPM`} from="heard" /> });
  if (asset.key) rows.push({ term: 'Key', value: <Tagged text={keyName(asset.key)} from="name" /> });
  for (const [term, list] of [['Genre', style?.genres ?? []], ['Mood', style?.moods ?? []]] as const) {
    if (list.length > 0) {
      const text = list.map((guess) => `${styleLabelText(guess.label)} (${confidenceWord(guess.confidence)})`).join(', ');
      rows.push({ term, value: <Tagged text={text} from="heard" /> });
    }
  }
  if (rows.length === 0) return null;
  return (
    <section class="details-section">
      <h3>Music</h3>
      <dl class="details-facts">
        {rows.map((row) => (
          <div key={row.term}>
            <dt>{row.term}</dt>
            <dd>{row.value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

// The mixer lines a DAWproject carried for this file; the record says more than the page needs to know.
export function MixLines({ track }: { track: MixFileView }) {
  const lines = track.lines;
  if (lines.length === 0) return <p class="quiet">Default channel: unity, centred.</p>;
  return (
    <ul>
      {lines.map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}
