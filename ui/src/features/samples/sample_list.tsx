// The list of a scanned library: the search, the class chips and the Unsure and Copies filters, how sounds play,
// and the rows themselves, drawn only near the visible part, with the keys that walk and play them.

import { useEffect } from 'preact/hooks';
import { DragHandle } from '../../common/drag_handle';
import { dialogOpen } from '../../common/modal';
import { usePlayers, usePlayerState } from '../../common/players';
import { MAX_DB, MIN_DB, dbOfGain, gainOfDb, levelText } from '../../common/player';
import { VirtualList } from '../../common/virtual_list';
import { useFocusWithSelection, useModel } from '../../common/hooks';
import type { SampleClass, SampleItem } from '../../records/sample_records';
import { CLASSES, CONFIDENCE_WORDS, classCounts, classInfo, descriptorValues, effectiveClass, lengthText, shortKey, tempoText, type SampleFilter } from './sample_words';
import type { SamplesController, SamplesView } from './samples_controller';
import type { SamplePlayer } from './samples_play';
import { OutputSelect } from './output_select';

const ROW_PX = 46;

function MiniWave({ wave }: { wave: string | undefined }) {
  const values = descriptorValues(wave, 48);
  if (!values) return <span class="sample-wave" aria-hidden="true" />;
  return (
    <span class="sample-wave" aria-hidden="true">
      {values.map((v, i) => (
        <i key={i} style={{ height: `${Math.max(1, Math.round(v * 100))}%` }} />
      ))}
    </span>
  );
}

interface RowProps {
  item: SampleItem;
  view: SamplesView;
  copies: ReadonlySet<string>;
  player: SamplePlayer;
  selected: boolean;
  // The row the Tab key stops at in the list: the selected one, else the first.
  tabStop: boolean;
  // Its place among every row shown, which a screen reader says: the list draws only the rows near its view.
  position: number;
  count: number;
  onSelect: () => void;
  onMark: () => void;
  onCorrect: (sampleClass: SampleClass) => void;
}

function SampleRow({ item, view, copies, player, selected, tabStop, position, count, onSelect, onMark, onCorrect }: RowProps) {
  const model = useModel();
  const sampleClass = effectiveClass(item, view.corrections);
  const corrected = view.corrections[item.id] !== undefined;
  const name = view.names[item.id] ?? item.suggestedName;
  const playing = player.playingId === item.id;
  const label = (id: SampleClass) => (id === 'loop' && item.loopPart ? `${item.loopPart} Loop` : classInfo(id).name);
  const row = useFocusWithSelection<HTMLDivElement>(selected, 'sample-row');
  // The list is one stop of the Tab key: only its tab-stop row and that row's own controls are in the order.
  const inner = tabStop ? 0 : -1;
  return (
    <div
      ref={row}
      class={`sample-row${selected ? ' selected' : ''}`}
      role="option"
      aria-selected={selected}
      aria-posinset={position}
      aria-setsize={count}
      tabIndex={inner}
      onClick={onSelect}
      onKeyDown={(event) => {
        if (event.key === 'Enter' && event.target === event.currentTarget) onSelect();
      }}
    >
      <button
        type="button"
        class="sample-play"
        tabIndex={inner}
        disabled={item.problem !== null}
        aria-label={`${playing ? 'Stop' : 'Play'} ${item.fileName}`}
        onClick={(event) => {
          event.stopPropagation();
          onMark();
          player.toggle(item);
        }}
      >
        {playing ? '■' : '▶'}
      </button>
      <select
        class="sample-class"
        tabIndex={inner}
        aria-label={`Type of ${item.fileName}`}
        value={sampleClass}
        style={{ borderColor: classInfo(sampleClass).colour }}
        onClick={(event) => event.stopPropagation()}
        onChange={(event) => onCorrect(event.currentTarget.value as SampleClass)}
      >
        {CLASSES.map((c) => (
          <option key={c.id} value={c.id}>
            {label(c.id)}
          </option>
        ))}
      </select>
      <span class={`sample-sure sure-${corrected ? 'yours' : item.confidence}`} title={corrected ? 'You set this' : item.reason}>
        {corrected ? 'Yours' : CONFIDENCE_WORDS[item.confidence]}
      </span>
      <span class="sample-name">
        <span class="sample-title" title={name}>
          <span class="sample-title-text">{name}</span>
          {copies.has(item.id) ? <span class="badge-soft">Copy</span> : null}
        </span>
        <span class={`sample-path${item.problem ? ' error-text' : ''}`} title={item.problem ?? item.relPath}>
          {item.problem ?? item.relPath}
        </span>
      </span>
      <MiniWave wave={item.wave} />
      <span class="sample-num">{item.bpm !== null ? `${tempoText(item.bpm)} bpm` : '–'}</span>
      <span class="sample-num">{item.key ? shortKey(item.key) : '–'}</span>
      <span class="sample-num">{lengthText(item.durationSecs)}</span>
      {model.bridge.canDragOut && !item.problem ? (
        <DragHandle paths={[item.absPath]} label={`Drag ${item.fileName} into your DAW`} class="sample-drag" tabIndex={inner}>
          ⠿
        </DragHandle>
      ) : (
        <span />
      )}
    </div>
  );
}

