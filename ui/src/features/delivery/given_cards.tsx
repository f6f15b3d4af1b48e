// The cards of the Check-a-spec screen: what the sender checked, the spec and its news, and the report with its
// plain summary. Each is drawn from the screen's state alone.

import type { DeliveryReport, ReceiptComparison } from '../../records/delivery_records';
import type { GivenSpec, OpenedReceipt } from '../../records/receipt_records';
import { lastPart } from '../../common/format';
import { CHANGE_BADGES, fromLine, newsText, plainItemText, reportHeadline, reportLine, reportLook, senderLine, senderVerdict } from './given';

export function SenderCard({ receipt, comparison }: { receipt: OpenedReceipt; comparison: ReceiptComparison | null }) {
  const changed = comparison !== null && comparison.changes.length > 0;
  return (
    <section class={`given-card given-sender${changed ? ' changed' : ''}`} aria-label="What the sender checked">
      <h2>What the sender checked</h2>
      <p>
        <strong>{senderVerdict(receipt.receipt)}</strong>
      </p>
      <p class="quiet">{senderLine(receipt.receipt)}</p>
      {receipt.receipt.trust ? <p class="quiet">{receipt.receipt.trust}</p> : null}
      {comparison ? (
        <>
          <p>
            <strong>{comparison.headline}</strong>
          </p>
          {changed ? (
            <ul class="given-changes">
              {comparison.changes.map((change) => (
                <li key={change.path}>
                  <span class={`pill change-${change.change}`}>{CHANGE_BADGES[change.change]}</span> {change.line}
                </li>
              ))}
            </ul>
          ) : null}
        </>
      ) : null}
    </section>
  );
}

// The spec's rules in words, folded away under their count: the given spec is read, never edited, here.
export function SpecRuleList({ rules }: { rules: readonly string[] }) {
  return (
    <details class="given-rules">
      <summary>What it checks ({rules.length})</summary>
      <ul>
        {rules.map((rule, index) => (
          <li key={index}>{rule}</li>
        ))}
      </ul>
    </details>
  );
}

export function SpecCard({ given, receiptOpen, busy, onRecheck }: { given: GivenSpec; receiptOpen: boolean; busy: boolean; onRecheck: () => void }) {
  const { spec } = given;
  const news = newsText(given, receiptOpen);
  return (
    <section class="given-card" aria-label="The spec">
      <h2>{spec.name || 'Untitled spec'}</h2>
      <p class="quiet">{fromLine(spec)}</p>
      <p>Where it came from: {given.origin}</p>
      {news ? (
        <div class={`given-news ${news.kind}`} role="note">
          <p>{news.text}</p>
          {news.changes.length > 0 ? (
            <ul>
              {news.changes.map((change, index) => (
                <li key={index}>{change}</li>
              ))}
            </ul>
          ) : null}
          {news.kind === 'newer' ? (
            <button type="button" disabled={busy} onClick={onRecheck}>
              Re-check a delivery…
            </button>
          ) : null}
        </div>
      ) : null}
      {given.cautions.length > 0 ? (
        <ul class="given-cautions">
          {given.cautions.map((caution, index) => (
            <li key={index}>{caution}</li>
          ))}
        </ul>
      ) : null}
      <SpecRuleList rules={given.rules} />
      {spec.notes ? <p class="given-notes">{spec.notes}</p> : null}
    </section>
  );
}

export function ReportVerdict({ report, children }: { report: DeliveryReport; children?: preact.ComponentChildren }) {
  const look = reportLook(report);
  return (
    <section class={`given-card given-verdict ${look}`} aria-label="Verdict" data-look={look}>
      <h2>{reportHeadline(report)}</h2>
      <p>{reportLine(report, lastPart(report.root))}</p>
      {children}
    </section>
  );
}

export function RecheckCard({ lines }: { lines: readonly string[] }) {
  return (
    <section class="given-card" aria-label="Your re-check against the sender’s">
      <h2>Your re-check against the sender’s</h2>
      {lines.length === 0 ? (
        <p>Every rule came out the same as in the sender’s check.</p>
      ) : (
        <ul>
          {lines.map((line, index) => (
            <li key={index}>{line}</li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function PlainSummaryView({ report }: { report: DeliveryReport }) {
  if (report.plain.files.length === 0) return null;
  return (
    <section class="given-card given-plain" aria-label="File by file">
      {report.plain.files.map((file, index) => (
        <div key={index} class="given-plain-file">
          <p>
            <strong>{file.subject}</strong>: {file.verdict}
          </p>
          {file.items.length > 0 ? (
            <ul>
              {file.items.map((item, at) => (
                <li key={at}>{plainItemText(item)}</li>
              ))}
            </ul>
          ) : null}
        </div>
      ))}
    </section>
  );
}
