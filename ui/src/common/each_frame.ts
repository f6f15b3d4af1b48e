// Messages that come faster than the page draws, handed on once a frame: the latest of each frame, the ones before
// it dropped. For progress, where only the newest counts: a write of thousands of files sends one per file, and a
// screen drawn again for each would freeze the page.

export interface LatestEachFrame<T> {
  push(message: T): void;
  // Drops what waits for the next frame: the work has ended and its answer is shown instead.
  stop(): void;
}

export function latestEachFrame<T>(
  deliver: (message: T) => void,
  schedule: (run: () => void) => number = (run) => requestAnimationFrame(run),
  cancel: (frame: number) => void = (frame) => cancelAnimationFrame(frame),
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
