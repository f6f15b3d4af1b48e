// The words of the Help block that come from numbers: how far the download of an update has come, and what the
// removal of waiting crash reports left.

import type { UpdateProgress } from '../../records/types';
import type { Said } from './settings_parts';

// "Downloading the update… 42%" (or the megabytes taken where the site announced no size).
export function downloadText(progress: UpdateProgress | null): string {
  if (progress === null) return 'Getting the update…';
  if (progress.total > 0) return `Downloading the update… ${Math.min(100, Math.floor((progress.done / progress.total) * 100))}%`;
  return `Downloading the update… ${(progress.done / 1048576).toFixed(1)} MB`;
}

// The word after "Remove": the program deletes what it can and quietly keeps a report it can't delete, so the count
// still waiting decides it. Null when the removal failed (its notice has said why) and nothing more can be said.
export function crashRemovedSaid(left: number | null): Said | null {
  if (left === null) return null;
  if (left === 0) return { text: 'Removed: the waiting crash reports are gone.', error: false };
  const reports = left === 1 ? '1 crash report' : `${left} crash reports`;
  return { text: `${reports} couldn’t be removed and ${left === 1 ? 'is' : 'are'} still waiting.`, error: true };
}
