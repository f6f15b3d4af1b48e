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

// The letter a shortcut key stands for: the one it types on a Latin layout (so Z and Y follow their printed labels
// on a German keyboard), else, for a letter of another script, the one at its place on a US layout (Ctrl+Z on a
// Russian keyboard types "я"). What isn't a letter stays itself: French keyboards type "," and "?" where US ones
// have M.
export function letterOf(event: Pick<KeyboardEvent, 'key' | 'code'>): string {
  const typed = event.key.toLowerCase();
  if (/^[a-z]$/.test(typed) || !/^\p{L}$/u.test(typed)) return typed;
  const placed = /^Key([A-Z])$/.exec(event.code);
  return placed?.[1] ? placed[1].toLowerCase() : typed;
}

// Whether the key is part of an input method's composition (Japanese, Chinese, Korean): the Enter that ends it
// chooses the characters, it doesn't save or move on, and the keys typed meanwhile are no shortcuts.
export function composing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229;
}
