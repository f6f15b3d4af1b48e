// Small display pieces every workflow screen shares: group chips, the issue mark, the waveform strip, the group
// picker and the list of what a scan left out.

import { useEffect, useRef, useState } from 'preact/hooks';
import { GROUPS, groupOf } from './groups';
import type { GroupId, Issue, Severity, Waveform } from '../records/types';
import { prefersLight, useWidth } from './hooks';
import { columnReach, darken, waveformColumns } from './waveform_columns';

// What a scan left out, each with why: the Scan screen's dialog and the Samples screen's notice show the same list.
export function SkippedList({ items }: { items: readonly { path: string; reason: string }[] }) {
  return (
    <ul class="skipped-list">
      {items.map((item, index) => (
        <li key={index}>
          <span class="skipped-path">{item.path === '' ? '(unnamed)' : item.path}</span> <span class="quiet">{item.reason}</span>
        </li>
      ))}
    </ul>
  );
}

export function GroupChip({ group }: { group: GroupId }) {
  const info = groupOf(group);
  return (
    <span class="chip" data-group={info.id}>
      <span class="chip-dot" style={{ background: info.colour }} aria-hidden="true" />
      {info.name}
    </span>
  );
}

export function VideoChip() {
  return (
    <span class="chip chip-video">
      <span class="chip-dot" aria-hidden="true" />
      Video
    </span>
  );
}

const SEVERITY_ORDER: readonly Severity[] = ['critical', 'warning', 'info'];

export function IssueMark({ issues }: { issues: readonly Issue[] }) {
  if (issues.length === 0) return null;
  const level = SEVERITY_ORDER.find((severity) => issues.some((issue) => issue.severity === severity)) ?? 'info';
  const text = issues.map((issue) => issue.message).join('\n');
  return (
    <span class={`issue-mark issue-${level}`} title={text} aria-label={text} role="img" data-level={level}>
      {level === 'info' ? 'i' : '!'}
    </span>
  );
}

// Strips further than this from the visible area aren't drawn.
const DRAW_MARGIN_PX = '600px';
const MAX_DENSITY = 3;

interface StripProps {
  waveform: Waveform | null;
  height: number;
  colour: string;
  muted?: boolean;
  position?: number | null;
  label?: string;
  onSeek?: (fraction: number) => void;
}

export function WaveformStrip({ waveform, height, colour, muted = false, position = null, label, onSeek }: StripProps) {
  const [box, width] = useWidth<HTMLDivElement>();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [near, setNear] = useState(false);
  const [light, setLight] = useState(prefersLight);

  useEffect(() => {
    const element = box.current;
    if (!element) return undefined;
    const observer = new IntersectionObserver((entries) => setNear(entries.some((entry) => entry.isIntersecting)), {
      rootMargin: DRAW_MARGIN_PX,
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    // The root element's theme changes with the stored choice and, when that follows the system, with the system.
    const themeWatch = new MutationObserver(() => setLight(prefersLight()));
    themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => themeWatch.disconnect();
  }, []);

  useEffect(() => {
    const element = canvas.current;
    if (!element || !near || width <= 0) return;
    const density = Math.min(MAX_DENSITY, Math.max(1, window.devicePixelRatio || 1));
    element.width = Math.round(width * density);
    element.height = Math.round(height * density);
    const context = element.getContext('2d');
    if (!context) return;
    context.setTransform(density, 0, 0, density, 0, 0);
    context.clearRect(0, 0, width, height);
    context.globalAlpha = muted ? 0.35 : 0.92;
    context.fillStyle = light ? darken(colour, 0.28) : colour;
    const half = height / 2;
    if (!waveform || waveform.mins.length === 0) {
      context.globalAlpha = 0.25;
      context.fillRect(0, half - 0.5, width, 1);
    } else {
      const columns = Math.max(1, Math.floor(width));
      const { lo, hi } = waveformColumns(waveform.mins, waveform.maxs, columns);
      for (let x = 0; x < columns; x += 1) {
        const up = columnReach(hi[x] ?? 0, half);
        const down = columnReach(lo[x] ?? 0, half);
        context.fillRect(x, half - up, 1, up + down);
      }
    }
    if (position !== null && position >= 0 && position <= 1) {
      context.globalAlpha = 1;
      context.fillStyle = light ? '#111' : '#fff';
      context.fillRect(Math.round(position * width), 0, 1, height);
    }
  }, [waveform, width, height, colour, muted, position, near, light]);

  const seekAt = (event: PointerEvent) => {
    const element = box.current;
    if (!onSeek || !element) return;
    const rect = element.getBoundingClientRect();
    onSeek(Math.min(1, Math.max(0, (event.clientX - rect.left) / Math.max(1, rect.width))));
  };

  return (
    <div
      ref={box}
      class={`waveform${onSeek ? ' waveform-seek' : ''}`}
      style={{ height: `${height}px` }}
      role="img"
      aria-label={label}
      title={onSeek ? 'Click to play from here' : undefined}
      onPointerDown={
        onSeek
          ? (event) => {
              (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
              seekAt(event);
            }
          : undefined
      }
      onPointerMove={onSeek ? (event) => event.buttons === 1 && seekAt(event) : undefined}
    >
      <canvas ref={canvas} style={{ width: '100%', height: `${height}px` }} />
    </div>
  );
}

// "Move to group": every group with its colour, name and key; it opens on the present group.
export function GroupPicker({ current, onPick, onClose }: { current: GroupId; onPick: (group: GroupId) => void; onClose: () => void }) {
  const [active, setActive] = useState(Math.max(0, GROUPS.findIndex((group) => group.id === current)));
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => list.current?.focus(), []);

  const onKeyDown = (event: KeyboardEvent) => {
    // The keys the picker takes are its own: the list around it (a lane's Enter renames) never sees them too.
    if (['ArrowDown', 'ArrowUp', 'Enter', 'Escape'].includes(event.key) || GROUPS.some((group) => group.key !== null && String(group.key) === event.key)) {
      event.stopPropagation();
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((index) => (index + step + GROUPS.length) % GROUPS.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const group = GROUPS[active];
      if (group) onPick(group.id);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else {
      const byKey = GROUPS.find((group) => group.key !== null && String(group.key) === event.key);
      if (byKey) {
        event.preventDefault();
        onPick(byKey.id);
      }
    }
  };

  return (
    <ul
      ref={list}
      class="group-picker"
      role="listbox"
      aria-label="Move to group"
      tabIndex={0}
      aria-activedescendant={`group-option-${active}`}
      onKeyDown={onKeyDown}
      onBlur={onClose}
    >
      {GROUPS.map((group, index) => (
        <li
          key={group.id}
          id={`group-option-${index}`}
          role="option"
          aria-selected={index === active}
          class={index === active ? 'active' : ''}
          onMouseDown={(event) => {
            event.preventDefault();
            onPick(group.id);
          }}
        >
          <span class="chip-dot" style={{ background: group.colour }} aria-hidden="true" />
          <span class="group-picker-name">{group.name}</span>
          {group.id === current ? <span class="group-picker-current">Current</span> : null}
          {group.key !== null ? <kbd>{group.key}</kbd> : null}
        </li>
      ))}
    </ul>
  );
}
