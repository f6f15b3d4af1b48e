// One checked delivery of a batch check or of the watch log: its outcome, its report, and, when it came with a
// receipt, what the receipt said against what arrived, with the drafted reply to the sender.

import { useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import type { BatchItem } from '../../records/receipt_records';
import { useModel } from '../../common/hooks';
import { OUTCOME_PILLS, intakePill, itemDetail, itemReport, receiptLine, savedReply } from './batch_check';

export function ItemRow({ item }: { item: BatchItem }) {
  const model = useModel();
  const bridge = model.bridge;
  const fail = (failure: unknown) => model.showError(errorText(failure));
  const report = itemReport(item);
  const intake = intakePill(item);
  return (
    <li class={`batch-item outcome-${item.outcome}`} data-item={item.name}>
      <div class="batch-item-head">
        {intake ? <span class="pill intake">{intake}</span> : null}
        <span class={`pill outcome ${item.outcome}`}>{OUTCOME_PILLS[item.outcome]}</span>
        <strong>{item.name}</strong>
        <span class="batch-actions">
          {report ? (
            <button type="button" class="link" aria-label={`Open report: ${item.name}`} onClick={() => void bridge.openFile(report).catch(fail)}>
              Open report
            </button>
          ) : null}
          <button type="button" class="link" onClick={() => void bridge.reveal(item.folder).catch(fail)}>
            Show {item.name}
          </button>
        </span>
      </div>
      <p class={item.error ? 'error-text' : 'quiet'}>{itemDetail(item)}</p>
      {intake ? <IntakeBlock item={item} /> : null}
    </li>
  );
}

function IntakeBlock({ item }: { item: BatchItem }) {
  const model = useModel();
  const intake = item.intake;
  const [open, setOpen] = useState(intake?.outcome === 'replyDrafted');
  const [copied, setCopied] = useState(false);
  if (!intake) return null;
  const reply = savedReply(item);
  const changes = intake.revision?.changes ?? [];
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(intake.reply ?? '');
      setCopied(true);
    } catch (failure) {
      model.showError(errorText(failure));
    }
  };
  return (
    <div class="intake-block">
      <p>{intake.headline}</p>
      {intake.receipt ? <p class="quiet">{receiptLine(intake.receipt)}</p> : null}
      {changes.length > 0 ? (
        <ul>
          {changes.map((change, index) => (
            <li key={index}>{change}</li>
          ))}
        </ul>
      ) : intake.specNote ? (
        <p class="quiet">{intake.specNote}</p>
      ) : null}
      <button type="button" class="link" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? 'Hide side by side' : 'Show side by side'}
      </button>
      {open ? (
        <>
          <table class="side-by-side">
            <thead>
              <tr>
                <th>What</th>
                <th>The sender’s receipt</th>
                <th>What arrived</th>
              </tr>
            </thead>
            <tbody>
              {intake.sideBySide.map((line, index) => (
                <tr key={index}>
                  <td>{line.topic}</td>
                  <td>{line.sender}</td>
                  <td>{line.receiver}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {intake.differences.length > 0 ? (
            <ul>
              {intake.differences.map((difference, index) => (
                <li key={index}>{difference}</li>
              ))}
            </ul>
          ) : null}
          {intake.reply !== undefined ? (
            <>
              <textarea class="reply-text" readOnly value={intake.reply} rows={6} aria-label="Reply to the sender" />
              <div class="button-row">
                <button type="button" onClick={() => void copy()}>
                  {copied ? 'Copied' : 'Copy reply'}
                </button>
                {reply ? (
                  <button type="button" onClick={() => void model.bridge.openFile(reply).catch((failure: unknown) => model.showError(errorText(failure)))}>
                    Open the saved reply
                  </button>
                ) : null}
              </div>
            </>
          ) : null}
        </>
      ) : null}
    </div>
  );
}
