// The keyboard: the "Keyboard shortcuts" dialog and the window-wide key handler.

import { isStemPath } from '../bridge/api';
import type { Asset } from '../records/types';
import { derived, problemFiles, setAsideIds } from './derive';
import type { PageModel } from './model';
import { isWorkflowScreen, type PageState } from './state';
import { Modal, dialogOpen } from '../common/modal';
import { composing, letterOf } from '../common/key_repeat';
import type { Players } from '../common/players';

export function isMac(): boolean {
  return typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
}

export function shortcutRows(mac: boolean): [string, string][] {
  const mod = mac ? '⌘' : 'Ctrl';
  return [
    ['Space', 'Play or stop the selected file (from its first sound)'],
    ['← →', 'Skip back or forward 5 s while playing (Shift: 15 s)'],
    ['↑ ↓', 'Move through files and tracks (Samples: the next sample, played at once)'],
    ['1 – 8', 'Move the selected track to a part'],
    ['G', 'Choose a group from the list'],
    ['R or Enter', 'Rename the selected track'],
    ['Alt + ↑ ↓', 'Move the selected track up or down'],
    ['Delete', 'Remove the selected file from the session (again to bring it back)'],
    [`${mod} + Z`, 'Undo a choice on Clean or Arrange'],
    [`Shift + ${mod} + Z`, 'Redo'],
    ['?', 'Show these shortcuts'],
    ['Esc', 'Close a dialog or end the tour'],
  ];
}

// Every shortcut with its key, for this computer's keyboard.
export function ShortcutsTable() {
  return (
    <table>
      <tbody>
        {shortcutRows(isMac()).map(([key, what]) => (
          <tr key={key}>
            <th scope="row">
              <kbd>{key}</kbd>
            </th>
            <td>{what}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal label="Keyboard shortcuts" onClose={onClose} class="shortcuts">
      <h2>Keyboard shortcuts</h2>
      <ShortcutsTable />
      <div class="dialog-buttons">
        <button type="button" onClick={onClose} data-autofocus>
          Close
        </button>
      </div>
    </Modal>
  );
}

// The order ↑ and ↓ move through on a screen.
export function navigationOrder(page: PageState): readonly Asset[] {
  const files = derived(page).files;
  if (page.screen === 'clean') {
    const ids: string[] = problemFiles(files).map((problem) => problem.asset.id);
    for (const group of page.review?.groups ?? []) ids.push(...group.members);
    return unique(ids, page);
  }
  if (page.screen === 'check') {
    return unique((page.review?.findings ?? []).map((finding) => finding.assetId), page);
  }
  return files;
}

function unique(ids: readonly string[], page: PageState): Asset[] {
  const seen = new Set<string>();
  const out: Asset[] = [];
  for (const id of ids) {
    const asset = page.assets.get(id);
    if (asset && !seen.has(id)) {
      seen.add(id);
      out.push(asset);
    }
  }
  return out;
}

// The next selection for an arrow: clamped at both ends; with nothing selected either arrow takes the first.
export function steppedSelection(order: readonly Asset[], selectedId: string | null, step: 1 | -1): string | null {
  if (order.length === 0) return null;
  const index = selectedId === null ? -1 : order.findIndex((asset) => asset.id === selectedId);
  if (index === -1) return order[0]?.id ?? null;
  const next = Math.min(order.length - 1, Math.max(0, index + step));
  return order[next]?.id ?? null;
}

const FIELDS = 'input, textarea, select, [contenteditable="true"], [contenteditable=""]';

function fieldOf(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest(FIELDS) : null;
}

function inField(target: EventTarget | null): boolean {
  return fieldOf(target) !== null;
}

// The inputs that take typing, whose own undo Ctrl+Z is; a radio, a tick box or a button made of an input has none.
const NOT_TYPED = new Set(['radio', 'checkbox', 'button', 'submit', 'reset', 'image', 'range', 'color', 'file']);

function inTextField(target: EventTarget | null): boolean {
  const field = fieldOf(target);
  return field !== null && !(field instanceof HTMLInputElement && NOT_TYPED.has(field.type));
}

export interface KeyContext {
  model: PageModel;
  players: Players;
  inTour: boolean;
  toggleShortcuts: () => void;
}

// What takes Space or an arrow itself: a control, whose own key it is, the position slider, the group picker, a
// confirm strip's question; and nothing behind a dialog open over the screen.
function ownKeys(target: EventTarget | null): boolean {
  if (dialogOpen()) return true;
  return target instanceof Element && target.closest('button, a[href], summary, [role="slider"], [role="tab"], input, select, textarea, .group-picker, .confirm') !== null;
}

// The window-wide handler; Arrange and Samples handle their own keys and mark them handled.
export function handleWindowKey(event: KeyboardEvent, context: KeyContext): void {
  if (event.defaultPrevented || context.inTour || composing(event)) return;
  const { model } = context;
  const page = model.snapshot.page;
  const mac = isMac();
  const mod = mac ? event.metaKey : event.ctrlKey;
  const key = letterOf(event);
  const undoScreen = page.screen === 'clean' || page.screen === 'check' || page.screen === 'arrange';
  const isUndo = mod && key === 'z';
  const isRedoY = !mac && event.ctrlKey && key === 'y';
  // A dialog open over the screen covers what an undo, Delete or an arrow would change.
  const covered = dialogOpen();
  if ((isUndo || isRedoY) && !event.altKey && !inTextField(event.target)) {
    if (!undoScreen || covered) return;
    event.preventDefault();
    if (isRedoY || event.shiftKey) model.redo();
    else model.undo();
    return;
  }
  if (event.metaKey || event.ctrlKey || event.altKey || inField(event.target)) return;
  if (event.key === '?') {
    event.preventDefault();
    // Held, it would open and close the list with every repeat.
    if (!event.repeat) context.toggleShortcuts();
    return;
  }
  if (!isWorkflowScreen(page.screen) || covered) return;
  if ((event.key === 'Delete' || event.key === 'Backspace') && undoScreen && page.selectedId !== null) {
    // Held down, the key would take the file out and put it back with every repeat.
    if (event.repeat) {
      event.preventDefault();
      return;
    }
    const asset = page.assets.get(page.selectedId);
    if (!asset || !(asset.kind === 'audio' || asset.kind === 'midi' || isStemPath(asset.fileName))) return;
    event.preventDefault();
    const aside = setAsideIds(derived(page).files, page.review, page.clean);
    model.changeClean({ ...page.clean, [`file:${asset.id}`]: { keep: 'file', include: aside.has(asset.id) } });
    return;
  }
  // Arrange plays a lane as the lane plays it (a joined pair, both its halves) from its own keys.
  if (event.key === ' ' && page.screen !== 'arrange' && !ownKeys(event.target)) {
    // The selected file from its first sound, or, with none selected, the first file with audio; held, once.
    const asset = page.selectedId === null ? navigationOrder(page).find((file) => file.audio !== null) : page.assets.get(page.selectedId);
    if (!asset?.audio) return;
    event.preventDefault();
    if (!event.repeat) context.players.toggle(asset);
    return;
  }
  if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && context.players.states.preview.playingId !== null && !ownKeys(event.target)) {
    event.preventDefault();
    const secs = event.shiftKey ? 15 : 5;
    context.players.skip(event.key === 'ArrowLeft' ? -secs : secs);
    return;
  }
  if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && (page.screen === 'scan' || page.screen === 'clean' || page.screen === 'check')) {
    event.preventDefault();
    model.select(steppedSelection(navigationOrder(page), page.selectedId, event.key === 'ArrowDown' ? 1 : -1));
  }
}
