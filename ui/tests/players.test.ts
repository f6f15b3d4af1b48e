import { expect, test, vi } from 'vitest';
import type { Bridge } from '../src/bridge/api';
import type { KeyValueStore } from '../src/app/settings';
import { Players, type PlayerStates } from '../src/common/players';
import { previewRoute, type PreviewRoute } from '../src/common/player';
import type { Asset } from '../src/records/types';
import { asset } from './fixtures';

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

// A sound the program can't play (removed since it was listed, refused by the decoder) is that sound's fault: the
// page says why and goes on playing through the program's device, where a device that won't open moves it to the
// window's own playback.
test.each<[string, string | null, boolean]>([
  ['a file that is gone', 'Studio Out', false],
  ['a device that will not open', null, true],
])('a play the program refuses because of %s', (_name, device, fallsBack) =>
  withFakes(async () => {
    const calls: unknown[][] = [];
    const refused = 'kick.wav was not found.';
    let plays = 0;
    const bridge = {
      ...programBridge(calls),
      playerPlay: async (path: string) => {
        calls.push(['play', path]);
        if (++plays === 1) throw new Error(refused);
        return { device: 'Studio Out', durationSecs: 10, error: null };
      },
      playerStatus: async () => ({ device, playing: false, positionSecs: null, durationSecs: null, error: null }),
    } as unknown as Bridge;
    const players = new Players(() => bridge, memoryStore());
    await players.play('kick', '/music/kick.wav');
    expect(players.states.program.error).toBe(refused);
    expect(players.states.program.fellBack === true).toBe(fallsBack);
    expect(FakeAudio.made.length > 0).toBe(fallsBack);
    if (fallsBack) return;
    expect(players.states.program.playingId).toBeNull();
    // The next sound goes to the program's player again.
    await players.play('snare', '/music/snare.wav');
    expect(calls.filter((c) => c[0] === 'play')).toEqual([['play', '/music/kick.wav'], ['play', '/music/snare.wav']]);
    expect(players.states.program.playingId).toBe('snare');
    expect(players.states.program.error).toBeNull();
    expect(FakeAudio.made).toHaveLength(0);
  }),
);

// With no device the window plays the file itself; a file gone since it was listed never starts there, and the
// transport bar must say so rather than show it playing at 0:00 for good.
test('a file the window cannot play ends its sound and says why', () =>
  withFakes(async () => {
    const bridge = {
      ...programBridge([]),
      playerPlay: async () => {
        throw new Error('The output device did not open.');
      },
      playerStatus: async () => ({ device: null, playing: false, positionSecs: null, durationSecs: null, error: null }),
    } as unknown as Bridge;
    const players = new Players(() => bridge, memoryStore());
    await players.play('kick', '/music/Kick.wav');
    expect(players.states.program.fellBack).toBe(true);
    expect(players.states.program.playingId).toBe('kick');
    const element = FakeAudio.made[0];
    expect(element).toBeDefined();
    element?.listeners.get('error')?.();
    expect(players.states.program.playingId).toBeNull();
    expect(players.states.program.error).toBe(
      "Kick.wav can't be played here (moved, or a format this computer can't preview). Vorn can still read and deliver it.",
    );
  }),
);

test.each<[string, boolean, (number | null)[], PreviewRoute]>([
  ['one file, a device', true, [240], 'file'],
  ['one file of unknown length', true, [null], 'file'],
  ['a few short sounds', true, [2, 12.5, 30], 'layers'],
  ['a sound longer than the program holds', true, [2, 30.5], 'page'],
  ['a sound of unknown length among several', true, [2, null], 'page'],
  ['nine short sounds', true, [1, 1, 1, 1, 1, 1, 1, 1, 1], 'page'],
  ['eight short sounds', true, [1, 1, 1, 1, 1, 1, 1, 1], 'layers'],
  ['two long stems in step', true, [180, 180], 'page'],
  ['one file, no device', false, [240], 'page'],
  ['short sounds, no device', false, [2, 3], 'page'],
])('the preview of %s plays %s', (_name, usable, lengths, route) => {
  expect(previewRoute(usable, lengths)).toBe(route);
});

