// Long lists drawn a share of rows at a time: a folder of thousands of files would otherwise be drawn in one go,
// and the page would answer nothing for seconds.

import { useEffect, useState } from 'preact/hooks';

export const ROWS_AT_ONCE = 150;

// How many of `count` rows are drawn: the first share at once, then a share more each frame until all are. A list
// that shrinks (a search) and grows again comes back a share at a time too.
export function useRowsDrawn(count: number): number {
  const [drawn, setDrawn] = useState(ROWS_AT_ONCE);
  useEffect(() => {
    if (drawn > Math.max(count, ROWS_AT_ONCE)) {
      setDrawn(Math.max(count, ROWS_AT_ONCE));
      return undefined;
    }
    if (drawn >= count) return undefined;
    const frame = requestAnimationFrame(() => setDrawn((now) => Math.min(count, now + ROWS_AT_ONCE)));
    return () => cancelAnimationFrame(frame);
  }, [drawn, count]);
  return Math.min(drawn, count);
}
