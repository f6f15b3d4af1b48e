// Arrange: the session's tracks as lanes, grouped and in the order the DAW session will open. Every edit is a
// decision handed to `changeDecisions`, so it is saved per folder and undoable.

import type { ComponentChild } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { inWindow } from '../../bridge/bridge';
import { durationText, labelBadge, labelSourceText } from '../../common/format';
import { groupByKey, groupOf } from '../../common/groups';
import { withTerm } from '../../app/settings';
import type { Asset, Decisions, GroupId } from '../../records/types';
import { DragHandle } from '../../common/drag_handle';
import { FavouriteStar } from '../../common/favourite_star';
import { useModel } from '../../common/hooks';
import { GroupPicker, IssueMark, WaveformStrip } from '../../common/pieces';
import { usePlayers } from '../../common/players';
import {
  PLAY_ALL_ID,
  allLanes,
  arrangeSummary,
  clockText,
  groupPlayId,
  laneSounds,
  playingText,
  dropIndex,
  keyShown,
  laneFiles,
  lanesSubtitle,
  moveToGroup,
  moveTrack,
  nudgeTrack,
  pageLanes,
  renameTrack,
  tempoShown,
  termOffer,
  termOfferText,
  MAX_NAME,
  type Lane,
  type LaneGroup,
  type TermOffer,
} from './arrange';
import { readConfirmed } from './check';
import { filesOf } from '../../app/derive';
import { SERVE_DRAG_NOTE, dragOutOf, groupDragLabel, laneDragHint } from '../../common/drag_out';
import type { Snapshot } from '../../app/model';

const DRAG_START_PX = 5;
const EDGE_PX = 48;
const SCROLL_STEP_PX = 14;

interface DropPlace {
  group: GroupId;
  place: number;
}

interface DragState {
  id: string;
  startX: number;
  startY: number;
  dragging: boolean;
  target: DropPlace | null;
}

function dropPlaceAt(x: number, y: number, groups: readonly LaneGroup[]): DropPlace | null {
  const element = document.elementFromPoint(x, y);
  const head = element?.closest<HTMLElement>('[data-group-head]');
  if (head) return { group: head.dataset.groupHead as GroupId, place: 0 };
  const row = element?.closest<HTMLElement>('[data-lane-id]');
  if (!row) return null;
  const id = row.dataset.laneId;
  for (const entry of groups) {
    const index = entry.lanes.findIndex((lane) => lane.id === id);
    if (index === -1) continue;
    const rect = row.getBoundingClientRect();
    return { group: entry.group.id, place: y > rect.top + rect.height / 2 ? index + 1 : index };
  }
  return null;
}

