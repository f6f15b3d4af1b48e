// A dialog over the page: Esc, a click outside or its own close button close it, Tab goes round its own controls,
// and the focus goes back to where it was.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

interface Props {
  label: string;
  onClose: () => void;
  children: ComponentChildren;
  class?: string;
}

// The dialogs open, the newest last: only the newest hears the keyboard.
const open: HTMLElement[] = [];

// Whether a dialog is open over the screen: the screen's own keys then leave it alone.
export function dialogOpen(): boolean {
  return open.length > 0;
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest('[hidden]') && element.getClientRects().length > 0);
}

// Esc closes the dialog in `box` and Tab stays within it wherever the focus is, even when a control that held the
// focus went away and left it on the page behind; only the newest dialog open hears them.
export function useDialogKeys(box: { current: HTMLElement | null }, onClose: () => void) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const mine = box.current;
    if (!mine) return undefined;
    open.push(mine);
    const onKey = (event: KeyboardEvent) => {
      if (open[open.length - 1] !== mine) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        close.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const stops = focusables(mine);
      const at = document.activeElement instanceof HTMLElement ? stops.indexOf(document.activeElement) : -1;
      const leaving = at === -1 || (event.shiftKey ? at === 0 : at === stops.length - 1);
      if (!leaving) return;
      event.preventDefault();
      stops.at(event.shiftKey ? -1 : 0)?.focus();
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      const index = open.indexOf(mine);
      if (index !== -1) open.splice(index, 1);
    };
  }, []);
}

export function Modal({ label, onClose, children, class: className }: Props) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = box.current?.querySelector<HTMLElement>('[data-autofocus], input, textarea, button');
    first?.focus();
    return () => before?.focus();
  }, []);
  useDialogKeys(box, onClose);
  return (
    <div
      class="modal-backdrop"
      data-modal="true"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={box}
        class={`modal ${className ?? ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
      >
        {children}
      </div>
    </div>
  );
}
