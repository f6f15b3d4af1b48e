// Arrange: the session's tracks as lanes, grouped and in the order the DAW session will open. Every edit is a
// decision handed to `changeDecisions`, so it is saved per folder and undoable.

import { useEffect, useRef, useState } from 'preact/hooks';
import { inWindow } from '../../bridge/bridge';
import { groupByKey } from '../../common/groups';
import { withTerm } from '../../app/settings';
import type { Asset, Decisions, GroupId } from '../../records/types';
import { DragHandle } from '../../common/drag_handle';
import { FavouriteStar } from '../../common/favourite_star';
import { useModel } from '../../common/hooks';
import { usePlayerState, usePlayers } from '../../common/players';
import {
  PLAY_ALL_ID,
  arrangeSummary,
  groupPlayId,
  laneSounds,
  playingText,
  keyShown,
  laneFiles,
  moveToGroup,
  nudgeTrack,
  pageLanes,
  renameTrack,
  tempoShown,
  termOffer,
  type Lane,
  type TermOffer,
} from './arrange';
import { PlayingBar, TermOfferBar } from './arrange_bars';
import { readConfirmed } from './check';
import { useLaneDrag } from './lane_drag';
import { LaneGroupHead } from './lane_group_head';
import { LaneRow } from './lane_row';
import { filesOf } from '../../app/derive';
import { useSessionLanes } from './session_lanes';
import { SERVE_DRAG_NOTE, dragOutOf, laneDragHint } from '../../common/drag_out';
import type { Snapshot } from '../../app/model';
import { dropRepeatsOf, letterOf } from '../../common/key_repeat';

export function ArrangeScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame, settings } = snapshot;
  const mix = frame.sessionMix;
  const { groups, lanes } = useSessionLanes(page, mix);
  const files = filesOf(page);
  const [editing, setEditing] = useState<string | null>(null);
  const [picking, setPicking] = useState<string | null>(null);
  const [offer, setOffer] = useState<TermOffer | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const dragOut = dragOutOf(model.bridge, inWindow());
  const players = usePlayers();
  const playingId = usePlayerState((states) => states.preview.playingId);
  const muted = usePlayerState((states) => states.preview.muted);
  const together = playingText(playingId, groups, muted);

  const playLane = (lane: Lane) => {
    if (lane.asset.kind === 'midi') return;
    if (lane.partner) players.toggleMany(lane.id, laneSounds([lane]));
    else players.toggle(lane.asset);
  };
  const muteLane = (lane: Lane) => {
    const mute = muted[lane.id] !== true;
    players.setMuted(lane.id, mute);
    if (lane.partner) players.setMuted(lane.partner.id, mute);
  };
  const soundsOf = (of: readonly Lane[]) => laneSounds(of.filter((lane) => lane.asset.kind !== 'midi'));

  const selected = lanes.find((lane) => lane.id === page.selectedId) ?? null;
  const root = page.source?.root ?? null;
  const confirmed = root ? model.readStored((store) => readConfirmed(store, root)) : { tempo: null, key: null };
  const tempo = tempoShown(page.review?.session.tempo ?? null, files, confirmed.tempo);
  const key = keyShown(page.review?.session.key ?? null, files, confirmed.key);

  // The selected lane takes the focus when the focus was nowhere or among the lanes, and comes into view: also
  // after it moves to another group, which draws it anew there.
  useEffect(() => {
    if (!selected || !list.current) return;
    const row = list.current.querySelector<HTMLElement>(`[data-lane-id="${CSS.escape(selected.id)}"]`);
    if (!row) return;
    const active = document.activeElement;
    if (!active || active === document.body || list.current.contains(active)) {
      if (editing === null && picking === null) row.focus({ preventScroll: true });
    }
    row.scrollIntoView({ block: 'nearest' });
  }, [selected?.id, selected?.group, editing, picking]);
  const { drag, justDragged, press } = useLaneDrag(groups, page.decisions, editing, (next) => model.changeDecisions(next));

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
    // Alt with a letter types another character on a Mac ("®" for R), and is no shortcut.
    const letter = event.altKey ? '' : letterOf(event);
    // A key held down acts once: a held Space would start and stop the lane with every repeat.
    if (event.repeat && (event.key === ' ' || letter === 'r' || letter === 'g' || /^[1-8]$/.test(event.key) || event.key === 'Enter')) {
      event.preventDefault();
      return;
    }
    if (event.key === ' ') {
      event.preventDefault();
      playLane(selected);
      return;
    }
    if (letter === 'r' || event.key === 'Enter') {
      event.preventDefault();
      dropRepeatsOf(event.key);
      setEditing(selected.id);
    } else if (letter === 'g') {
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
            {playingId === PLAY_ALL_ID ? 'Stop' : 'Play all'}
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
      {offer ? <TermOfferBar offer={offer} onRemember={remember} onDismiss={() => setOffer(null)} /> : null}
      {together ? <PlayingBar together={together} /> : null}
      {dragOut === 'serve' ? <p class="drag-off quiet">{SERVE_DRAG_NOTE}</p> : null}
      <div ref={list} class={`lanes${drag?.dragging ? ' dragging' : ''}`} role="listbox" aria-label="Tracks" onKeyDown={onKeyDown} data-tour="lanes">
        {groups.map((entry) => (
          <div key={entry.group.id} class="lane-group" data-group={entry.group.id}>
            <LaneGroupHead
              entry={entry}
              dropTarget={drag?.dragging === true && drag.target?.group === entry.group.id && drag.target.place === 0}
              dragOut={dragOut === 'window'}
              onPlay={() => players.toggleMany(groupPlayId(entry.group.id), soundsOf(entry.lanes))}
            />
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
