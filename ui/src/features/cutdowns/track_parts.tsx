// The track as the screen shows it above the edits: its facts from the bar map, the stems loaded from the scan,
// and the song map of its sections.

import { ResultHeading } from '../../common/announce';
import { countText } from '../../common/format';
import { useAudioWaveform } from '../../common/audio_waveform';
import { groupOf } from '../../common/groups';
import { WaveformStrip } from '../../common/pieces';
import type { Asset } from '../../records/types';
import { durationWords, foundEditsText, type CutdownMemory } from './cutdowns';
import type { Reading } from './cutdowns_controller';

function meterText(meter: number | null): string | null {
  if (meter === null) return null;
  if (meter === 3) return '3/4';
  if (meter === 4) return '4/4';
  return `${meter} beats a bar`;
}

export function CutdownsHead({ memory, title }: { memory: CutdownMemory | null; title: string }) {
  if (!memory) {
    return (
      <header class="screen-head">
        <h1>{title || 'Cutdowns'}</h1>
      </header>
    );
  }
  const p = memory.preview;
  const bars = Math.max(0, p.bars.length - 1);
  const chips = [
    p.grid && p.tempo !== null ? `${Math.round(p.tempo)} BPM` : 'No steady beat',
    p.grid ? meterText(p.meter) : null,
    p.key,
    `${bars} bars · ${durationWords(p.duration)}`,
    p.ending ? p.ending.charAt(0).toUpperCase() + p.ending.slice(1) : null,
    countText(p.stems.length, 'stem'),
  ].filter((chip): chip is string => chip !== null && chip !== '');
  return (
    <header class="screen-head cut-head">
      <h1>{p.track || title || 'Cutdowns'}</h1>
      <ul class="cut-chips" aria-label="The track">
        {chips.map((chip) => (
          <li key={chip} class="chip">
            {chip}
          </li>
        ))}
      </ul>
      {!p.grid ? <p>No steady beat: cut on 2-second steps, so check every join by ear.</p> : null}
      {p.roles.map(([stem, why]) => (
        <p key={stem} class="quiet">{`${stem} ${why}.`}</p>
      ))}
    </header>
  );
}

export function StemsLoaded({ audio, reading }: { audio: readonly Asset[]; reading: Reading }) {
  const stillReading = reading.state === 'reading';
  if (audio.length === 0) return <p class="cut-stems-count">{stillReading ? 'Looking for stems…' : 'No audio files found'}</p>;
  const lengths = audio.map((a) => a.audio?.durationSecs ?? null);
  const longest = Math.max(0, ...lengths.map((l) => l ?? 0));
  return (
    <details class="cut-stems">
      <summary>
        {`${countText(audio.length, 'stem')} loaded`}
        {longest > 0 ? ` · ${durationWords(longest)} long` : ''}
        {stillReading ? ' · still reading' : ''}
      </summary>
      <ul>
        {audio.map((asset, i) => (
          <StemRow key={asset.id} asset={asset} length={lengths[i] ?? null} />
        ))}
      </ul>
      {!stillReading && lengths.every((l) => l === null) ? <p class="quiet">Lengths weren't readable for these files.</p> : null}
    </details>
  );
}

// A stem's row: its name, its length and its outline (the scan's, else asked of the program once the row shows).
function StemRow({ asset, length }: { asset: Asset; length: number | null }) {
  const { waveform } = useAudioWaveform(asset.absPath, asset.waveform);
  return (
    <li title={asset.relPath}>
      <span class="cut-stem-name">
        <span class="file-name">{asset.fileName}</span> <span class="quiet">{length !== null ? durationWords(length) : ''}</span>
      </span>
      <WaveformStrip waveform={waveform} height={20} colour={groupOf(asset.label.group).colour} label={`Waveform of ${asset.fileName}`} />
    </li>
  );
}

// The edits just found, told as a result: its heading takes the focus the Find button left on the page.
export function FoundEdits({ memory }: { memory: CutdownMemory }) {
  const text = foundEditsText(memory.preview);
  const title = memory.preview.lengths.some((l) => l.refused === null) ? 'Edits found' : 'No edits found';
  return (
    <div class="cut-found">
      <ResultHeading text={title} said={text} />
      <p>{text}</p>
    </div>
  );
}

export function SongMap({ memory }: { memory: CutdownMemory }) {
  const sections = memory.preview.sections;
  return (
    <ol class="cut-map" aria-label="Song map">
      {sections.map((s) => {
        const name = s.hook ? 'Hook' : s.label.length > 1 ? s.label : `Part ${s.label}`;
        return (
          <li key={`${s.start}-${s.end}`} class={s.hook ? 'cut-section cut-hook' : 'cut-section'} style={{ flexGrow: Math.max(1, s.end - s.start) }}>
            <span class="cut-section-name">{name}</span>
            <span class="cut-section-bar">{s.start + 1}</span>
          </li>
        );
      })}
    </ol>
  );
}

// The files of the folder that aren't used as stems, and how to make one count.
export function LeftOut({ names }: { names: readonly string[] }) {
  if (names.length === 0) return null;
  return (
    <div class="cut-left-out">
      <p>{names.length === 1 ? "1 file in this folder isn't used as a stem" : `${names.length} files in this folder aren't used as stems`}</p>
      <ul>
        {names.map((name) => (
          <li key={name}>{name}</li>
        ))}
      </ul>
      <p class="quiet">If one of these is a stem, rename it (a word like "mix" or a length like "30s" in its name reads as a finished version) and find the edits again.</p>
    </div>
  );
}