function LaneRow(props: {
  lane: Lane;
  number: number;
  selected: boolean;
  editing: boolean;
  dragged: boolean;
  dropBefore: boolean;
  dropAfter: boolean;
  picking: boolean;
  playing: boolean;
  sounding: boolean;
  muted: boolean;
  position: number | null;
  onPlay: () => void;
  onMute: () => void;
  onSeek: (share: number) => void;
  onSelect: () => void;
  onEdit: () => void;
  onRename: (text: string | null) => void;
  onPick: (group: GroupId) => void;
  onClosePicker: () => void;
  onPress: (event: PointerEvent) => void;
  star: ComponentChild;
  dragHandle: ComponentChild;
}) {
  const { lane } = props;
  const group = groupOf(lane.group);
  const label = lane.asset.label;
  const badge = lane.edited ? null : labelBadge(label.group, label.confidence);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.editing) field.current?.select();
  }, [props.editing]);
  const classes = ['lane', props.selected ? 'selected' : '', props.dragged ? 'dragged' : '', props.dropBefore ? 'drop-before' : '', props.dropAfter ? 'drop-after' : '']
    .filter((name) => name !== '')
    .join(' ');
  return (
    <div
      class={classes}
      role="option"
      aria-selected={props.selected}
      tabIndex={props.selected ? 0 : -1}
      data-lane-id={lane.id}
      onClick={props.onSelect}
      onDblClick={props.onEdit}
      onPointerDown={props.onPress}
    >
      <span class="lane-grip" aria-hidden="true">
        ⋮⋮
      </span>
      <span class="lane-number">{props.number}</span>
      <button
        type="button"
        class="lane-play"
        aria-label={`${props.playing ? 'Stop' : 'Play'} ${lane.name}`}
        disabled={lane.asset.kind === 'midi'}
        title={lane.asset.kind === 'midi' ? 'MIDI: notes only, no sound to play' : undefined}
        onClick={(event) => {
          event.stopPropagation();
          props.onPlay();
        }}
      >
        {props.playing ? '■' : '▶'}
      </button>
      <button
        type="button"
        class={`lane-mute${props.muted ? ' on' : ''}`}
        aria-pressed={props.muted}
        title={props.muted ? 'Unmute' : 'Mute while playing together'}
        onClick={(event) => {
          event.stopPropagation();
          props.onMute();
        }}
      >
        M
      </button>
      <span class="lane-name">
        {props.editing ? (
          <input
            ref={field}
            class="lane-name-field"
            aria-label="Track name"
            maxLength={MAX_NAME}
            defaultValue={lane.name}
            onKeyDown={(event) => {
              event.stopPropagation();
              if (event.key === 'Enter') props.onRename(event.currentTarget.value);
              else if (event.key === 'Escape') props.onRename(null);
            }}
            onBlur={(event) => props.onRename(event.currentTarget.value)}
          />
        ) : (
          <span class="lane-title">{lane.name}</span>
        )}
        <span class="lane-sub">{lanesSubtitle(lane)}</span>
      </span>
      <WaveformStrip
        waveform={lane.asset.waveform}
        height={40}
        colour={group.colour}
        muted={props.muted}
        position={props.sounding ? props.position : null}
        label={`Waveform of ${lane.name}`}
        {...(props.sounding ? { onSeek: props.onSeek } : {})}
      />
      <span class="lane-duration">{durationText(lane.asset.audio?.durationSecs)}</span>
      {props.star}
      <span class="lane-drag">{props.dragHandle}</span>
      <span class="lane-badge">
        {badge ? (
          <span class="badge" title={labelSourceText(label)}>
            {badge}
          </span>
        ) : null}
      </span>
      <span class="lane-issues">
        <IssueMark issues={lane.asset.issues} />
      </span>
      {props.picking ? <GroupPicker current={lane.group} onPick={props.onPick} onClose={props.onClosePicker} /> : null}
    </div>
  );
}

