// How the Library screen plays a sound: through the program's player, alone or two lined up and repeating.

import { usePlayers, usePlayerState } from '../../common/players';
import type { LibraryEntry } from '../../common/favourites';

export interface EntryPlayer {
  playingId: string | null;
  toggle: (entry: LibraryEntry) => void;
  togglePair: (a: LibraryEntry, b: LibraryEntry) => void;
}

export function useEntryPlayer(): EntryPlayer {
  const players = usePlayers();
  const playingId = usePlayerState((states) => states.program.playingId);
  const name = (entry: LibraryEntry) => entry.trackName ?? entry.fileName;
  return {
    playingId,
    toggle: (entry) => players.toggleProgram(entry.id, entry.absPath, { label: name(entry) }),
    togglePair: (a, b) => {
      const id = `pair:${a.id}|${b.id}`;
      if (playingId === id) players.stopProgram();
      else void players.playLayers(id, [a, b].map((e) => ({ path: e.absPath, on: true, label: name(e), trimDb: null })), { align: true, repeat: true });
    },
  };
}
