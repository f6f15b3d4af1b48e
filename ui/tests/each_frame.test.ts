import { describe, expect, it } from 'vitest';
import { latestEachFrame } from '../src/common/each_frame';

// A hand-run stand-in for the browser's frames.
function frames() {
  const waiting = new Map<number, () => void>();
  let next = 1;
  return {
    schedule: (run: () => void) => {
      waiting.set(next, run);
      return next++;
    },
    cancel: (frame: number) => void waiting.delete(frame),
    draw: () => {
      const runs = [...waiting.values()];
      waiting.clear();
      for (const run of runs) run();
    },
    count: () => waiting.size,
  };
}

describe('latestEachFrame', () => {
  it('hands on only the latest message of each frame, one frame asked for at a time', () => {
    const clock = frames();
    const seen: number[] = [];
    const progress = latestEachFrame<number>((n) => seen.push(n), clock.schedule, clock.cancel);
    for (const n of [1, 2, 3]) progress.push(n);
    expect(clock.count()).toBe(1);
    expect(seen).toEqual([]);
    clock.draw();
    expect(seen).toEqual([3]);
    clock.draw();
    expect(seen).toEqual([3]);
    progress.push(4);
    clock.draw();
    expect(seen).toEqual([3, 4]);
  });

  it('hands on nothing more once stopped', () => {
    const clock = frames();
    const seen: number[] = [];
    const progress = latestEachFrame<number>((n) => seen.push(n), clock.schedule, clock.cancel);
    progress.push(1);
    progress.stop();
    clock.draw();
    expect(seen).toEqual([]);
    expect(clock.count()).toBe(0);
  });
});
