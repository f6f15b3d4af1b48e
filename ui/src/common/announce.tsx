// Finished work, told to a screen reader: one live region is on the page from the start (a region that appears
// with its text already in it is often not read), and a result that appears puts its headline there. When the
// button that started the work went away and left the focus on the page, the result's heading takes it, so the
// keyboard goes on from the result.

import { useEffect, useRef } from 'preact/hooks';

const REGION_ID = 'announcer';

export function Announcer() {
  return <div id={REGION_ID} class="visually-hidden" role="status" aria-live="polite" />;
}

export function announce(text: string): void {
  const region = document.getElementById(REGION_ID);
  if (!region) return;
  // Emptied first, so that the same words said twice are read twice.
  region.textContent = '';
  window.setTimeout(() => {
    region.textContent = text;
  }, 50);
}

// Whether the focus was left on the page itself, as when the control that held it went away.
export function focusLost(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

// A result's heading that says itself (or `said`, its headline in full) once as it appears, and takes the focus the
// page was left with.
export function ResultHeading({ level = 2, text, said, class: className }: { level?: 2 | 3 | 4; text: string; said?: string; class?: string }) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    announce(said ?? text);
    if (focusLost()) heading.current?.focus();
  }, []);
  const Tag = level === 2 ? 'h2' : level === 3 ? 'h3' : 'h4';
  return (
    <Tag ref={heading} tabIndex={-1} class={className}>
      {text}
    </Tag>
  );
}

// A line that tells what the last action did (an undo, a stop): each new text is said once, and the line takes the
// focus the page was left with, as when the panel whose button was pressed went away.
export function ToldLine({ text, class: className }: { text: string; class?: string }) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    announce(text);
    if (focusLost()) line.current?.focus();
  }, [text]);
  return (
    <p ref={line} tabIndex={-1} class={className}>
      {text}
    </p>
  );
}
