// A list that draws only the rows near the visible part, so a folder of tens of thousands of files scrolls as
// lightly as one of ten. Rows have one fixed height.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { focusLost } from './announce';
import { useViewHeight } from './hooks';

const OVERSCAN_ROWS = 8;

// The rows to draw for a scroll position: those in view and a few either side.
export function visibleRange(count: number, rowHeight: number, scrollTop: number, viewHeight: number): [number, number] {
  if (count === 0 || rowHeight <= 0) return [0, 0];
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const last = Math.min(count, Math.ceil((scrollTop + Math.max(viewHeight, rowHeight)) / rowHeight) + OVERSCAN_ROWS);
  return [first, last];
}

// The rows of `range` in order, with each kept row (when there is one) before or after them if it lies outside.
export function drawnRows([first, last]: [number, number], keep: readonly (number | null)[], count: number): number[] {
  const outside = [...new Set(keep.filter((index): index is number => index !== null && index >= 0 && index < count && (index < first || index >= last)))].sort((a, b) => a - b);
  const rows = outside.filter((index) => index < first);
  for (let index = first; index < last; index += 1) rows.push(index);
  rows.push(...outside.filter((index) => index >= last));
  return rows;
}

interface Props<T> {
  items: readonly T[];
  rowHeight: number;
  keyOf: (item: T) => string;
  renderRow: (item: T, index: number) => ComponentChildren;
  // Scrolled into view whenever it changes.
  revealIndex?: number | null;
  // Drawn wherever the list is scrolled, as a row that holds the list's tab stop must be, or Tab would pass the list by.
  keepIndex?: number | null;
  label: string;
  class?: string;
}

export function VirtualList<T>({ items, rowHeight, keyOf, renderRow, revealIndex = null, keepIndex = null, label, class: className }: Props<T>) {
  const [box, viewHeight] = useViewHeight<HTMLDivElement>();
  const [scrollTop, setScrollTop] = useState(0);
  // The row holding the focus stays drawn until the focus has moved on: when the list has been scrolled away from it
  // and an arrow key chooses the next row, the chosen row must be there to take the focus from it, or the focus
  // would fall to the page as the row it was on is taken away.
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const focusKey = useRef<string | null>(null);
  // A row taken out of the list while it had the focus (a sound retyped out of a filtered list) takes the focus
  // with it: the row that comes into its place takes it, or the last row when it was the last.
  useEffect(() => {
    const key = focusKey.current;
    if (key === null || focusIndex === null || items.length === 0 || items.some((item) => keyOf(item) === key)) return undefined;
    const frame = window.requestAnimationFrame(() => {
      if (!focusLost()) return;
      const at = Math.min(focusIndex, items.length - 1);
      box.current?.querySelector<HTMLElement>(`.virtual-row[data-index="${at}"] [role="option"]`)?.focus();
    });
    return () => window.cancelAnimationFrame(frame);
  }, [items]);

  useEffect(() => {
    const element = box.current;
    if (!element || revealIndex === null || revealIndex < 0) return;
    const top = revealIndex * rowHeight;
    if (top < element.scrollTop) element.scrollTop = top;
    else if (top + rowHeight > element.scrollTop + element.clientHeight) element.scrollTop = top + rowHeight - element.clientHeight;
  }, [revealIndex, rowHeight]);

  // The focused row found by its item, so rows put in or taken out above it while it is scrolled away don't draw
  // another row in its place; gone from the items, its place stays drawn for the row that takes it.
  const keyAt = focusKey.current === null ? -1 : items.findIndex((item) => keyOf(item) === focusKey.current);
  const focusedAt = keyAt === -1 ? focusIndex : keyAt;
  const rows = [];
  for (const index of drawnRows(visibleRange(items.length, rowHeight, scrollTop, viewHeight), [keepIndex, focusedAt], items.length)) {
    const item = items[index] as T;
    rows.push(
      <div key={keyOf(item)} class="virtual-row" data-index={index} style={{ top: `${index * rowHeight}px`, height: `${rowHeight}px` }}>
        {renderRow(item, index)}
      </div>,
    );
  }
  return (
    <div
      ref={box}
      class={`virtual-list ${className ?? ''}`}
      role="listbox"
      aria-label={label}
      onScroll={(event) => setScrollTop((event.currentTarget as HTMLDivElement).scrollTop)}
      onFocusIn={(event) => {
        const row = (event.target as HTMLElement).closest<HTMLElement>('.virtual-row');
        const index = row ? Number(row.dataset.index) : null;
        setFocusIndex(index);
        focusKey.current = index !== null && index < items.length ? keyOf(items[index] as T) : null;
      }}
      onFocusOut={(event) => {
        // Leaving for somewhere outside the list lets the row go; a blur from a row taken away has nowhere to go.
        if (event.relatedTarget !== null && !(event.currentTarget as HTMLElement).contains(event.relatedTarget as Node)) {
          setFocusIndex(null);
          focusKey.current = null;
        }
      }}
    >
      <div class="virtual-space" style={{ height: `${items.length * rowHeight}px` }}>
        {rows}
      </div>
    </div>
  );
}
