// The status bar's words: the folder, its files and what runs now.

import { inWindow } from '../bridge/bridge';
import { numberText } from '../common/format';
import { folderName } from './derive';
import type { Opening, Snapshot } from './model';

function openingText(opening: Opening): string {
  return `${opening.archive ? 'Unpacking' : 'Opening'} ${opening.name}…`;
}

// "Reading files · 12 of 40" while a scan reads, and so on; "Ready" when nothing runs.
export function activityText(snapshot: Snapshot): string {
  const { page } = snapshot;
  if (snapshot.frame.opening) return openingText(snapshot.frame.opening);
  // The count comes every tenth file read, so the first files (all of a small folder) are read before it does.
  if (page.scanning && page.stage === 'reading') return page.total > 0 ? `Reading files · ${numberText(page.done)} of ${numberText(page.total)}` : 'Reading files…';
  if (page.scanning) return `Finding files · ${numberText(page.found)} found`;
  if (snapshot.frame.bouncing) return 'Bouncing…';
  return 'Ready';
}

// Only the desktop window takes drops; a served page invites a choice.
export function statusLeftText(snapshot: Snapshot, takesDrops = inWindow()): string {
  const { page } = snapshot;
  if (!page.source && snapshot.frame.opening) return openingText(snapshot.frame.opening);
  if (!page.source) return takesDrops ? 'Ready · drop a folder anywhere' : 'Ready · choose a folder to start';
  const n = page.arrival.length;
  return `${folderName(page.source)} · ${numberText(n)} ${n === 1 ? 'file' : 'files'} · ${activityText(snapshot)}`;
}
