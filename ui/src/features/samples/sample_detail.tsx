// The selected sample: its waveform to play from any point, its new name, what Vorn heard with how sure it is,
// which copy of a duplicated sound is kept, where it lies, and the match bar with the lists it opens.

import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import { DragHandle } from '../../common/drag_handle';
import { useModel } from '../../common/hooks';
import { composing } from '../../common/key_repeat';
import { WaveformStrip } from '../../common/pieces';
import { RevealButton } from '../../common/run_pieces';
import type { SampleItem } from '../../records/sample_records';
import type { Waveform } from '../../records/types';
import { GOES_INTRO, GOES_NO_KEY, GOES_NONE, LIKE_INTRO, LIKE_NONE, goesWith, soundsLike } from './sample_matches';
import { CONFIDENCE_WORDS, classInfo, effectiveClass, tempoText } from './sample_words';
import type { SamplesController, SamplesView } from './samples_controller';
import type { SamplePlayer } from './samples_play';

export type MatchList = 'like' | 'goes' | 'complements' | null;

function useWaveform(item: SampleItem): { waveform: Waveform | null; secs: number | null } {
  const model = useModel();
  const [shown, setShown] = useState<{ path: string; waveform: Waveform; secs: number | null } | null>(null);
  useEffect(() => {
    if (item.problem) return undefined;
    let live = true;
    model.bridge
      .audioWaveform(item.absPath, 600)
      .then((answer) => live && setShown({ path: item.absPath, waveform: answer.waveform, secs: answer.durationSecs }))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [item.absPath, item.problem, model]);
  return shown?.path === item.absPath ? { waveform: shown.waveform, secs: shown.secs } : { waveform: null, secs: null };
}

function heardLine(item: SampleItem, view: SamplesView): string {
  const corrected = view.corrections[item.id] !== undefined;
  let line = `${classInfo(effectiveClass(item, view.corrections)).name} · ${corrected ? 'you changed this' : item.reason}`;
  if (item.bpm !== null) line += ` · ${tempoText(item.bpm)} BPM (${CONFIDENCE_WORDS[item.bpmConfidence ?? 'low'].toLowerCase()})`;
  if (item.key) line += ` · ${item.key.tonic} ${item.key.mode} (${CONFIDENCE_WORDS[item.keyConfidence ?? 'low'].toLowerCase()})`;
  return line;
}

function CopyLine({ item, view, controller }: { item: SampleItem; view: SamplesView; controller: SamplesController }) {
  const group = view.duplicates.find((g) => g.members.includes(item.id));
  if (!group) return null;
  const chosen = view.keep[group.id];
  const kept = chosen !== undefined && group.members.includes(chosen) ? chosen : group.keep;
  if (kept === item.id) return <p>Other copies of this sound are set aside; this one is kept.</p>;
  const keptItem = view.items.find((i) => i.id === kept);
  return (
    <p>
      {`The same sound as ${keptItem?.relPath ?? 'another sample'}, which is kept. `}
      <button type="button" class="link" onClick={() => controller.keepCopy(group, item.id)}>
        Keep this one instead
      </button>
    </p>
  );
}

function MatchLists({ item, view, list, player }: { item: SampleItem; view: SamplesView; list: MatchList; player: SamplePlayer }) {
  if (list === 'like') {
    const matches = soundsLike(item, view.items, view.corrections);
    return (
      <section class="sample-matches" aria-label="Sounds like this">
        <p class="quiet">{matches.length > 0 ? LIKE_INTRO : LIKE_NONE}</p>
        <ul>
          {matches.map((m) => (
            <li key={m.item.id}>
              <button type="button" class="link" onClick={() => player.toggle(m.item)}>
                {player.playingId === m.item.id ? 'Stop' : 'Play'}
              </button>
              <span class="sample-match-name">{m.item.fileName}</span>
              <span class="quiet">{m.text}</span>
            </li>
          ))}
        </ul>
      </section>
    );
  }
  if (list === 'goes') {
    const matches = goesWith(item, view.items, view.corrections);
    return (
      <section class="sample-matches" aria-label="Goes with this">
        <p class="quiet">{matches.length > 0 ? `${GOES_INTRO}${item.key ? '' : GOES_NO_KEY}` : GOES_NONE}</p>
        <ul>
          {matches.map((m) => {
            const id = `pair:${item.id}|${m.item.id}`;
            return (
              <li key={m.item.id}>
                <button type="button" class="link" onClick={() => player.toggleLayers(id, [item, m.item], { align: true, repeat: true })}>
                  {player.playingId === id ? 'Stop' : 'Play together'}
                </button>
                <span class="sample-match-name">{m.item.fileName}</span>
                <span class="quiet">{[m.tempo, m.key, m.adds ? `Adds ${m.adds}` : null, m.checkByEar ? 'Likely: check by ear' : null].filter(Boolean).join(' · ')}</span>
              </li>
            );
          })}
        </ul>
      </section>
    );
  }
  return null;
}

interface Props {
  item: SampleItem;
  view: SamplesView;
  controller: SamplesController;
  player: SamplePlayer;
  list: MatchList;
  onList: (list: MatchList) => void;
}

export function SampleDetail({ item, view, controller, player, list, onList }: Props) {
  const model = useModel();
  const { waveform, secs } = useWaveform(item);
  const [name, setName] = useState(view.names[item.id] ?? '');
  useEffect(() => setName(view.names[item.id] ?? ''), [item.id]);
  const length = secs ?? item.durationSecs ?? 0;
  const toggle = (which: Exclude<MatchList, null>) => onList(list === which ? null : which);
  return (
    <section class="sample-detail" aria-label="Selected sample">
      <div class="sample-detail-wave">
        <WaveformStrip
          waveform={waveform}
          height={56}
          colour={classInfo(effectiveClass(item, view.corrections)).colour}
          label={`Waveform of ${item.fileName}`}
          {...(item.problem ? {} : { onSeek: (share: number) => player.toggle(item, share * length) })}
        />
        {model.bridge.canDragOut && !item.problem ? (
          <DragHandle paths={[item.absPath]} label={`Drag to DAW: ${item.fileName}`}>
            Drag to DAW
          </DragHandle>
        ) : null}
      </div>
      <label class="sample-rename">
        New name{' '}
        <input
          type="text"
          value={name}
          placeholder={item.suggestedName}
          onInput={(event) => setName(event.currentTarget.value)}
          onBlur={() => controller.rename(item, name)}
          onKeyDown={(event) => event.key === 'Enter' && !composing(event) && controller.rename(item, name)}
        />
      </label>
      <p>{heardLine(item, view)}</p>
      <CopyLine item={item} view={view} controller={controller} />
      <p class="sample-where">
        <span class="sample-path-full">{item.absPath}</span>{' '}
        <RevealButton link onClick={() => void model.bridge.reveal(item.absPath).catch((failure: unknown) => model.showError(errorText(failure)))} />
      </p>
      <div class="button-row sample-match-bar" role="group" aria-label="Find matches">
        <button type="button" aria-pressed={list === 'like'} disabled={!item.look} onClick={() => toggle('like')}>
          Sounds like this
        </button>
        <button type="button" aria-pressed={list === 'goes'} disabled={item.bpm === null} onClick={() => toggle('goes')}>
          Goes with this
        </button>
        <button type="button" aria-pressed={list === 'complements'} disabled={!item.shape} onClick={() => toggle('complements')}>
          Complementary sounds
        </button>
      </div>
      <MatchLists item={item} view={view} list={list} player={player} />
    </section>
  );
}
