// Small pieces shared by the panels that write a folder: the planning hook, the destination line, the question
// before a run or an undo, the progress bar and the words of the reveal button.

import { useEffect, useRef } from 'preact/hooks';
import type { Bridge } from '../bridge/api';
import { answerIsCurrent, nextAsk, shortPath, type AskCounter } from '../features/session/deliver';

// Asks for a plan `delayMs` after the last change of `key`, while `enabled`; a later change cancels the pending
// question, and an answer to anything but the newest question is dropped.
export function usePlanning<T>(key: unknown, enabled: boolean, delayMs: number, ask: () => Promise<T>, onPlan: (plan: T) => void, onFailure: (failure: unknown) => void): void {
  const counter = useRef<AskCounter>({ sent: 0 });
  useEffect(() => {
    const question = nextAsk(counter.current);
    counter.current = question.counter;
    if (!enabled) return undefined;
    const timer = setTimeout(() => {
      ask().then(
        (plan) => answerIsCurrent(counter.current, question.ticket) && onPlan(plan),
        (failure) => answerIsCurrent(counter.current, question.ticket) && onFailure(failure),
      );
    }, delayMs);
    return () => clearTimeout(timer);
  }, [key, enabled]);
}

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
