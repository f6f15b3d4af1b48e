// One lane on Arrange: the track's number, play and mute, its name (renamed in place), its waveform, length,
// favourite star, drag handle, label badge and issues, and the group picker when it is open.

import type { ComponentChild } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { durationText, labelBadge, labelSourceText } from '../../common/format';
import { groupOf } from '../../common/groups';
import { composing } from '../../common/key_repeat';
import type { GroupId } from '../../records/types';
import { GroupPicker, IssueMark, WaveformStrip } from '../../common/pieces';
import { usePlayerState } from '../../common/players';
import { MAX_NAME, lanesSubtitle, type Lane } from './arrange';

export function LaneRow(props: {
  lane: Lane;
  number: number;
  selected: boolean;
  editing: boolean;
  dragged: boolean;
  dropBefore: boolean;
  dropAfter: boolean;
  picking: boolean;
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
  const playing = usePlayerState((states) => states.preview.playingId === lane.id);
  const muted = usePlayerState((states) => states.preview.muted[lane.id] === true);
  // Where the preview is, while this lane sounds in it.
  const position = usePlayerState((states) => (states.preview.sounding.includes(lane.id) ? states.preview.share : null));
  const sounding = position !== null;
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
        aria-label={`${playing ? 'Stop' : 'Play'} ${lane.name}`}
        disabled={lane.asset.kind === 'midi'}
        title={lane.asset.kind === 'midi' ? 'MIDI: notes only, no sound to play' : undefined}
        onClick={(event) => {
          event.stopPropagation();
          props.onPlay();
        }}
      >
        {playing ? '■' : '▶'}
      </button>
      <button
        type="button"
        class={`lane-mute${muted ? ' on' : ''}`}
        aria-pressed={muted}
        aria-label={`Mute ${lane.name}`}
        title={muted ? 'Unmute' : 'Mute while playing together'}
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
              if (composing(event)) return;
              if (event.key === 'Enter') props.onRename(event.currentTarget.value);
              else if (event.key === 'Escape') props.onRename(null);
            }}
            onBlur={(event) => props.onRename(event.currentTarget.value)}
          />
        ) : (
          <span class="lane-title" title={lane.name}>
            {lane.name}
          </span>
        )}
        <span class="lane-sub">{lanesSubtitle(lane)}</span>
      </span>
      <WaveformStrip
        waveform={lane.asset.waveform}
        height={40}
        colour={group.colour}
        muted={muted}
        position={position}
        label={`Waveform of ${lane.name}`}
        {...(sounding ? { onSeek: props.onSeek } : {})}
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
