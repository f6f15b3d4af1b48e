// The details panel's player: play from the first sound, seek on the waveform, skip, and where it is.

import type { Asset, GroupId } from '../records/types';
import { groupOf } from './groups';
import { clockText, firstSoundSecs } from './player';
import { WaveformStrip } from './pieces';
import { usePlayerState, usePlayers } from './players';

const SKIP_SECS = 10;

export function DetailsPlayer({ asset, group }: { asset: Asset; group: GroupId }) {
  const players = usePlayers();
  const playable = asset.audio !== null && asset.kind === 'audio';
  const playingThis = usePlayerState((states) => states.preview.playingId === asset.id);
  const share = usePlayerState((states) => (states.preview.playingId === asset.id ? states.preview.share : null));
  const position = usePlayerState((states) => (states.preview.playingId === asset.id ? states.preview.position : 0));
  const first = firstSoundSecs(asset);
  const firstAt = first + 0.15;
  return (
    <div class="details-player">
      <button
        type="button"
        disabled={!playable}
        title={!playable ? undefined : playingThis ? 'Stop (Space)' : 'Play from the first sound (Space)'}
        onClick={() => players.toggle(asset)}
      >
        {!playable ? 'This file can’t be played' : playingThis ? 'Stop' : 'Play from the first sound'}
      </button>
      <WaveformStrip
        waveform={asset.waveform}
        height={44}
        colour={groupOf(group).colour}
        muted={!playable}
        position={share}
        label={`Waveform of ${asset.fileName}`}
        {...(playable
          ? {
              onSeek: (share: number) => {
                if (playingThis) players.seekTo(share);
                else players.toggle(asset, share * (asset.audio?.durationSecs ?? 0));
              },
            }
          : {})}
      />
      {playable ? (
        <div class="details-skips">
          <button type="button" title="Back 10 s (the ← key skips 5 s)" disabled={!playingThis} onClick={() => players.skip(-SKIP_SECS)}>
            Back 10 seconds
          </button>
          <button type="button" title="Play from where the sound starts" onClick={() => players.toggle(asset, first)}>
            {firstAt > 0.5 ? `First sound · ${clockText(firstAt)}` : 'First sound'}
          </button>
          <button type="button" title="Forward 10 s (the → key skips 5 s)" disabled={!playingThis} onClick={() => players.skip(SKIP_SECS)}>
            Forward 10 seconds
          </button>
          <span class="quiet">
            {clockText(position)} / {clockText(asset.audio?.durationSecs)}
          </span>
        </div>
      ) : null}
    </div>
  );
}
