// What the rows of Clean share: a file's play button and its waveform in its list's column.

import { groupOf } from '../../common/groups';
import type { Asset } from '../../records/types';
import { WaveformStrip } from '../../common/pieces';
import { usePlayerState, usePlayers } from '../../common/players';
import { waveShare } from './clean';

export function PlayButton({ asset }: { asset: Asset }) {
  const players = usePlayers();
  const playing = usePlayerState((states) => states.preview.playingId === asset.id);
  const disabled = asset.audio === null || asset.stats?.silent === true;
  return (
    <button
      type="button"
      class="play"
      disabled={disabled}
      aria-label={`${playing ? 'Stop' : 'Play'} ${asset.fileName}`}
      onClick={() => players.toggle(asset)}
    >
      {playing ? '■' : '▶'}
    </button>
  );
}

// One waveform in its group's column: every column is as wide, and the waveform takes its length's share of the
// group's longest file, so the same moment lines up on every row.
export function Strip({ asset, faint, longest, height = 28 }: { asset: Asset; faint: boolean; longest: number | null; height?: number }) {
  const position = usePlayerState((states) => (states.preview.sounding.includes(asset.id) ? states.preview.share : null));
  return (
    <span class="clean-wave">
      <span class="clean-wave-fill" style={{ width: `${(waveShare(asset, longest) * 100).toFixed(2)}%` }}>
        <WaveformStrip
          waveform={asset.waveform}
          height={height}
          colour={groupOf(asset.label.group).colour}
          muted={faint}
          position={position}
          label={`Waveform of ${asset.fileName}`}
        />
      </span>
    </span>
  );
}
