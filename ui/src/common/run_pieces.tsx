// Small pieces shared by the panels that write a folder (their plan and run are in plan_then_run.ts): the
// destination line, the question before a run or an undo, the progress bar and the words of the reveal button.

import type { Bridge } from '../bridge/api';
import { shortPath } from '../features/session/deliver';

// Where the new folder goes, with "Choose…" to pick another place; `pickerTitle` says what the place is for.
export function DestinationLine({
  bridge,
  destination,
  pickerTitle,
  onChoose,
  onError,
}: {
  bridge: Bridge;
  destination: string | null;
  pickerTitle: string;
  onChoose: (path: string) => void;
  onError: (failure: unknown) => void;
}) {
  const choose = async () => {
    try {
      const path = await bridge.pickDestination(pickerTitle);
      if (path) onChoose(path);
    } catch (failure) {
      onError(failure);
    }
  };
  return (
    <>
      <span class="path" title={destination ?? undefined}>
        {shortPath(destination)}
      </span>{' '}
      <button type="button" onClick={() => void choose()}>
        Choose…
      </button>
    </>
  );
}

// The question asked before something changes the user's folders: the answer that goes ahead is the danger
// button; "Cancel" shows only when the box can be closed from inside.
export function ConfirmBox({ question, action, onConfirm, onCancel }: { question: string; action: string; onConfirm: () => void; onCancel?: () => void }) {
  return (
    <div class="confirm">
      <p>{question}</p>
      <button type="button" class="danger" onClick={onConfirm}>
        {action}
      </button>
      {onCancel ? (
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      ) : null}
    </div>
  );
}

export function ProgressBar({ share, label }: { share: number; label: string }) {
  return (
    <div class="progress" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={share}>
      <div class="progress-fill" style={{ width: `${share}%` }} />
    </div>
  );
}

// The file manager's own name for showing a file.
export function revealText(): string {
  return typeof navigator !== 'undefined' && navigator.platform.startsWith('Mac') ? 'Show in Finder' : 'Show in Explorer';
}
