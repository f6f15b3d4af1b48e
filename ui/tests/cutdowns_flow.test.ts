// The Cutdowns screen's work against the demo's answers: find, listen, try another, make and undo in order; a
// stopped job whose answer comes late; the stale stems sentence; a Find pressed while the stems are read; and the
// memory saved once after a burst of changes.

import { afterEach, describe, expect, test, vi } from 'vitest';
import type { Bridge } from '../src/bridge/api';
import { demoCutdownsOperations } from '../src/bridge/demo_cutdowns';
import type { Players } from '../src/common/players';
import { CutdownsController } from '../src/features/cutdowns/cutdowns_controller';
import { STALE_TEXT, specLineText } from '../src/features/cutdowns/cutdowns';
import { setPathAsker } from '../src/bridge/paths';

interface Played {
  id: string;
  path: string;
  label: string | undefined;
}

function fakePlayers(): { players: Players; played: Played[] } {
  const played: Played[] = [];
  const program = { playingId: null as string | null, position: 0 };
  const players = {
    states: { program },
    play: async (id: string, path: string, options: { label?: string } = {}) => {
      program.playingId = id;
      played.push({ id, path, label: options.label });
    },
    stopAll: () => {
      program.playingId = null;
    },
    stopProgram: () => {
      program.playingId = null;
    },
  } as unknown as Players;
  return { players, played };
}

function demoBridge(change: Partial<Bridge> = {}): Bridge {
  return { isDemo: true, exportText: async () => null, ...demoCutdownsOperations(), ...change } as unknown as Bridge;
}

// The screen keeps each folder's memory for the page's run, so each test opens a folder of its own.
let folders = 0;
const nextRoot = () => `/Demo/Stems ${++folders}`;
const read = { state: 'read', done: 5, total: 5, found: 5, message: null } as const;

