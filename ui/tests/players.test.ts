import { expect, test } from 'vitest';
import type { Bridge } from '../src/bridge/api';
import type { KeyValueStore } from '../src/app/settings';
import { Players, type PlayerStates } from '../src/common/players';

function memoryStore(): KeyValueStore {
  const entries = new Map<string, string>();
  return {
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => void entries.set(key, value),
    removeItem: (key) => void entries.delete(key),
  };
}

// The changes below touch no audio element and no command of the program.
const noBridge = (): Bridge => {
  throw new Error('no call to the program was expected');
};

test.each<{ slice: string; selector: (states: PlayerStates) => unknown; hears: (players: Players) => void; other: (players: Players) => void }>([
  { slice: 'the level', selector: (states) => states.level, hears: (players) => players.setVolume(0.5), other: (players) => players.closeProgramBar() },
  { slice: 'a preview mute', selector: (states) => states.preview.muted['a'] === true, hears: (players) => players.setMuted('a', true), other: (players) => players.setVolume(0.25) },
  { slice: "the program's player", selector: (states) => states.program, hears: (players) => players.closeProgramBar(), other: (players) => players.setMuted('a', true) },
])("a subscriber of $slice hears its own changes and none of another slice's", ({ selector, hears, other }) => {
  const players = new Players(noBridge, memoryStore());
  let calls = 0;
  const stop = players.subscribe(selector, () => calls++);
  other(players);
  other(players);
  expect(calls).toBe(0);
  hears(players);
  expect(calls).toBe(1);
  stop();
  players.setVolume(0.75);
  players.setMuted('a', false);
  players.closeProgramBar();
  expect(calls).toBe(1);
});
