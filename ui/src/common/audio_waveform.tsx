// A file's waveform as the program draws it (`audio_waveform`), and a waveform that plays its file through the
// program's player: a click starts it from there, or moves the sound there while it plays.

import { useEffect, useState } from 'preact/hooks';
import type { Waveform } from '../records/types';
import { useModel } from './hooks';
import { WaveformStrip } from './pieces';
import { usePlayerState, usePlayers } from './players';

export const WAVEFORM_POINTS = 700;
const DEFAULT_COLOUR = '#4D96FF';

export interface AskedWaveform {
  waveform: Waveform | null;
  durationSecs: number | null;
  failed: boolean;
}

// The outline of `path`, asked for once per path; `known` stands in (and no call is made) when the page already
// holds the program's outline of the file.
export function useAudioWaveform(path: string | null, known: Waveform | null = null, points = WAVEFORM_POINTS): AskedWaveform {
  const bridge = useModel().bridge;
  const [asked, setAsked] = useState<{ path: string | null } & AskedWaveform>({ path: null, waveform: null, durationSecs: null, failed: false });
  useEffect(() => {
    if (path === null || known !== null) return undefined;
    let live = true;
    bridge
      .audioWaveform(path, points)
      .then((answer) => live && setAsked({ path, waveform: answer.waveform, durationSecs: answer.durationSecs, failed: false }))
      .catch(() => live && setAsked({ path, waveform: null, durationSecs: null, failed: true }));
    return () => {
      live = false;
    };
  }, [path, known, points, bridge]);
  if (known !== null) return { waveform: known, durationSecs: null, failed: false };
  if (asked.path !== path) return { waveform: null, durationSecs: null, failed: false };
  return asked;
}

// One file's waveform with its play button, under the player id `id`.
export function PlayableWaveform({ id, path, name, label, colour = DEFAULT_COLOUR, height = 36 }: { id: string; path: string; name: string; label: string; colour?: string; height?: number }) {
  const players = usePlayers();
  const { waveform, durationSecs, failed } = useAudioWaveform(path);
  const playing = usePlayerState((states) => states.program.playingId === id);
  const share = usePlayerState((states) => (states.program.playingId === id && states.program.length > 0 ? Math.min(1, states.program.position / states.program.length) : null));
  const length = usePlayerState((states) => (states.program.playingId === id ? states.program.length : 0));
  const seek = (at: number) => {
    const secs = at * (length > 0 ? length : (durationSecs ?? 0));
    if (playing) players.seek(secs);
    else void players.play(id, path, { from: secs, label: name });
  };
  return (
    <div class="playable-wave">
      <button type="button" class="icon-button" aria-label={`${playing ? 'Stop' : 'Play'} ${name}`} onClick={() => players.toggleProgram(id, path, { label: name })}>
        {playing ? '■' : '▶'}
      </button>
      <span class="playable-wave-strip" title={failed ? "This file's waveform couldn't be read" : undefined}>
        <WaveformStrip waveform={waveform} height={height} colour={colour} muted={failed} position={share} label={label} onSeek={seek} />
      </span>
    </div>
  );
}
