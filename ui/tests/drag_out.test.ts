import { afterEach, describe, expect, test, vi } from 'vitest';
import { realBridge } from '../src/bridge/api';
import type { Asset, Decisions, StereoPair } from '../src/records/types';
import { allLanes, laneFiles, laneGroups, type LaneGroup } from '../src/features/session/arrange';
import {
  DRAG_OUT_GUARD_MS,
  DragOutGuard,
  SERVE_DRAG_NOTE,
  dragOutBegins,
  dragOutOf,
  groupDragLabel,
  laneDragHint,
  pageDragOutGuard,
  startDragOut,
} from '../src/common/drag_out';
import { asset } from './fixtures';

describe('the drag-out guard', () => {
  // Steps "<ms after the start> <what>": raise a drag, end the first or second drag raised, or look that the
  // guard is up or down.
  test.each([
    { what: 'is down before any drag', steps: '0 down' },
    { what: 'stays up without an end until a minute has passed', steps: `0 raise, ${DRAG_OUT_GUARD_MS - 1} up, ${DRAG_OUT_GUARD_MS} down` },
    { what: 'drops at the end of the drag', steps: '0 raise, 10 up, 2000 end1, 2000 down' },
    { what: 'the end of an earlier drag leaves a later one guarded', steps: '0 raise, 70000 raise, 70010 end1, 70010 up, 70020 end2, 70020 down' },
    { what: 'a new drag gets its own minute', steps: '0 raise, 50000 raise, 100000 up, 110000 down' },
  ])('$what', ({ steps }) => {
    let now = 0;
    const guard = new DragOutGuard(() => now);
    const turns: number[] = [];
    for (const step of steps.split(', ')) {
      const [at, what] = step.split(' ') as [string, string];
      now = 1_000_000 + Number(at);
      if (what === 'raise') turns.push(guard.raise());
      else if (what === 'end1') guard.lower(turns[0]!);
      else if (what === 'end2') guard.lower(turns[1]!);
      else expect(guard.up, step).toBe(what === 'up');
    }
  });
});

describe('starting a drag', () => {
  test('an empty list asks for nothing and raises no guard', async () => {
    const guard = new DragOutGuard(() => 0);
    const start = vi.fn(() => Promise.resolve(null));
    await startDragOut([], guard, start);
    expect(start).not.toHaveBeenCalled();
    expect(guard.up).toBe(false);
  });

  test('the guard is up while the drag runs and drops when the drag reports its end', async () => {
    const guard = new DragOutGuard(() => 0);
    let ended = () => {};
    const start = vi.fn((_items: string[], end: () => void) => {
      ended = end;
      return Promise.resolve(null);
    });
    await startDragOut(['/m/Kick.wav', '/m/Snare.wav'], guard, start);
    expect(start.mock.calls[0]?.[0]).toEqual(['/m/Kick.wav', '/m/Snare.wav']);
    expect(guard.up).toBe(true);
    ended();
    expect(guard.up).toBe(false);
  });

  test.each([
    {
      what: 'the program refuses in a browser',
      failure: 'Dragging into a DAW works only in the Vorn window, not in a browser.' as unknown,
      shown: "Couldn't start the drag: Dragging into a DAW works only in the Vorn window, not in a browser.",
    },
    { what: 'the program could not be reached', failure: new Error('Lost the connection to Vorn Audio.'), shown: "Couldn't start the drag: Lost the connection to Vorn Audio." },
    { what: 'an unreadable failure', failure: { code: 3 }, shown: "Couldn't start the drag: Something went wrong. Please try again." },
  ])('a start that fails drops the guard at once: $what', async ({ failure, shown }) => {
    const guard = new DragOutGuard(() => 0);
    await expect(startDragOut(['/m/Kick.wav'], guard, () => Promise.reject(failure))).rejects.toBe(shown);
    expect(guard.up).toBe(false);
  });

  test.each([
    { what: 'a press without movement', to: [0, 0], begins: false },
    { what: 'a small wobble', to: [3, 3], begins: false },
    { what: 'a move of five pixels', to: [3, 4], begins: true },
    { what: 'a move up and left', to: [-10, -2], begins: true },
  ])('$what: drag begins $begins', ({ to, begins }) => {
    expect(dragOutBegins(100, 100, 100 + to[0]!, 100 + to[1]!)).toBe(begins);
  });

  test.each([
    { what: 'the window', bridge: { isDemo: false, canDragOut: true }, windowShown: true, kind: 'window' },
    { what: 'a browser on serve mode', bridge: { isDemo: false, canDragOut: true }, windowShown: false, kind: 'serve' },
    { what: 'the demo in the window', bridge: { isDemo: true, canDragOut: false }, windowShown: true, kind: 'none' },
    { what: 'the demo in a browser', bridge: { isDemo: true, canDragOut: false }, windowShown: false, kind: 'none' },
  ] as const)('what $what offers: $kind', ({ bridge, windowShown, kind }) => {
    expect(dragOutOf(bridge, windowShown)).toBe(kind);
  });
});

