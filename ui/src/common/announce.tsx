// Finished work, told to a screen reader: one live region is on the page from the start (a region that appears
// with its text already in it is often not read), and a result that appears puts its headline there. When the
// button that started the work went away and left the focus on the page, the result's heading takes it, so the
// keyboard goes on from the result.

import { useEffect, useRef } from 'preact/hooks';

const REGION_ID = 'announcer';

export function Announcer() {
  return <div id={REGION_ID} class="visually-hidden" role="status" aria-live="polite" />;
}

// How long a result just said keeps the region from a sentence that only follows from it.
const SAID_HOLD_MS = 2_000;
let saidAt = -Infinity;

// Says `text`. An `aside` (what follows of itself from a result, as the folder read again after a write) gives way
// to a result said in the last two seconds, which it would otherwise replace before a screen reader has read it.
export function announce(text: string, { aside = false }: { aside?: boolean } = {}): void {
  // Work run without a page (the page's own unit tests) has nobody to tell.
  if (typeof document === 'undefined') return;
  const region = document.getElementById(REGION_ID);
  if (!region) return;
  const now = performance.now();
  if (aside && now - saidAt < SAID_HOLD_MS) return;
  saidAt = now;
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

// The control the watcher below put a lost focus on when nothing better was there: a neighbour of the control that
// went away. It stands in only until the user does something there, or a result that comes later takes its place.
let guessed: HTMLElement | null = null;

// Whether the focus is lost, or only held by the watcher's guess: a result's heading that comes a moment after the
// page went still (a slow machine, a summary that waits for one last answer) still takes it.
function focusFree(): boolean {
  return focusLost() || (guessed !== null && document.activeElement === guessed);
}

// What can take the focus from the keyboard.
const FOCUSABLE = 'button:not(:disabled), a[href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), summary, [tabindex]:not([tabindex="-1"])';

// Gives `element` the focus where it is, made focusable first when it isn't (a title, a failure's sentence).
function takeFocus(element: HTMLElement): void {
  if (!element.matches(FOCUSABLE) && !element.hasAttribute('tabindex')) element.tabIndex = -1;
  element.focus({ preventScroll: true });
}

// Puts a lost focus on the screen's title, so the keyboard goes on from the top of the screen rather than from the
// page's start (a screen reader reads the title as it takes it).
export function titleTakesLostFocus(): void {
  if (!focusLost()) return;
  const title = document.querySelector<HTMLElement>('#screen h1');
  if (title) takeFocus(title);
}

// Gives the focus back to `asker` (the control that opened what is now closing) once the closing is drawn, when
// it is still on the page and nothing else took the focus meanwhile.
export function giveFocusBack(asker: Element | null): void {
  window.requestAnimationFrame(() => {
    if (asker instanceof HTMLElement && asker.isConnected && focusLost()) asker.focus();
  });
}

// What was last said of each result or state a screen keeps across visits (`of` below).
const told = new WeakMap<object, string>();

// Whether `text` is news for `of`: not when it was the last thing said of it, as when its screen is visited again.
// Without `of` every appearance is news.
function firstTelling(of: object | undefined, text: string): boolean {
  if (of === undefined) return true;
  if (told.get(of) === text) return false;
  told.set(of, text);
  return true;
}

// A result's heading that says itself (or `said`, its headline in full) once as it appears, and takes the focus the
// page was left with.
// `of`, the result itself when the screen keeps it across visits, has it said only the first time it appears: coming
// back to the screen shows it again without telling it again.
export function ResultHeading({ level = 2, text, said, class: className, of }: { level?: 2 | 3 | 4; text: string; said?: string; class?: string; of?: object }) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (!firstTelling(of, said ?? text)) return;
    announce(said ?? text);
    if (focusFree()) heading.current?.focus();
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
// `of`, the state the line belongs to when the screen keeps it across visits, has a text said only the first time it
// appears for that state: coming back to the screen shows the line again without telling it again.
export function ToldLine({ text, class: className, of }: { text: string; class?: string; of?: object }) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (!firstTelling(of, text)) return;
    announce(text);
    if (focusFree()) line.current?.focus();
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

// Gives back the focus a control dropped while its work ran, or lost as it was taken away. A button disabled while
// busy loses the focus to the page, and the keyboard would start again from the page's top. Once the page has
// been still for a moment and the focus is still lost:
// - the control that had it takes it back if it is there and usable again;
// - else a failure just shown (an alert) takes it, so the keyboard goes on from the sentence that says what went
//   wrong;
// - else, when the control went away with what held it (a row dismissed, a card replaced by the next step), the
//   first control of what took its place or came after it takes the focus, or the last one before it, inside the
//   screen.
// A result's heading or a new screen's title, which take a lost focus as they appear, are left to do so. A click on
// a bare part of the page forgets the control, so the focus a pointer put down stays down. Returns the function
// that stops watching.
export function keepDroppedFocus(root: HTMLElement): () => void {
  let last: HTMLElement | null = null;
  // An alert shown or changed since the focus was lost; one already on the page before says nothing new.
  let fresh: HTMLElement | null = null;
  // Where the control was taken away: the nodes put in its place, and its neighbours then.
  let gap: { added: Node[]; next: Node | null; previous: Node | null; parent: Node } | null = null;
  let timer: number | undefined;
  const onFocusIn = (event: FocusEvent) => {
    if (event.target !== guessed) guessed = null;
    last = event.target instanceof HTMLElement ? event.target : null;
    fresh = null;
    gap = null;
  };
  // Whatever the user does with the guess makes it theirs.
  const onKeyDown = () => {
    guessed = null;
  };
  const onPointerDown = (event: PointerEvent) => {
    guessed = null;
    // A press on the control that has the focus gives no new focusin: it stays the control to give it back to.
    // With the focus lost the page itself holds it, and a press anywhere is inside that: it forgets the control.
    const held = document.activeElement;
    if (held instanceof HTMLElement && held !== document.body && event.target instanceof Node && held.contains(event.target)) return;
    last = null;
  };
  const shown = (element: HTMLElement) => element.isConnected && element.getClientRects().length > 0;
  const usable = (element: Element): element is HTMLElement => element instanceof HTMLElement && shown(element) && element.closest('[inert], [aria-hidden="true"]') === null;
  // The first (or the last) control in `node` and the siblings after (or before) it.
  const controlFrom = (node: Node | null, forward: boolean): HTMLElement | null => {
    for (let at = node; at; at = forward ? at.nextSibling : at.previousSibling) {
      if (!(at instanceof Element) || !at.isConnected) continue;
      const inside = [...(at.matches(FOCUSABLE) ? [at] : []), ...at.querySelectorAll(FOCUSABLE)].filter(usable);
      const found = forward ? inside[0] : inside.at(-1);
      if (found) return found;
    }
    return null;
  };
  const neighbour = (): HTMLElement | null => {
    if (!gap) return null;
    const screen = document.getElementById('screen');
    const within = (element: HTMLElement | null) => (element && (!screen || screen.contains(element)) ? element : null);
    for (const node of gap.added) {
      const found = within(controlFrom(node, true));
      if (found && gap.added.some((added) => added.contains(found))) return found;
    }
    return within(controlFrom(gap.next, true)) ?? within(controlFrom(gap.previous, false));
  };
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
    if (fresh && shown(fresh) && (fresh.textContent ?? '').trim() !== '') {
      takeFocus(fresh);
      return;
    }
    const near = neighbour();
    if (near) {
      takeFocus(near);
      guessed = near;
    }
  };
  // Changes are watched while the control still holds the focus too: the browser takes the focus from a button
  // made disabled a moment after the change that disabled it, and the alert shown with it must not be missed.
  const observer = new MutationObserver((records) => {
    if (last === null) return;
    for (const record of records) {
      fresh = alertOf(record.target, false) ?? fresh;
      for (const node of record.addedNodes) fresh = alertOf(node, true) ?? fresh;
      const held = last;
      if ([...record.removedNodes].some((node) => node === held || node.contains(held))) {
        gap = { added: [...record.addedNodes], next: record.nextSibling, previous: record.previousSibling, parent: record.target };
      } else if (gap && record.target === gap.parent && record.addedNodes.length > 0) {
        // What was put in the gap's place by a change of its own.
        gap.added.push(...record.addedNodes);
      }
    }
    window.clearTimeout(timer);
    timer = window.setTimeout(settle, SETTLE_MS);
  });
  observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['disabled'] });
  root.addEventListener('focusin', onFocusIn);
  root.addEventListener('pointerdown', onPointerDown, true);
  root.addEventListener('keydown', onKeyDown, true);
  return () => {
    observer.disconnect();
    window.clearTimeout(timer);
    root.removeEventListener('focusin', onFocusIn);
    root.removeEventListener('pointerdown', onPointerDown, true);
    root.removeEventListener('keydown', onKeyDown, true);
    guessed = null;
  };
}
