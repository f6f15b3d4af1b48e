// Small pieces shared by the panels that write a folder (their plan and run are in plan_then_run.ts): the
// destination line and its default, the question before a run or an undo, the sample rate, the progress bar and
// the reveal button, and the Stop offered when the program is busy with another job.

import { useEffect, useRef } from 'preact/hooks';
import { giveFocusBack } from './announce';
import type { Bridge } from '../bridge/api';
import { busyFamily, stopRunningJob } from './busy';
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

// Asks where a panel's new folder goes by default for the folder at `root`; an answer that comes after the panel
// moved on to another folder is dropped. Returns the clean-up of the effect that asked.
export function askDefaultDestination(
  bridge: Bridge,
  root: string,
  fromZip: boolean,
  found: (path: string) => void,
  failed: (failure: unknown) => void,
): () => void {
  let live = true;
  bridge.defaultDestination(root, fromZip).then(
    (path) => live && found(path),
    (failure) => live && failed(failure),
  );
  return () => {
    live = false;
  };
}

// The question asked before something changes the user's folders: the answer that goes ahead is the danger
// button; "Cancel" shows only when the box can be closed from inside.
// An `onConfirm` that answers a promise holds the box's button until it settles: a double-click on "Remove bounce"
// would otherwise send a second removal, refused while the first runs, and show its refusal under the first's result.
export function ConfirmBox({ question, action, onConfirm, onCancel }: { question: string; action: string; onConfirm: () => unknown; onCancel?: () => void }) {
  // The question takes the focus as it appears, so a screen reader reads it and Tab goes on to its buttons; Escape
  // is Cancel, and a cancel gives the focus back to the control that asked.
  const box = useRef<HTMLDivElement>(null);
  const asker = useRef<Element | null>(null);
  const confirming = useRef(false);
  const confirm = () => {
    if (confirming.current) return;
    const done = onConfirm();
    if (!(done instanceof Promise)) return;
    confirming.current = true;
    void done.finally(() => {
      confirming.current = false;
    });
  };
  useEffect(() => {
    asker.current = document.activeElement;
    box.current?.querySelector<HTMLElement>('p')?.focus();
  }, []);
  const cancel = onCancel
    ? () => {
        onCancel();
        giveFocusBack(asker.current);
      }
    : undefined;
  return (
    <div
      ref={box}
      class="confirm"
      role="group"
      aria-label={question}
      onKeyDown={(event) => {
        if (event.key !== 'Escape' || !cancel) return;
        event.stopPropagation();
        cancel();
      }}
    >
      <p tabIndex={-1}>{question}</p>
      <button type="button" class="danger" onClick={confirm}>
        {action}
      </button>
      {cancel ? (
        <button type="button" onClick={cancel}>
          Cancel
        </button>
      ) : null}
    </div>
  );
}

// The rate a panel writes its files at, from `rates`; the null entry leaves the rate to the panel.
export function SampleRateSelect({
  rate,
  rates,
  text,
  onChange,
}: {
  rate: number | null;
  rates: readonly (number | null)[];
  text: (rate: number | null) => string;
  onChange: (rate: number | null) => void;
}) {
  return (
    <label>
      Sample rate{' '}
      <select value={rate ?? ''} onChange={(event) => onChange(event.currentTarget.value === '' ? null : Number(event.currentTarget.value))}>
        {rates.map((each) => (
          <option key={each ?? ''} value={each ?? ''}>
            {text(each)}
          </option>
        ))}
      </select>
    </label>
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

// The button that shows a file or folder in the file manager; `onClick` asks the program to show it.
// `of` names what is shown, for a screen reader, where a list holds one button a row.
export function RevealButton({ link = false, of, onClick }: { link?: boolean; of?: string; onClick: () => void }) {
  return (
    <button type="button" class={link ? 'link' : undefined} aria-label={of === undefined ? undefined : `${revealText()}: ${of}`} onClick={onClick}>
      {revealText()}
    </button>
  );
}

// Beside a failure's sentence: when the program refused because another job of its family runs (one this page
// didn't start, so there is no other Stop for it), "Stop it" ends that job; `onStopped` then lets the user try
// again. Nothing for any other sentence.
export function StopRunningJob({
  bridge,
  message,
  onStopped,
  onError,
}: {
  bridge: Pick<Bridge, 'cancelScan' | 'cancelBuild'>;
  message: string | null;
  onStopped: () => void;
  onError: (failure: unknown) => void;
}) {
  if (busyFamily(message) === null) return null;
  const stop = async () => {
    try {
      await stopRunningJob(bridge, message);
    } catch (failure) {
      onError(failure);
      return;
    }
    onStopped();
  };
  return (
    <>
      {' '}
      <button type="button" onClick={() => void stop()}>
        Stop it
      </button>
    </>
  );
}

// A panel's plan failure and run failure, each on its own line, the run's kept when a new plan comes; beside a
// refusal because another job runs, its Stop, after which the line goes.
export function FailureLines({
  bridge,
  messages,
  flow,
}: {
  bridge: Pick<Bridge, 'cancelScan' | 'cancelBuild'>;
  messages: ReadonlyArray<string | null>;
  flow: { show(message: string | null): void; fail(failure: unknown): void };
}) {
  return (
    <>
      {/* The same failure told by two of the panel's steps (its plan and its run) is shown, and said, once. */}
      {[...new Set(messages)].map((message) =>
        message ? (
          <p key={message} class="error-text" role="alert">
            {message}
            <StopRunningJob bridge={bridge} message={message} onStopped={() => flow.show(null)} onError={flow.fail} />
          </p>
        ) : null,
      )}
    </>
  );
}

// The header row of a plan's table, so that a screen reader says which column each cell is in.
export function PlanHead({ columns }: { columns: readonly string[] }) {
  return (
    <thead>
      <tr>
        {columns.map((column) => (
          <th key={column} scope="col">
            {column}
          </th>
        ))}
      </tr>
    </thead>
  );
}
