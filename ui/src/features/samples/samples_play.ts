// How the Samples screen plays: through the program's player (the page's own only when the program has no output
// device), each sound at an even level when that is on, alone or as layers lined up on their first hits.

import { useState } from 'preact/hooks';
import { KEYS } from '../../app/settings';
import { useModel } from '../../common/hooks';
import { usePlayers, usePlayerState, type LayerSound } from '../../common/players';
import type { SampleItem } from '../../records/sample_records';
import { evenLevelTrim } from './sample_words';

export interface SamplePlayer {
  playingId: string | null;
  evenLevel: boolean;
  setEvenLevel: (on: boolean) => void;
  toggle: (item: SampleItem, from?: number) => void;
  play: (item: SampleItem) => void;
  toggleLayers: (id: string, items: readonly SampleItem[], options: { align: boolean; repeat: boolean; off?: ReadonlySet<string> }) => void;
  stop: () => void;
}

export function trimOf(item: SampleItem, evenLevel: boolean): number | null {
  return evenLevel ? evenLevelTrim(item.levelDb, item.peak) : null;
}

export function useSamplePlayer(): SamplePlayer {
  const model = useModel();
  const players = usePlayers();
  const playingId = usePlayerState((states) => states.program.playingId);
  const [evenLevel, setEven] = useState(() => model.readStored((store) => store.getItem(KEYS.evenLevel) !== 'off'));
  const options = (item: SampleItem, from?: number) => {
    const trim = trimOf(item, evenLevel);
    return { label: item.fileName, ...(from !== undefined ? { from } : {}), ...(trim !== null ? { trimDb: trim } : {}) };
  };
  return {
    playingId,
    evenLevel,
    setEvenLevel: (on) => {
      setEven(on);
      model.writeStored((store) => store.setItem(KEYS.evenLevel, on ? 'on' : 'off'));
    },
    toggle: (item, from) => {
      if (from === undefined && playingId === item.id) players.stopProgram();
      else void players.play(item.id, item.absPath, options(item, from));
    },
    play: (item) => void players.play(item.id, item.absPath, options(item)),
    toggleLayers: (id, items, { align, repeat, off }) => {
      if (playingId === id) {
        players.stopProgram();
        return;
      }
      const layers: LayerSound[] = items.map((item) => ({ path: item.absPath, on: !off?.has(item.id), label: item.fileName, trimDb: trimOf(item, evenLevel) }));
      void players.playLayers(id, layers, { align, repeat });
    },
    stop: () => players.stopProgram(),
  };
}
