// The head of a group of lanes on Arrange: its colour, name and count, playing the group together, dragging it
// into a DAW, and the drop place for a lane dragged onto it.

import { DragHandle } from '../../common/drag_handle';
import { groupDragLabel } from '../../common/drag_out';
import { usePlayerState, usePlayers } from '../../common/players';
import { groupPlayId, laneFiles, type LaneGroup } from './arrange';

export function LaneGroupHead({ entry, dropTarget, dragOut, onPlay }: { entry: LaneGroup; dropTarget: boolean; dragOut: boolean; onPlay: () => void }) {
  const players = usePlayers();
  const playing = usePlayerState((states) => states.preview.playingId === groupPlayId(entry.group.id));
  const playWord = playing ? 'Stop' : entry.lanes.length === 1 ? 'Play' : 'Play group';
  return (
    <div class={`lane-group-head${dropTarget ? ' drop-target' : ''}`} data-group-head={entry.group.id}>
      <span class="chip-dot" style={{ background: entry.group.colour }} aria-hidden="true" />
      <span class="lane-group-name">{entry.group.name}</span>
      <span class="quiet">{entry.lanes.length}</span>
      <button
        type="button"
        aria-label={`${playWord}: ${entry.group.name}`}
        onClick={onPlay}
      >
        {playWord}
      </button>
      {dragOut ? (
        <DragHandle paths={laneFiles(entry.lanes)} label={groupDragLabel(entry.group.name, entry.lanes)} class="group-drag">
          Drag to DAW
        </DragHandle>
      ) : null}
    </div>
  );
}
