import { expect, test, vi } from 'vitest';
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

// The program's player as a page sees it when its device stops under a playing file.
test("a device that stops under the program's player ends the sound and shows why", async () => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', () => 0);
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  try {
    const stopped = 'The output device stopped: the card went away.';
    let polls = 0;
    const bridge = {
      playerVolume: async () => null,
      playerSelect: async () => ({}),
      playerPlay: async () => ({ device: 'Studio Out', durationSecs: 10, error: null }),
      playerStatus: async () =>
        ++polls < 3 ? { playing: true, positionSecs: polls * 0.1, durationSecs: 10, error: null } : { playing: false, positionSecs: 0, durationSecs: null, error: stopped },
    } as unknown as Bridge;
    const players = new Players(() => bridge, memoryStore());
    await players.play('kick', '/music/kick.wav');
    expect(players.states.program.playingId).toBe('kick');
    await vi.advanceTimersByTimeAsync(150);
    expect(players.states.program.position).toBeCloseTo(0.1);
    expect(players.states.program.error).toBeNull();
    await vi.advanceTimersByTimeAsync(300);
    expect(players.states.program.playingId).toBeNull();
    expect(players.states.program.error).toBe(stopped);
  } finally {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  }
});