describe('what the handles drag', () => {
  const kick = asset({ fileName: 'Kick.wav', group: 'drums' });
  const acoustic = asset({ fileName: 'Acoustic.wav', group: 'guitars' });
  const left = asset({ fileName: 'Gtr L.wav', group: 'guitars' });
  const right = asset({ fileName: 'Gtr R.wav', group: 'guitars' });
  const solo = asset({ fileName: 'Solo.wav', group: 'guitars' });
  const midi = (fileName: string): Asset => asset({ fileName, group: 'keys', extension: 'mid', kind: 'midi', container: 'midi', audio: null });
  const keys = midi('Keys.mid');
  const pad = midi('Pad.mid');
  const pair: StereoPair = { left: left.id, right: right.id, name: 'Gtr', confidence: 'high', reason: '' };
  // The pair sits between two single lanes of its group.
  const decisions: Decisions = {
    [acoustic.id]: { group: 'guitars', name: 'Acoustic', order: 0 },
    [left.id]: { group: 'guitars', name: 'Gtr', order: 1 },
    [solo.id]: { group: 'guitars', name: 'Solo', order: 2 },
  };
  const tracks = [solo, kick, left, acoustic, pad, keys];
  const groups: LaneGroup[] = laneGroups({
    tracks,
    pairs: [pair],
    assets: new Map([...tracks, right].map((file) => [file.id, file])),
    decisions,
    mix: null,
  });
  const groupLanes = (id: string) => groups.find((entry) => entry.group.id === id)?.lanes ?? [];
  const lane = (name: string) => allLanes(groups).filter((candidate) => candidate.name === name);

  test.each([
    { what: 'a lane of one file', lanes: () => lane('Kick'), files: [kick] },
    { what: 'a joined pair: its left file, then the partner', lanes: () => lane('Gtr'), files: [left, right] },
    { what: 'a group with a pair in the middle', lanes: () => groupLanes('guitars'), files: [acoustic, left, right, solo] },
    { what: 'MIDI lanes drag their files', lanes: () => groupLanes('keys'), files: [keys, pad] },
  ])('$what', ({ lanes, files }) => {
    expect(laneFiles(lanes())).toEqual(files.map((file) => file.absPath));
  });

  test.each([
    { group: 'guitars', name: 'Guitars', label: 'Drag to DAW: Guitars, 4 files' },
    { group: 'drums', name: 'Drums', label: 'Drag to DAW: Drums, 1 file' },
  ])("the $name handle reads out the files it drags, a pair's partner counted", ({ group, name, label }) => {
    expect(groupDragLabel(name, groupLanes(group))).toBe(label);
  });

  test("a lane's handle is hinted with its name", () => {
    expect(laneDragHint(lane('Gtr')[0]!)).toBe('Gtr: drag into your DAW');
  });
});

describe('the bridge in the window', () => {
  const posted: { cmd: string; args: Record<string, unknown> }[] = [];
  let answer: unknown = { ok: true, value: null };

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  function windowBridge() {
    posted.length = 0;
    const page: Record<string, unknown> = {
      webkit: {
        messageHandlers: {
          vorn: {
            postMessage: (message: { cmd: string; args: Record<string, unknown> }) => {
              posted.push(message);
              return Promise.resolve(answer);
            },
          },
        },
      },
      location: { href: 'vorn://page/' },
    };
    vi.stubGlobal('window', page);
    return { bridge: realBridge(), page: page as { __vornChannel?: (channel: number, message: unknown) => void } };
  }

  function channelOf(message: { args: Record<string, unknown> }): number {
    return Number(String(message.args.onEvent).replace('__CHANNEL__:', ''));
  }

  test('sends the paths with a channel that still hears the end after the call was answered', async () => {
    vi.useFakeTimers();
    answer = { ok: true, value: null };
    const { bridge, page } = windowBridge();
    await bridge.dragOut(['/m/Kick.wav', '/m/Gtr L.wav']);
    expect(posted).toHaveLength(1);
    expect(posted[0]).toMatchObject({ cmd: 'start_drag', args: { items: ['/m/Kick.wav', '/m/Gtr L.wav'] } });
    expect(pageDragOutGuard.up).toBe(true);
    page.__vornChannel?.(channelOf(posted[0]!), { dropped: true });
    expect(pageDragOutGuard.up).toBe(false);
  });

  test('without an end the guard gives up after a minute', async () => {
    vi.useFakeTimers();
    answer = { ok: true, value: null };
    const { bridge } = windowBridge();
    await bridge.dragOut(['/m/Kick.wav']);
    vi.advanceTimersByTime(DRAG_OUT_GUARD_MS - 1);
    expect(pageDragOutGuard.up).toBe(true);
    vi.advanceTimersByTime(1);
    expect(pageDragOutGuard.up).toBe(false);
  });

  test('a refused start shows the reason and lowers the guard', async () => {
    answer = { ok: false, error: SERVE_DRAG_NOTE };
    const { bridge } = windowBridge();
    await expect(bridge.dragOut(['/m/Kick.wav'])).rejects.toBe(`Couldn't start the drag: ${SERVE_DRAG_NOTE}`);
    expect(pageDragOutGuard.up).toBe(false);
  });

  test('an empty list sends nothing', async () => {
    const { bridge } = windowBridge();
    await bridge.dragOut([]);
    expect(posted).toEqual([]);
    expect(pageDragOutGuard.up).toBe(false);
  });
});