function FilterBar({ view, controller, copies }: { view: SamplesView; controller: SamplesController; copies: number }) {
  const filter = view.filter;
  const counts = classCounts(view.items, view.corrections);
  const unsure = view.items.filter((item) => view.corrections[item.id] === undefined && item.confidence === 'low').length;
  const toggleClass = (id: SampleClass) =>
    controller.setFilter({ classes: filter.classes.includes(id) ? filter.classes.filter((c) => c !== id) : [...filter.classes, id] });
  const chip = (on: boolean, text: string, onClick: () => void, colour?: string) => (
    <button type="button" key={text} class={`chip sample-chip${on ? ' on' : ''}`} aria-pressed={on} onClick={onClick}>
      {colour ? <span class="chip-dot" style={{ background: colour }} /> : null}
      {text}
    </button>
  );
  return (
    <div class="sample-filters">
      <input
        type="search"
        class="sample-search"
        aria-label="Search the samples"
        placeholder="Search: kick, 140bpm, Fm, a pack name…"
        value={filter.query}
        onInput={(event) => controller.setFilter({ query: event.currentTarget.value })}
      />
      <div class="sample-chips" role="group" aria-label="Types">
        {counts.map(({ info, count }) => chip(filter.classes.includes(info.id), `${info.name} ${count}`, () => toggleClass(info.id), info.colour))}
        {unsure > 0 ? chip(filter.unsure, `Unsure ${unsure}`, () => controller.setFilter({ unsure: !filter.unsure })) : null}
        {copies > 0 ? chip(filter.copies, `Copies ${copies}`, () => controller.setFilter({ copies: !filter.copies })) : null}
      </div>
    </div>
  );
}

function PlayOptions({ player, playAsChosen, setPlayAsChosen }: { player: SamplePlayer; playAsChosen: boolean; setPlayAsChosen: (on: boolean) => void }) {
  const model = useModel();
  const players = usePlayers();
  const level = usePlayerState((states) => states.level);
  return (
    <div class="sample-play-options">
      <label>
        <input type="checkbox" checked={playAsChosen} onChange={(event) => setPlayAsChosen(event.currentTarget.checked)} /> Play as I choose
      </label>
      <label title="Plays every sample at about the same loudness">
        <input type="checkbox" checked={player.evenLevel} onChange={(event) => player.setEvenLevel(event.currentTarget.checked)} /> Even level
      </label>
      <label class="sample-level">
        Level{' '}
        <input type="range" min={MIN_DB} max={MAX_DB} step={1} value={dbOfGain(level)} aria-label="Level" onInput={(event) => players.setVolume(gainOfDb(Number(event.currentTarget.value)))} />
        <span>{levelText(level)}</span>
      </label>
      {model.bridge.isDemo ? null : <OutputSelect />}
    </div>
  );
}

interface ListProps {
  view: SamplesView;
  controller: SamplesController;
  shown: readonly SampleItem[];
  copies: ReadonlySet<string>;
  player: SamplePlayer;
  playAsChosen: boolean;
  setPlayAsChosen: (on: boolean) => void;
}

export function SampleList({ view, controller, shown, copies, player, playAsChosen, setPlayAsChosen }: ListProps) {
  const model = useModel();
  const index = shown.findIndex((item) => item.id === view.selected);
  const choose = (item: SampleItem, play: boolean) => {
    controller.select(item.id);
    if (play && item.problem === null) player.play(item);
  };

  // ↓ ↑ walk the list, Space plays or stops, Esc stops; none with a modifier held, none while typing.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // Not the keys another handler took, nor those of a dialog open over the screen.
      if (event.defaultPrevented || dialogOpen() || event.altKey || event.ctrlKey || event.metaKey) return;
      const target = event.target as HTMLElement | null;
      if (target && (target.isContentEditable || ['INPUT', 'SELECT', 'TEXTAREA'].includes(target.tagName))) return;
      // A focused button takes Space itself.
      if (event.key === ' ' && target?.tagName === 'BUTTON') return;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        const next = shown[Math.min(shown.length - 1, Math.max(0, index + (event.key === 'ArrowDown' ? 1 : -1)))];
        if (!next) return;
        event.preventDefault();
        choose(next, playAsChosen);
      } else if (event.key === ' ') {
        // Held down, Space plays or stops once, not with every repeat.
        if (event.repeat) {
          event.preventDefault();
          return;
        }
        const item = shown[index] ?? shown[0];
        if (!item) return;
        event.preventDefault();
        controller.select(item.id);
        if (item.problem === null) player.toggle(item);
      } else if (event.key === 'Escape') {
        player.stop();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  return (
    <div class="sample-list-box" data-guide="sample-list" data-shown={shown.length}>
      <FilterBar view={view} controller={controller} copies={copies.size} />
      <PlayOptions player={player} playAsChosen={playAsChosen} setPlayAsChosen={setPlayAsChosen} />
      {shown.length === 0 ? (
        <p class="quiet">{view.items.length === 0 ? 'Nothing read yet.' : 'Nothing matches that.'}</p>
      ) : (
        <VirtualList
          items={shown}
          rowHeight={ROW_PX}
          label="Samples"
          class="sample-list"
          keyOf={(item) => item.id}
          revealIndex={index}
          keepIndex={Math.max(0, index)}
          renderRow={(item, at) => (
            <SampleRow
              item={item}
              view={view}
              copies={copies}
              player={player}
              selected={item.id === view.selected}
              tabStop={at === Math.max(0, index)}
              position={at + 1}
              count={shown.length}
              onSelect={() => choose(item, playAsChosen && item.id !== view.selected)}
              onMark={() => controller.select(item.id)}
              onCorrect={(sampleClass) => controller.correct(item, sampleClass)}
            />
          )}
        />
      )}
      <p class="quiet sample-keys">{`↑ ↓ next · Space play or stop · Esc stop${model.bridge.canDragOut ? ' · drag a row into your DAW' : ''}`}</p>
    </div>
  );
}

export type { SampleFilter };
