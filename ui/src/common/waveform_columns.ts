// A waveform outline reduced to pixel columns: each column takes the highest maximum and the lowest minimum of
// the points that fall into it, so a single full-scale click survives however many points share a pixel.

export interface Columns {
  lo: Float32Array;
  hi: Float32Array;
}

export function waveformColumns(mins: readonly (number | null)[], maxs: readonly (number | null)[], columns: number): Columns {
  const lo = new Float32Array(Math.max(0, columns));
  const hi = new Float32Array(Math.max(0, columns));
  const points = Math.min(mins.length, maxs.length);
  if (points === 0 || columns <= 0) return { lo, hi };
  for (let column = 0; column < columns; column += 1) {
    const first = Math.floor((column * points) / columns);
    const last = Math.max(first, Math.floor(((column + 1) * points) / columns) - 1);
    let low = 0;
    let high = 0;
    for (let point = first; point <= last && point < points; point += 1) {
      const min = mins[point];
      const max = maxs[point];
      if (typeof min === 'number' && Number.isFinite(min)) low = Math.min(low, min);
      if (typeof max === 'number' && Number.isFinite(max)) high = Math.max(high, max);
    }
    lo[column] = Math.max(-1, low);
    hi[column] = Math.min(1, high);
  }
  return { lo, hi };
}

// How far a column reaches above and below the centre line, in pixels: at least half a pixel, at most one
// pixel short of the half height.
export function columnReach(value: number, halfHeight: number): number {
  return Math.min(Math.max(halfHeight - 1, 0.5), Math.max(0.5, Math.abs(value) * halfHeight));
}

// A colour darkened by `share` (0..1), for strips drawn on a light background.
export function darken(hex: string, share: number): string {
  const match = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!match || match[1] === undefined) return hex;
  const value = parseInt(match[1], 16);
  const channel = (shift: number) => Math.round(((value >> shift) & 0xff) * (1 - share));
  return `rgb(${channel(16)}, ${channel(8)}, ${channel(0)})`;
}
