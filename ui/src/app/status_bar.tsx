// The status bar at the foot of the window.

import type { Snapshot } from './model';
import { statusLeftText } from './status_text';

export function StatusBar({ snapshot }: { snapshot: Snapshot }) {
  return (
    <footer class="status-bar">
      <span class="status-left" data-status="left">
        {statusLeftText(snapshot)}
      </span>
      <span class="status-right">Offline analysis · nothing uploaded</span>
    </footer>
  );
}
