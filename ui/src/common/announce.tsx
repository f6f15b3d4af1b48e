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
  // Work run without a page (the page's own unit tests) has nobody to tell.
  if (typeof document === 'undefined') return;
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

// Puts a lost focus on the screen's title, so the keyboard goes on from the top of the screen rather than from the
// page's start (a screen reader reads the title as it takes it).
export function titleTakesLostFocus(): void {
  if (!focusLost()) return;
  const title = document.querySelector<HTMLElement>('#screen h1');
  if (!title) return;
  if (!title.hasAttribute('tabindex')) title.tabIndex = -1;
  title.focus({ preventScroll: true });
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

// How long the page must be still after a change before a dropped focus is given back: long enough for a result's
// heading or a new screen's title (which take a lost focus as they appear) to have taken it first.
const SETTLE_MS = 150;

// Gives back the focus a control dropped while its work ran. A button disabled while busy loses the focus to the
// page, and the keyboard would start again from the page's top: once the page has been still for a moment and
// the focus is still lost, the control that had it takes it back if it is there and usable again; if it went
// away, a failure just shown (an alert) takes it, so the keyboard goes on from the sentence that says what went
// wrong. A click on a bare part of the page forgets the control, so the focus a pointer put down stays down.
// Returns the function that stops watching.
export function keepDroppedFocus(root: HTMLElement): () => void {
  let last: HTMLElement | null = null;
  // An alert shown or changed since the focus was lost; one already on the page before says nothing new.
  let fresh: HTMLElement | null = null;
  let timer: number | undefined;
  const onFocusIn = (event: FocusEvent) => {
    last = event.target instanceof HTMLElement ? event.target : null;
    fresh = null;
  };
  const onPointerDown = () => {
    last = null;
  };
  const shown = (element: HTMLElement) => element.isConnected && element.getClientRects().length > 0;
  // The alert a change is in, or (for a node just added) one the node holds.
  const alertOf = (node: Node, added: boolean): HTMLElement | null => {
    const element = node instanceof HTMLElement ? node : node.parentElement;
    const around = element?.closest<HTMLElement>('[role="alert"]') ?? null;
    return around ?? (added ? (element?.querySelector<HTMLElement>('[role="alert"]') ?? null) : null);
  };
  const settle = () => {
    timer = undefined;
    if (!focusLost() || last === null) return;
    if (shown(last) && !last.matches(':disabled')) {
      last.focus({ preventScroll: true });
      return;
    }
    const alert = fresh;
    if (!alert || !shown(alert) || (alert.textContent ?? '').trim() === '') return;
    if (!alert.hasAttribute('tabindex')) alert.tabIndex = -1;
    alert.focus({ preventScroll: true });
  };
  const observer = new MutationObserver((records) => {
    if (last === null || !focusLost()) return;
    for (const record of records) {
      fresh = alertOf(record.target, false) ?? fresh;
      for (const node of record.addedNodes) fresh = alertOf(node, true) ?? fresh;
    }
    window.clearTimeout(timer);
    timer = window.setTimeout(settle, SETTLE_MS);
  });
  observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['disabled'] });
  root.addEventListener('focusin', onFocusIn);
  root.addEventListener('pointerdown', onPointerDown, true);
  return () => {
    observer.disconnect();
    window.clearTimeout(timer);
    root.removeEventListener('focusin', onFocusIn);
    root.removeEventListener('pointerdown', onPointerDown, true);
  };
}