// An audio element of the web view, as far as the players use one.
class FakeAudio {
  static made: FakeAudio[] = [];
  readyState = 1;
  currentTime = 0;
  duration = 10;
  ended = false;
  muted = false;
  volume = 1;
  loop = false;
  preload = '';
  constructor(readonly src: string) {
    FakeAudio.made.push(this);
  }
  readonly listeners = new Map<string, () => void>();
  play() {
    return Promise.resolve();
  }
  pause() {}
  addEventListener(name: string, listener: () => void) {
    this.listeners.set(name, listener);
  }
  removeAttribute() {}
}

function programBridge(calls: unknown[][], select: () => Promise<unknown> = async () => ({})): Bridge {
  const log =
    (name: string, answer: unknown = null) =>
    async (...args: unknown[]) => {
      calls.push([name, ...args]);
      return answer;
    };
  return {
    playerVolume: log('volume'),
    playerSelect: async (...args: unknown[]) => {
      calls.push(['select', ...args]);
      return select();
    },
    playerPlay: log('play', { device: 'Studio Out', durationSecs: 200, error: null }),
    playerLayers: log('layers', { device: 'Studio Out', durationSecs: 20, error: null }),
    playerLayersSeek: log('layersSeek'),
    playerLayerOn: log('layerOn'),
    playerStop: log('stop'),
    playerStatus: async () => ({ playing: true, positionSecs: 4.5, durationSecs: 200, error: null }),
  } as unknown as Bridge;
}

async function withFakes(body: () => Promise<void>): Promise<void> {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', () => 0);
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  vi.stubGlobal('Audio', FakeAudio);
  FakeAudio.made = [];
  try {
    await body();
  } finally {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  }
}

test("a file previewed plays through the program's device from its start, follows it, moves and stops there", () =>
  withFakes(async () => {
    const calls: unknown[][] = [];
    const players = new Players(() => programBridge(calls), memoryStore());
    const file = asset({ fileName: 'Kick.wav', audio: { durationSecs: 200 } });
    players.toggle(file, 12);
    await vi.advanceTimersByTimeAsync(150);
    expect(calls).toContainEqual(['play', '/music/Song/Kick.wav', 12, false, null]);
    expect(FakeAudio.made).toHaveLength(0);
    expect(players.states.preview).toMatchObject({ playingId: file.id, device: 'Studio Out', position: 4.5, length: 200 });
    players.seekTo(0.5);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((c) => c[0] === 'play').at(-1)).toEqual(['play', '/music/Song/Kick.wav', 100, false, null]);
    expect(players.states.preview.playingId).toBe(file.id);
    calls.length = 0;
    players.stopPreview();
    expect(calls).toEqual([['stop']]);
    expect(players.states.preview.playingId).toBeNull();
  }));

// Even level trims each sample as it starts: a seek starts it again, and must keep the trim or its level jumps.
test("a seek keeps the level trim of the sound the program's player plays", () =>
  withFakes(async () => {
    const calls: unknown[][] = [];
    const players = new Players(() => programBridge(calls), memoryStore());
    void players.play('s1', '/m/quiet.wav', { trimDb: 9.5 });
    await vi.advanceTimersByTimeAsync(150);
    players.seek(8);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((c) => c[0] === 'play')).toEqual([
      ['play', '/m/quiet.wav', 0, false, 9.5],
      ['play', '/m/quiet.wav', 8, false, 9.5],
    ]);
  }));

// The first sound of a session opens the device first, which can take seconds: a Stop pressed meanwhile stops it.
test("a sound stopped while the program's player is still opening its device never plays", () =>
  withFakes(async () => {
    const calls: unknown[][] = [];
    let opened: (value: unknown) => void = () => undefined;
    const players = new Players(() => programBridge(calls, () => new Promise((resolve) => (opened = resolve))), memoryStore());
    players.toggleProgram('s1', '/m/kick.wav');
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.some((c) => c[0] === 'select')).toBe(true);
    players.toggleProgram('s1', '/m/kick.wav');
    expect(players.states.program.playingId).toBeNull();
    opened({});
    await vi.advanceTimersByTimeAsync(500);
    expect(calls.filter((c) => c[0] === 'play')).toEqual([]);
    expect(players.states.program.playingId).toBeNull();
  }));

