// Messages that come faster than the page draws, handed on once a frame: the latest of each frame, the ones before
// it dropped. For progress, where only the newest counts: a write of thousands of files sends one per file, and a
// screen drawn again for each would freeze the page.

export interface LatestEachFrame<T> {
  push(message: T): void;
  // Drops what waits for the next frame: the work has ended and its answer is shown instead.
  stop(): void;
}

// Outside a page (the unit tests run in Node) a frame is a sixtieth of a second.
const nextFrame = (run: () => void): number =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : (setTimeout(run, 16) as unknown as number);
const cancelFrame = (frame: number): void => (typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(frame) : clearTimeout(frame));

export function latestEachFrame<T>(
  deliver: (message: T) => void,
  schedule: (run: () => void) => number = nextFrame,
  cancel: (frame: number) => void = cancelFrame,
): LatestEachFrame<T> {
  let latest: { message: T } | null = null;
  let frame: number | null = null;
  return {
    push(message) {
      latest = { message };
      if (frame !== null) return;
      frame = schedule(() => {
        frame = null;
        const waiting = latest;
        latest = null;
        if (waiting) deliver(waiting.message);
      });
    },
    stop() {
      if (frame !== null) cancel(frame);
      frame = null;
      latest = null;
    },
  };
}