export function ArrangeScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame, settings } = snapshot;
  const mix = frame.sessionMix;
  const groups = useMemo(() => pageLanes(page, mix), [page.assets, page.arrival, page.review, page.clean, page.decisions, mix]);
  const lanes = useMemo(() => allLanes(groups), [groups]);
  const files = useMemo(() => filesOf(page), [page.assets, page.arrival]);
  const [editing, setEditing] = useState<string | null>(null);
  const [picking, setPicking] = useState<string | null>(null);
  const [offer, setOffer] = useState<TermOffer | null>(null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);
  const justDragged = useRef(false);
  const list = useRef<HTMLDivElement>(null);
  const dragOut = dragOutOf(model.bridge, inWindow());
  const players = usePlayers();
  const preview = players.states.preview;
  const together = playingText(preview.playingId, groups, preview.muted);

  const playLane = (lane: Lane) => {
    if (lane.asset.kind === 'midi') return;
    if (lane.partner) players.toggleMany(lane.id, laneSounds([lane]));
    else players.toggle(lane.asset);
  };
  const muteLane = (lane: Lane) => {
    const muted = preview.muted[lane.id] !== true;
    players.setMuted(lane.id, muted);
    if (lane.partner) players.setMuted(lane.partner.id, muted);
  };
  const soundsOf = (of: readonly Lane[]) => laneSounds(of.filter((lane) => lane.asset.kind !== 'midi'));

  const selected = lanes.find((lane) => lane.id === page.selectedId) ?? null;
  const root = page.source?.root ?? null;
  const confirmed = root ? model.readStored((store) => readConfirmed(store, root)) : { tempo: null, key: null };
  const tempo = tempoShown(page.review?.session.tempo ?? null, files, confirmed.tempo);
  const key = keyShown(page.review?.session.key ?? null, files, confirmed.key);

  // The selected lane takes the focus when the focus was nowhere or among the lanes, and comes into view.
  useEffect(() => {
    if (!selected || !list.current) return;
    const row = list.current.querySelector<HTMLElement>(`[data-lane-id="${CSS.escape(selected.id)}"]`);
    if (!row) return;
    const active = document.activeElement;
    if (!active || active === document.body || list.current.contains(active)) {
      if (editing === null && picking === null) row.focus({ preventScroll: true });
    }
    row.scrollIntoView({ block: 'nearest' });
  }, [selected?.id, editing, picking]);

  const groupNow = (asset: Asset): GroupId => lanes.find((lane) => lane.id === asset.id)?.group ?? page.decisions[asset.id]?.group ?? asset.label.group;

  // A move by key, picker or details panel: the track goes to the end of the group and the naming-term offer opens
  // or closes.
  const moveByHand = (id: string, group: GroupId) => {
    const lane = lanes.find((candidate) => candidate.id === id);
    if (!lane) return;
    model.changeDecisions(moveToGroup(groups, page.decisions, id, group));
    if (group === 'unknown' || lane.group === group) return;
    setOffer(termOffer(lane.asset, group, files, groupNow, settings.terms));
  };

  const remember = () => {
    if (!offer) return;
    model.updateSettings((current) => ({ ...current, terms: withTerm(current.terms, offer.word, offer.group, null) }));
    if (offer.others.length > 0) {
      let decisions: Decisions = page.decisions;
      for (const id of offer.others) decisions = moveToGroup(pageLanes({ ...page, decisions }, mix), decisions, id, offer.group);
      model.changeDecisions(decisions);
    }
    setOffer(null);
  };

  // Enter ends the edit and the field's blur follows it: only the first counts.
  const editingNow = useRef<string | null>(null);
  editingNow.current = editing;
  const finishRename = (id: string, text: string | null) => {
    if (editingNow.current !== id) return;
    editingNow.current = null;
    setEditing(null);
    if (text !== null) {
      const next = renameTrack(groups, page.decisions, id, text);
      if (next !== page.decisions) model.changeDecisions(next);
    }
    list.current?.querySelector<HTMLElement>(`[data-lane-id="${CSS.escape(id)}"]`)?.focus();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (editing !== null || picking !== null || event.metaKey || event.ctrlKey) return;
    // A focused button takes Space and Enter itself.
    if ((event.key === ' ' || event.key === 'Enter') && (event.target as HTMLElement).closest('button, input, select, textarea')) return;
    const index = selected ? lanes.indexOf(selected) : -1;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const down = event.key === 'ArrowDown';
      if (event.altKey) {
        if (selected) {
          const next = nudgeTrack(groups, page.decisions, selected.id, down ? 1 : -1);
          if (next !== page.decisions) model.changeDecisions(next);
        }
        return;
      }
      const to = index === -1 ? 0 : Math.max(0, Math.min(lanes.length - 1, index + (down ? 1 : -1)));
      const lane = lanes[to];
      if (lane) model.select(lane.id);
      return;
    }
    if (!selected) return;
    if (event.key === ' ') {
      event.preventDefault();
      playLane(selected);
      return;
    }
    if (event.key === 'r' || event.key === 'R' || event.key === 'Enter') {
      event.preventDefault();
      setEditing(selected.id);
    } else if (event.key === 'g' || event.key === 'G') {
      event.preventDefault();
      setPicking(selected.id);
    } else if (/^[1-8]$/.test(event.key) && !event.altKey) {
      const group = groupByKey(Number(event.key));
      if (group) {
        event.preventDefault();
        moveByHand(selected.id, group.id);
      }
    }
  };

  // Dragging lanes: the window follows the pointer once it has moved far enough.
  useEffect(() => {
    if (!drag) return undefined;
    const move = (event: PointerEvent) => {
      const current = dragRef.current;
      if (!current) return;
      if (!current.dragging && Math.hypot(event.clientX - current.startX, event.clientY - current.startY) < DRAG_START_PX) return;
      const screen = document.getElementById('screen');
      if (screen) {
        const box = screen.getBoundingClientRect();
        if (event.clientY < box.top + EDGE_PX) screen.scrollTop -= SCROLL_STEP_PX;
        else if (event.clientY > box.bottom - EDGE_PX) screen.scrollTop += SCROLL_STEP_PX;
      }
      const next = { ...current, dragging: true, target: dropPlaceAt(event.clientX, event.clientY, groups) };
      dragRef.current = next;
      setDrag(next);
    };
    const end = (event: PointerEvent) => {
      const current = dragRef.current;
      dragRef.current = null;
      setDrag(null);
      if (!current?.dragging) return;
      justDragged.current = true;
      setTimeout(() => {
        justDragged.current = false;
      }, 0);
      if (event.type !== 'pointerup' || !current.target) return;
      const { group, place } = current.target;
      const next = moveTrack(groups, page.decisions, current.id, group, dropIndex(groups, current.id, group, place));
      model.changeDecisions(next);
    };
    const listeners = [
      ['pointermove', move],
      ['pointerup', end],
      ['pointercancel', end],
    ] as const;
    for (const [name, listener] of listeners) window.addEventListener(name, listener);
    return () => {
      for (const [name, listener] of listeners) window.removeEventListener(name, listener);
    };
  }, [drag !== null, groups, page.decisions]);

  const press = (lane: Lane) => (event: PointerEvent) => {
    if (event.button !== 0 || editing === lane.id) return;
    if ((event.target as HTMLElement).closest('button, input, select, textarea, .waveform-seek, .group-picker, .drag-handle')) return;
    const state: DragState = { id: lane.id, startX: event.clientX, startY: event.clientY, dragging: false, target: null };
    dragRef.current = state;
    setDrag(state);
  };

  let number = 0;
  return (
    <section class="screen arrange" data-screen-body="arrange">
      <header class="screen-head">
        <div>
          <h1>Arrange</h1>
          <p>{arrangeSummary(lanes.length, groups.length)}</p>
        </div>
        <div class="button-row">
          <button
            type="button"
            title="Hear every track together"
            disabled={lanes.length === 0}
            onClick={() => players.toggleMany(PLAY_ALL_ID, soundsOf(lanes))}
          >
            {preview.playingId === PLAY_ALL_ID ? 'Stop' : 'Play all'}
          </button>
          <button type="button" class="primary" onClick={() => model.goTo('deliver')} data-tour="arrange-continue">
            Continue to Deliver
          </button>
        </div>
      </header>
      <dl class="arrange-facts">
        {(
          [
            ['Tempo', tempo],
            ['Key', key],
          ] as const
        ).map(([name, fact]) => (
          <div key={name}>
            <dt>{name}</dt>
            <dd>
              {fact.value}
              {fact.source ? <span class="quiet">{fact.source}</span> : null}
            </dd>
          </div>
        ))}
      </dl>
      {offer ? (
        <div class="term-offer" role="status">
          <p>{termOfferText(offer)}</p>
          <div class="button-row">
            <button type="button" class="primary" onClick={remember}>
              Remember
            </button>
            <button type="button" onClick={() => setOffer(null)}>
              Not now
            </button>
          </div>
        </div>
      ) : null}
      {together ? (
        <div class="playing-bar" role="status">
          <span>{together}</span>
          <button type="button" onClick={() => players.skip(-10)}>
            Back 10 seconds
          </button>
          <button type="button" onClick={() => players.skip(10)}>
            Forward 10 seconds
          </button>
          <span class="quiet">{`${clockText(preview.position)} / ${clockText(preview.length)}`}</span>
          <button type="button" onClick={() => players.stopPreview()}>
            Stop
          </button>
        </div>
      ) : null}
      {dragOut === 'serve' ? <p class="drag-off quiet">{SERVE_DRAG_NOTE}</p> : null}
      <div ref={list} class={`lanes${drag?.dragging ? ' dragging' : ''}`} role="listbox" aria-label="Tracks" onKeyDown={onKeyDown} data-tour="lanes">
        {groups.map((entry) => (
          <div key={entry.group.id} class="lane-group" data-group={entry.group.id}>
            <div class={`lane-group-head${drag?.dragging && drag.target?.group === entry.group.id && drag.target.place === 0 ? ' drop-target' : ''}`} data-group-head={entry.group.id}>
              <span class="chip-dot" style={{ background: entry.group.colour }} aria-hidden="true" />
              <span class="lane-group-name">{entry.group.name}</span>
              <span class="quiet">{entry.lanes.length}</span>
              <button
                type="button"
                aria-label={preview.playingId === groupPlayId(entry.group.id) ? `Stop ${entry.group.name}` : `Play all ${entry.group.name} together`}
                onClick={() => players.toggleMany(groupPlayId(entry.group.id), soundsOf(entry.lanes))}
              >
                {entry.lanes.length === 1 ? 'Play' : 'Play group'}
              </button>
              {dragOut === 'window' ? (
                <DragHandle paths={laneFiles(entry.lanes)} label={groupDragLabel(entry.group.name, entry.lanes)} class="group-drag">
                  Drag to DAW
                </DragHandle>
              ) : null}
            </div>
            {entry.lanes.map((lane, index) => {
              number += 1;
              const target = drag?.dragging ? drag.target : null;
              const here = target?.group === entry.group.id;
              return (
                <LaneRow
                  key={lane.id}
                  lane={lane}
                  number={number}
                  selected={lane.id === page.selectedId}
                  editing={editing === lane.id}
                  dragged={drag?.dragging === true && drag.id === lane.id}
                  dropBefore={here && target?.place === index && index > 0}
                  dropAfter={here && target?.place === index + 1}
                  picking={picking === lane.id}
                  playing={preview.playingId === lane.id}
                  sounding={preview.sounding.includes(lane.id)}
                  muted={preview.muted[lane.id] === true}
                  position={preview.share}
                  onPlay={() => playLane(lane)}
                  onMute={() => muteLane(lane)}
                  onSeek={(share) => players.seekTo(share)}
                  onSelect={() => {
                    if (!justDragged.current) model.select(lane.id);
                  }}
                  onEdit={() => setEditing(lane.id)}
                  onRename={(text) => finishRename(lane.id, text)}
                  onPick={(group) => {
                    setPicking(null);
                    moveByHand(lane.id, group);
                  }}
                  onClosePicker={() => setPicking(null)}
                  onPress={press(lane)}
                  star={<FavouriteStar snapshot={snapshot} asset={page.assets.get(lane.id) ?? lane.asset} name={lane.name} />}
                  dragHandle={
                    dragOut === 'window' ? (
                      <DragHandle paths={laneFiles([lane])} label={laneDragHint(lane)} hint={laneDragHint(lane)}>
                        ⇱
                      </DragHandle>
                    ) : null
                  }
                />
              );
            })}
          </div>
        ))}
      </div>
      <p class="key-hints quiet">
        <kbd>↑</kbd> <kbd>↓</kbd> move · <kbd>Space</kbd> play or stop · <kbd>1</kbd>–<kbd>8</kbd> group · <kbd>G</kbd> all groups · <kbd>R</kbd> rename ·{' '}
        <kbd>Alt</kbd>+<kbd>↑</kbd> <kbd>↓</kbd> reorder · {navigator.platform.startsWith('Mac') ? '⌘' : 'Ctrl'}+<kbd>Z</kbd> undo · <kbd>?</kbd> all shortcuts
      </p>
    </section>
  );
}