// A muted lane previewed alone takes the program's level to 0 for it; a file that can't be played must not leave it
// there for every sound after it.
test("a muted file the program's player refuses gives the level back", () =>
  withFakes(async () => {
    const calls: unknown[][] = [];
    const bridge = {
      ...programBridge(calls),
      playerPlay: async (...args: unknown[]) => {
        calls.push(['play', ...args]);
        throw new Error('That file is gone.');
      },
      // The device is there: the file alone is refused.
      playerStatus: async () => ({ playing: false, positionSecs: 0, durationSecs: 0, error: null, device: 'Studio Out' }),
    } as unknown as Bridge;
    const players = new Players(() => bridge, memoryStore());
    const file = asset({ fileName: 'Kick.wav', audio: { durationSecs: 200 } });
    players.setMuted(file.id, true);
    players.toggle(file, 0);
    await vi.advanceTimersByTimeAsync(150);
    const volumes = calls.filter((c) => c[0] === 'volume').map((c) => c[1]);
    expect(volumes).toContain(0);
    expect(volumes.at(-1)).toBe(players.states.level);
  }));

test("a preview stopped while the program's player is still starting it is stopped there too", () =>
  withFakes(async () => {
    const calls: unknown[][] = [];
    let answer: (value: unknown) => void = () => undefined;
    const bridge = {
      ...programBridge(calls),
      playerPlay: (...args: unknown[]) => {
        calls.push(['play', ...args]);
        return new Promise((resolve) => (answer = resolve));
      },
    } as unknown as Bridge;
    const players = new Players(() => bridge, memoryStore());
    const file = asset({ fileName: 'Kick.wav', audio: { durationSecs: 200 } });
    players.toggle(file, 0);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.some((c) => c[0] === 'play')).toBe(true);
    players.toggle(file);
    expect(players.states.preview.playingId).toBeNull();
    answer({ device: 'Studio Out', durationSecs: 200, error: null });
    await vi.advanceTimersByTimeAsync(500);
    expect(calls.at(-1)).toEqual(['stop']);
    expect(players.states.preview.playingId).toBeNull();
    expect(calls.filter((c) => c[0] === 'status' || c[0] === 'play')).toHaveLength(1);
  }));

test("a few short sounds play as the program's layers, a mute turns one off, and a seek moves them", () =>
  withFakes(async () => {
    const calls: unknown[][] = [];
    const players = new Players(() => programBridge(calls), memoryStore());
    const kick = asset({ fileName: 'Kick.wav', audio: { durationSecs: 2 } });
    const snare = asset({ fileName: 'Snare.wav', audio: { durationSecs: 3 } });
    players.setMuted(snare.id, true);
    players.toggleMany('all', [kick, snare]);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toContainEqual([
      'layers',
      [
        { path: '/music/Song/Kick.wav', on: true, trimDb: null },
        { path: '/music/Song/Snare.wav', on: false, trimDb: null },
      ],
      false,
      false,
    ]);
    players.setMuted(snare.id, false);
    players.setMuted(kick.id, true);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((c) => c[0] === 'layerOn').slice(-2)).toEqual([
      ['layerOn', 0, false],
      ['layerOn', 1, true],
    ]);
    players.skip(1);
    expect(calls.at(-1)).toEqual(['layersSeek', 1]);
    expect(FakeAudio.made).toHaveLength(0);
  }));

test.each<[string, (calls: unknown[][]) => Bridge, number]>([
  ['the device does not open', (calls) => programBridge(calls, async () => Promise.reject(new Error('No output device is connected.'))), 1],
  ['several long stems are played in step', (calls) => programBridge(calls), 2],
])('the page plays the preview itself when %s', (_name, bridge, elements) =>
  withFakes(async () => {
    const calls: unknown[][] = [];
    const players = new Players(() => bridge(calls), memoryStore());
    const stems = Array.from({ length: elements }, (_, i) => asset({ fileName: `Stem ${i}.wav`, audio: { durationSecs: 180 } }));
    if (elements === 1) players.toggle(stems[0] as Asset);
    else players.toggleMany('all', stems);
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeAudio.made.map((a) => a.src)).toEqual(stems.map((s) => `/file/music/Song/${encodeURIComponent(s.fileName)}`));
    expect(calls.some((c) => c[0] === 'play' || c[0] === 'layers')).toBe(false);
    expect(players.states.preview.device).toBeNull();
    expect(players.states.preview.playingId).not.toBeNull();
  }),
);