// A call whose demo answers come after a pause, with the pauses run through.
async function settled<T>(call: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return call;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the Cutdowns screen’s work', () => {
  // The screen tells a find's result (and gives its heading the focus) only for edits found on this visit.
  test('edits are told as found after a find, not while finding again, after a make, or when remembered', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const controller = new CutdownsController(() => demoBridge(), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    expect([controller.view.found, controller.view.said]).toEqual([true, null]);
    const again = controller.findEdits();
    expect(controller.view.found).toBe(false);
    await settled(again);
    expect(controller.view.found).toBe(true);
    const making = controller.make(null);
    expect(controller.view.found).toBe(false);
    await settled(making);

    const returned = new CutdownsController(() => demoBridge(), fakePlayers().players);
    await settled(returned.open(ROOT));
    expect([returned.view.memory?.preview.lengths.length, returned.view.found]).toEqual([3, false]);
  });

  test('find, listen, try another, make and undo', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const { players, played } = fakePlayers();
    const undone: string[] = [];
    const demo = demoBridge();
    const cutdownUndo = (folder: string) => {
      undone.push(folder);
      return demo.cutdownUndo(folder);
    };
    const controller = new CutdownsController(() => demoBridge({ cutdownUndo }), players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    const finding = controller.findEdits();
    expect(controller.view.busy).toBe('finding');
    await vi.runAllTimersAsync();
    await finding;
    const memory = controller.view.memory;
    expect(memory?.preview.lengths.map((l) => l.length)).toEqual([60, 30, 15]);
    expect(memory?.picked['30']).toEqual({ candidate: 0, segments: null, touched: false });
    expect(controller.view.busy).toBeNull();

    const listening = controller.listen(30);
    await vi.runAllTimersAsync();
    await listening;
    expect(controller.view.memory?.heard['30']?.candidate?.segments).toEqual([[32, 40], [76, 80]]);
    expect(played.at(-1)).toEqual({ id: 'cutdown-30', path: '/Demo/Auditions/full-30.wav', label: '30 s cutdown · Full' });
    expect(controller.playing(30)).toBe(true);

    const asking = controller.another(60, 'any');
    await vi.runAllTimersAsync();
    await asking;
    const after = controller.view.memory;
    expect(after?.extra['60']?.map((c) => c.asked)).toEqual([true]);
    expect(after?.picked['60']).toEqual({ candidate: 2, segments: null, touched: true });
    expect(played.at(-1)?.label).toBe('60 s cutdown · Full (another)');

    // The demo has one other edit per length: asking again says there is none.
    const again = controller.another(60, 'start');
    await vi.runAllTimersAsync();
    await again;
    expect(controller.view.memory?.noOther['60']).toBe('There is no other edit of this length.');
    expect(controller.view.memory?.extra['60']).toHaveLength(1);

    const making = controller.make(null);
    expect(controller.view.note).toBe('Measuring the track…');
    await vi.runAllTimersAsync();
    await making;
    expect(controller.view.memory?.phase).toBe('done');
    expect(controller.view.memory?.run?.result.edits.map((e) => e.length)).toEqual([60, 30, 15]);
    expect(controller.view.memory?.run?.result.edits[0]?.bars).toBe('9-24, 65-73');

    // A double-click on Undo sends one undo: the second would race the first over the same files.
    const undoing = Promise.all([controller.undo(), controller.undo()]);
    expect(controller.view.busy).toBe('undoing');
    await vi.runAllTimersAsync();
    await undoing;
    expect(undone).toHaveLength(1);
    expect(controller.view.busy).toBeNull();
    expect(controller.view.memory?.phase).toBe('ready');
    expect(controller.view.said).toBe('The cutdowns folder was removed. Nothing else was touched.');
  });

  test('a stopped Find drops its late answer and says so', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const cancel = vi.fn(async () => null);
    const controller = new CutdownsController(() => demoBridge({ cutdownCancel: cancel }), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    const finding = controller.findEdits();
    controller.stop();
    await vi.runAllTimersAsync();
    await finding;
    expect(cancel).toHaveBeenCalledOnce();
    expect(controller.view.memory).toBeNull();
    expect(controller.view.busy).toBeNull();
    expect(controller.view.said).toBe('Stopped.');
  });

  // The demo's run finishes whatever the stop: the answer a stop reached only after the folder was made.
  test.each([
    ['a Stop', (controller: CutdownsController) => controller.stop()],
    ['leaving the screen', (controller: CutdownsController) => controller.leave()],
  ] as const)('a Make that made its folder before %s reached it keeps the cutdowns and their Undo', async (_name, stopIt) => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const cancel = vi.fn(async () => null);
    const controller = new CutdownsController(() => demoBridge({ cutdownCancel: cancel }), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    const making = controller.make(null);
    stopIt(controller);
    await settled(making);
    expect(cancel).toHaveBeenCalledOnce();
    expect(controller.view.busy).toBeNull();
    expect(controller.view.memory?.phase).toBe('done');
    expect(controller.view.memory?.run?.result.edits.map((e) => e.length)).toEqual([60, 30, 15]);
    expect(controller.view.said).toBe('Stopped too late: the cutdowns were made.');
  });

  test('a Make left for another folder keeps its cutdowns in the memory of the folder it was made for', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const save = vi.fn(async () => null);
    const controller = new CutdownsController(() => demoBridge({ cutdownMemorySave: save }), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    const making = controller.make(null);
    const other = controller.open(nextRoot());
    await settled(making);
    await settled(other);
    expect(controller.view.memory).toBeNull();
    expect(save).toHaveBeenLastCalledWith(ROOT, 'demo', expect.objectContaining({ phase: 'done' }));
    await settled(controller.open(ROOT));
    expect(controller.view.memory?.phase).toBe('done');
    expect(controller.view.memory?.run?.result.outDir).toBeTruthy();
  });

  test('a Make stopped in time says it was stopped when the screen is shown again', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const stopped = async () => {
      throw new Error('Stopped before finishing. Nothing was changed.');
    };
    const controller = new CutdownsController(() => demoBridge({ cutdownRun: stopped } as unknown as Partial<Bridge>), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    const making = controller.make(null);
    controller.leave();
    await settled(making);
    expect(controller.view.memory?.phase).toBe('ready');
    expect(controller.view.said).toBe('Making the cutdowns was stopped when you left the screen.');
  });

  test('changed stems turn an audition’s failure into the stale sentence, not an error', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const changed = async () => {
      throw new Error(STALE_TEXT);
    };
    const controller = new CutdownsController(() => demoBridge({ cutdownAudition: changed }), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    const finding = controller.findEdits();
    await vi.runAllTimersAsync();
    await finding;
    await settled(controller.listen(30));
    expect(controller.view.memory?.stale).toBe(STALE_TEXT);
    expect(controller.view.error).toBeNull();
    expect(controller.view.busy).toBeNull();
  });

  test.each([
    ['read', { ...read }, null],
    ['failed', { state: 'failed', done: 0, total: 0, found: 0, message: 'the disk went away.' }, "Vorn couldn't read the stems, so it didn't look for edits: the disk went away."],
    ['stopped', { state: 'stopped', done: 2, total: 5, found: 5, message: null }, "Reading the stems was stopped, so Vorn didn't look for edits. Press Find edits to look now."],
  ] as const)('a Find pressed while the stems are read waits, then the scan ends %s', async (_name, ending, error) => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const preview = vi.fn(demoCutdownsOperations().cutdownPreview);
    const controller = new CutdownsController(() => demoBridge({ cutdownPreview: preview }), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading({ state: 'reading', done: 2, total: 5, found: 5, message: null });
    await settled(controller.findEdits());
    expect(controller.view.busy).toBe('waiting');
    expect(preview).not.toHaveBeenCalled();
    controller.setReading(ending);
    await vi.runAllTimersAsync();
    expect(preview).toHaveBeenCalledTimes(error === null ? 1 : 0);
    expect(controller.view.error).toBe(error);
    expect(controller.view.memory !== null).toBe(error === null);
  });

  test('a burst of changes is saved once, 400 ms after the last', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const save = vi.fn(async () => null);
    const controller = new CutdownsController(() => demoBridge({ cutdownMemorySave: save }), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    const finding = controller.findEdits();
    await vi.advanceTimersByTimeAsync(700);
    await finding;
    save.mockClear();
    controller.update({ title: 'M' });
    await vi.advanceTimersByTimeAsync(300);
    controller.update({ title: 'Mi' });
    await vi.advanceTimersByTimeAsync(300);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(150);
    expect(save).toHaveBeenCalledOnce();
    expect(save.mock.calls[0]).toEqual([ROOT, 'demo', expect.objectContaining({ v: 1, title: 'Mi' })]);
  });

  test('a folder opened again shows its edits at once, and says when its stems changed since', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    let key = 'demo';
    const load = vi.fn(async () => null);
    const bridge = demoBridge({ cutdownStemsKey: async () => key, cutdownMemoryLoad: load });
    const controller = new CutdownsController(() => bridge, fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    await settled(controller.open(nextRoot()));
    expect(controller.view.memory).toBeNull();
    load.mockClear();
    key = 'changed';
    await settled(controller.open(ROOT));
    expect(load).not.toHaveBeenCalled();
    expect(controller.view.memory?.preview.track).toBe('Midnight Drive');
    expect(controller.view.memory?.stale).toBe(STALE_TEXT);
  });

  test.each([
    ['a spec with a naming pattern', { name: 'Trailer house', naming: { pattern: '{title}_{length}' } }, 'Named and checked by Trailer house ({title}_{length}).', '{title}_{length}'],
    ['a spec that sets no names', { name: '  ', naming: null }, 'Checked by Untitled spec (it sets no file names).', null],
  ] as const)('%s chosen in the spec dialog names and checks the run, and No spec drops it', async (_name, spec, line, pattern) => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const asked: string[] = [];
    setPathAsker(async (request) => {
      asked.push(request.title);
      return ['/Briefs/house.vornspec'];
    });
    const run = vi.fn(demoCutdownsOperations().cutdownRun);
    const opened = vi.fn(async () => ({ spec, origin: '', rules: [], cautions: [], news: {} }));
    const controller = new CutdownsController(() => demoBridge({ cutdownRun: run, givenSpecOpen: opened } as unknown as Partial<Bridge>), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    await settled(controller.pickSpec());
    expect(asked).toEqual(['Open a spec you were given']);
    expect(opened).toHaveBeenCalledWith('/Briefs/house.vornspec');
    const chosen = controller.view.memory?.spec;
    expect(chosen && specLineText(chosen)).toBe(line);
    await settled(controller.make(null));
    expect(run.mock.calls[0]?.[1].pattern).toBe(pattern);
    expect(run.mock.calls[0]?.[2]).toBe('/Briefs/house.vornspec');
    controller.backToEdits();
    controller.clearSpec();
    await settled(controller.make(null));
    expect(run.mock.calls[1]?.[1].pattern).toBeNull();
    expect(run.mock.calls[1]?.[2]).toBeNull();
  });

  test('a spec chosen while another song was opened is not given to that song', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const OTHER = nextRoot();
    let answer: (paths: string[]) => void = () => undefined;
    setPathAsker(() => new Promise((resolve) => (answer = resolve)));
    const opened = vi.fn(async () => ({ spec: { name: 'Trailer house', naming: { pattern: '{title}_{length}' } }, origin: '', rules: [], cautions: [], news: {} }));
    const controller = new CutdownsController(() => demoBridge({ givenSpecOpen: opened } as unknown as Partial<Bridge>), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    const picking = controller.pickSpec();
    await settled(controller.open(OTHER));
    answer(['/Briefs/house.vornspec']);
    await settled(picking);
    expect(controller.view.root).toBe(OTHER);
    expect(controller.view.memory?.spec ?? null).toBeNull();
  });

  test('a spec that cannot be opened is said as an error and keeps the spec there was', async () => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    setPathAsker(async () => ['/Briefs/broken.vornspec']);
    const opened = async () => {
      throw new Error('That spec file is damaged.');
    };
    const controller = new CutdownsController(() => demoBridge({ givenSpecOpen: opened } as unknown as Partial<Bridge>), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    await settled(controller.pickSpec());
    expect(controller.view.error).toBe('That spec file is damaged.');
    expect(controller.view.memory?.spec).toBeNull();
  });

  test.each([
    ['the program plays it', { playing: true, positionSecs: 3.25, durationSecs: 30 }, [3.25, 3.25]],
    // The time since the audition began: the 1.5 s waited, and the pauses of the demo's answers after it started.
    ['the program plays nothing (the window plays it)', { playing: false, positionSecs: 0, durationSecs: null }, [1.5, 2.5]],
    ['the program says a place past the edit', { playing: true, positionSecs: 95, durationSecs: 120 }, [30, 30]],
  ] as const)("a mark takes the moment from the player's status when %s, held to the edit", async (_name, status, time) => {
    vi.useFakeTimers();
    const ROOT = nextRoot();
    const mark = vi.fn(demoCutdownsOperations().cutdownMark);
    const controller = new CutdownsController(() => demoBridge({ isDemo: false, playerStatus: async () => status, cutdownMark: mark } as unknown as Partial<Bridge>), fakePlayers().players);
    await settled(controller.open(ROOT));
    controller.setReading(read);
    await settled(controller.findEdits());
    await settled(controller.listen(30));
    vi.setSystemTime(Date.now() + 1500);
    await settled(controller.mark(30));
    const marked = mark.mock.calls[0]?.[0].time ?? -1;
    expect(marked).toBeGreaterThanOrEqual(time[0] - 0.001);
    expect(marked).toBeLessThanOrEqual(time[1] + 0.001);
    expect(controller.view.prompt?.length).toBe(30);
  });
});
