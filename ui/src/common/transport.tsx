// The transport bar at the bottom of the window: the preview player while it plays, else the program's player
// until the user closes it.

import { useEffect } from 'preact/hooks';
import { groupOf } from './groups';
import type { Snapshot } from '../app/model';
import { FALLBACK_DETAIL, MAX_DB, MIN_DB, clockText, dbOfGain, gainOfDb, keptInside, levelText, previewDetail, previewTitle } from './player';
import { usePlayerState, usePlayers } from './players';

const SKIP_SECS = 5;
const BIG_SKIP_SECS = 15;

function dialogOpen(): boolean {
  return document.querySelector('[role="dialog"]') !== null;
}

export function TransportBar({ snapshot }: { snapshot: Snapshot }) {
  const players = usePlayers();
  // The bar shows where either player is, so it follows every change of both.
  const { preview, program, level } = usePlayerState((states) => states);
  const previewing = preview.playingId !== null;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || dialogOpen()) return;
      if (players.states.preview.playingId === null && players.states.program.playingId === null) return;
      event.preventDefault();
      players.stopAll();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [players]);

  if (!previewing && !program.shown) return null;

  const title = previewing
    ? previewTitle(preview.playingId ?? '', (id) => snapshot.page.assets.get(id)?.fileName ?? null, (id) => groupOf(id).name)
    : program.label;
  const detail = previewing ? previewDetail(preview.sounding.length, preview.device) : program.fellBack ? FALLBACK_DETAIL : `Output: ${program.device ?? 'System default'}`;
  const playing = previewing || program.playingId !== null;
  const position = previewing ? preview.position : program.position;
  const length = previewing ? preview.length : program.length;
  const lengthKnown = length > 0;

  const seekSecs = (secs: number) => {
    if (previewing) players.seekTo(lengthKnown ? keptInside(secs, length) / length : 0);
    else players.seek(keptInside(secs, length));
  };
  const skip = (secs: number) => (previewing ? players.skip(secs) : players.seek(keptInside(position + secs, length)));
  const replay = () => {
    if (program.playingId === null && program.path !== null) {
      void players.play(program.path, program.path, { label: program.label, ...(program.trimDb !== null ? { trimDb: program.trimDb } : {}) });
    }
  };

  return (
    <section class="transport" aria-label="Player" data-transport={previewing ? 'preview' : 'program'}>
      {playing ? (
        <button type="button" class="transport-play" title="Stop (Esc)" onClick={() => players.stopAll()}>
          {`Stop ${title}`}
        </button>
      ) : (
        <button type="button" class="transport-play" title="Play from the start" disabled={program.path === null} onClick={replay}>
          {`Play ${title}`}
        </button>
      )}
      <button type="button" title="Back 5 s (←)" aria-label="Back 5 seconds" disabled={!lengthKnown || !playing} onClick={() => skip(-SKIP_SECS)}>
        −5
      </button>
      <button type="button" title="Forward 5 s (→)" aria-label="Forward 5 seconds" disabled={!lengthKnown || !playing} onClick={() => skip(SKIP_SECS)}>
        +5
      </button>
      <span class="transport-what">
        <span class="transport-title" title={title}>
          {title}
        </span>
        <span class="transport-detail quiet" title={program.fellBack && !previewing ? program.error ?? undefined : undefined}>
          {detail}
        </span>
      </span>
      <span class="transport-time">
        {clockText(position)} / {clockText(length)}
      </span>
      <input
        type="range"
        class="transport-position"
        min={0}
        max={lengthKnown ? length : 1}
        step={0.01}
        value={lengthKnown ? position : 0}
        disabled={!lengthKnown}
        title="Position: click or drag to play from there"
        aria-label={`${clockText(position)} of ${clockText(length)}`}
        onChange={(event) => seekSecs(Number(event.currentTarget.value))}
        onKeyDown={(event) => {
          const step = event.shiftKey ? BIG_SKIP_SECS : SKIP_SECS;
          if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
            event.preventDefault();
            seekSecs(position + (event.key === 'ArrowLeft' ? -step : step));
          } else if (event.key === 'Home') {
            event.preventDefault();
            seekSecs(0);
          }
        }}
      />
      <label class="transport-level">
        <span>Level</span>
        <input
          type="range"
          min={MIN_DB}
          max={MAX_DB}
          step={1}
          value={dbOfGain(level)}
          onInput={(event) => players.setVolume(gainOfDb(Number(event.currentTarget.value)))}
        />
        <span class="transport-level-text">{levelText(level)}</span>
      </label>
      {!previewing && !playing ? (
        <button type="button" onClick={() => players.closeProgramBar()}>
          Close
        </button>
      ) : null}
    </section>
  );
}

// The preview player's error, among the banners; it also goes into the problem report.
export function PreviewErrorBanner({ onShown }: { onShown: (message: string) => void }) {
  const players = usePlayers();
  const error = usePlayerState((states) => states.preview.error);
  useEffect(() => {
    if (error !== null) onShown(error);
  }, [error, onShown]);
  if (error === null) return null;
  return (
    <div class="banner banner-error" role="alert" data-banner="preview">
      <span class="banner-text">{error}</span>
      <button type="button" onClick={() => players.clearError()}>
        Dismiss
      </button>
    </div>
  );
}
