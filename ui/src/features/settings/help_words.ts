// The words of the Help block that come from numbers: how far the download of an update has come.

import type { UpdateProgress } from '../../records/types';

// "Downloading the update… 42%" (or the megabytes taken where the site announced no size).
export function downloadText(progress: UpdateProgress | null): string {
  if (progress === null) return 'Getting the update…';
  if (progress.total > 0) return `Downloading the update… ${Math.min(100, Math.floor((progress.done / progress.total) * 100))}%`;
  return `Downloading the update… ${(progress.done / 1048576).toFixed(1)} MB`;
}
