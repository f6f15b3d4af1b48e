// A key held down repeats, and each repeated Enter on a button presses it again: a held Enter saved three receipts
// into the delivery, or pressed the Stop that had taken the focus from the button that started a conversion. A
// button is pressed once however long Enter is held (Space presses on its release, so it never repeats).
export function pressOncePerHold(root: Document): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (!event.repeat || event.key !== 'Enter') return;
    const target = event.target;
    if (!(target instanceof Element) || target.closest('button, [role="button"]') === null) return;
    event.preventDefault();
    event.stopPropagation();
  };
  root.addEventListener('keydown', onKey, true);
  return () => root.removeEventListener('keydown', onKey, true);
}

// The key that opened a field (R on a lane opens its name) is still down as the field takes the focus: its repeats
// would type "rrrr" over the name. They are dropped until the key is let go; the keys typed after it type as ever.
export function dropRepeatsOf(key: string): void {
  const onDown = (event: KeyboardEvent) => {
    // Shift let go while the key is still down turns "R" into "r".
    if (event.key.toLowerCase() !== key.toLowerCase() || !event.repeat) return;
    event.preventDefault();
    event.stopPropagation();
  };
  const onUp = (event: KeyboardEvent) => {
    if (event.key.toLowerCase() !== key.toLowerCase()) return;
    window.removeEventListener('keydown', onDown, true);
    window.removeEventListener('keyup', onUp, true);
  };
  window.addEventListener('keydown', onDown, true);
  window.addEventListener('keyup', onUp, true);
}
