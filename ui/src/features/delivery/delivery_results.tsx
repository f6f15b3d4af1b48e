// The finished check's results, top to bottom: the verdict, the report's notes, what to fix in plain words, where
// the problems are in each file, the package table, the null tests and every rule by subject. The actions on the
// report and the reply are in delivery_actions.tsx.

import type { DeliveryReport, FileFacts, NullResult, RuleResult } from '../../records/delivery_records';
import {
  NULL_HEIGHT,
  NULL_WIDTH,
  STRIP_WIDTH,
  nullDifferencesText,
  nullPill,
  nullPoints,
  nullSpokenLabel,
  nullSummary,
  originText,
  packageTable,
  reportHeadline,
  reportSubline,
  resultGroups,
  resultPillText,
  effectiveOutcome,
  ruleLabel,
  severityBadge,
  stripKinds,
  stripLabel,
  stripMarks,
  stripTime,
  verdictLook,
  versionLabel,
} from './delivery_words';
import { ResultHeading } from '../../common/announce';

export function Verdict({ report }: { report: DeliveryReport }) {
  return (
    <div class={`verdict look-${verdictLook(report)}`} data-verdict={verdictLook(report)}>
      <ResultHeading class="verdict-headline" text={reportHeadline(report)} said={`${reportHeadline(report)} ${reportSubline(report)}`} of={report} />
      <p class="quiet">{reportSubline(report)}</p>
      {report.spec.origin ? <p class="quiet">Spec: {originText(report.spec.origin)}</p> : null}
    </div>
  );
}

export function WhatToFix({ report }: { report: DeliveryReport }) {
  if (report.plain.files.length === 0) return null;
  return (
    <section class="card what-to-fix" aria-label="What to fix">
      <h3>What to fix</h3>
      {report.plain.files.map((file) => {
        const blocks = file.items.some((item) => item.blocks);
        const look = blocks ? 'fail' : file.items.some((item) => item.kind === 'warning') ? 'warn' : 'notChecked';
        return (
          <details key={file.subject} class={`fix-group look-${look}`} open={blocks}>
            <summary>
              <span class="fix-subject">{file.subject}</span> <span class="quiet">{file.verdict}</span>
            </summary>
            <ul class="fix-items">
              {file.items.map((item, index) => (
                <li key={index}>
                  <span class={`pill look-${item.blocks ? 'fail' : item.kind === 'warning' ? 'warn' : 'notChecked'}`}>{item.blocks ? 'Fail' : item.kind === 'warning' ? 'Warning' : 'Couldn’t measure'}</span>{' '}
                  {`${item.what} Where: ${item.where}. Fix: ${item.fix}`}
                </li>
              ))}
            </ul>
          </details>
        );
      })}
    </section>
  );
}

function FileStrip({ file }: { file: FileFacts }) {
  const length = file.durationSecs ?? 0;
  return (
    <div class="file-strip">
      <p class="mono">{file.relPath}</p>
      <svg viewBox={`0 0 ${STRIP_WIDTH} 22`} preserveAspectRatio="none" role="img" aria-label={stripLabel(file.relPath, file.spans)}>
        <rect class="strip-bed" x="0" y="0" width={STRIP_WIDTH} height="22" />
        {stripMarks(file.spans, length).map((mark, index) => (
          <rect key={index} class={`strip-mark span-${mark.kind}`} x={mark.x} y="0" width={mark.width} height="22">
            <title>{mark.tip}</title>
          </rect>
        ))}
      </svg>
      <p class="strip-caption quiet">
        <span>0:00</span>
        <span>{stripKinds(file.spans)}</span>
        <span>{stripTime(length)}</span>
      </p>
    </div>
  );
}

export function ProblemPlaces({ report }: { report: DeliveryReport }) {
  const files = report.files.filter((file) => file.spans.length > 0 && file.durationSecs !== null);
  if (files.length === 0) return null;
  return (
    <section class="card" aria-label="Where the problems are">
      <h3>Where the problems are</h3>
      {files.map((file) => (
        <FileStrip key={file.relPath} file={file} />
      ))}
    </section>
  );
}

export function PackageCard({ report }: { report: DeliveryReport }) {
  const table = packageTable(report);
  if (!table) return null;
  return (
    <section class="card" aria-label="Package">
      <h3>Package</h3>
      <table class="package-table">
        <thead>
          <tr>
            <th>Track</th>
            {table.columns.map((kind) => (
              <th key={kind}>{versionLabel(kind)}</th>
            ))}
            <th>Stems</th>
          </tr>
        </thead>
        <tbody>
          {table.rows.map((row) => (
            <tr key={row.track}>
              <td>{row.track}</td>
              {[...row.cells, row.stems].map((cell, index) => (
                <td key={index} class={cell.missing ? 'error-text' : undefined} title={cell.tip || undefined}>
                  {cell.text}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {table.looseStems ? <p class="quiet">{table.looseStems}</p> : null}
    </section>
  );
}

export function NullDrawing({ result }: { result: NullResult }) {
  const length = Math.max(0.001, result.lengthSecs);
  const mix = nullPoints(result.mixTimeline);
  return (
    <figure class="null-drawing">
      <svg viewBox={`0 0 ${NULL_WIDTH} ${NULL_HEIGHT}`} preserveAspectRatio="none" role="img" aria-label={nullSpokenLabel(result)}>
        {result.differences.map((span, index) => (
          <rect key={index} class="null-over" x={(span.startSecs / length) * NULL_WIDTH} y="0" width={Math.max(1.5, ((span.endSecs - span.startSecs) / length) * NULL_WIDTH)} height={NULL_HEIGHT} />
        ))}
        {mix ? <polygon class="null-mix" points={`0,${NULL_HEIGHT} ${mix} ${NULL_WIDTH},${NULL_HEIGHT}`} /> : null}
        <polyline class="null-residual" points={nullPoints(result.timeline)} />
      </svg>
      <figcaption class="strip-caption quiet">
        <span>0:00</span>
        <span>
          <span class="key-mix">Mix</span> <span class="key-residual">Left over</span> <span class="key-over">Over the limit</span>
        </span>
        <span>{stripTime(result.lengthSecs)}</span>
      </figcaption>
    </figure>
  );
}

export function NullSummary({ result }: { result: NullResult }) {
  return (
    <div class="null-summary">
      <p>
        <span class={`pill look-${result.passed === null ? 'notChecked' : result.passed ? 'pass' : 'fail'}`}>{nullPill(result)}</span> {nullSummary(result)}
      </p>
      <NullDrawing result={result} />
      {result.differences.length > 0 ? <p class="quiet">{nullDifferencesText(result)}</p> : null}
      {result.notes.map((note) => (
        <p key={note} class="hint">
          {note}
        </p>
      ))}
    </div>
  );
}

function RuleRow({ result }: { result: RuleResult }) {
  return (
    <li class="rule-row">
      <span class={`pill look-${effectiveOutcome(result)}`}>{resultPillText(result)}</span>
      <span class="rule-name">{ruleLabel(result.rule)}</span>
      {severityBadge(result) ? <span class="badge">{severityBadge(result)}</span> : null}
      <span class="rule-evidence">
        {result.expected ? `Expected ${result.expected}; measured ${result.found}. ` : ''}
        {result.evidence}
        {!result.measured ? <span class="badge">{result.rule === 'limiting' ? 'A guess' : 'From the name'}</span> : null}
        {result.fix ? ` Fix: ${result.fix}` : ''}
      </span>
    </li>
  );
}

export function EveryRule({ report }: { report: DeliveryReport }) {
  const groups = resultGroups(report.results);
  if (groups.length === 0) return null;
  return (
    <section class="card every-rule" aria-label="Every rule">
      <h3>Every rule</h3>
      {groups.map((group) => (
        <details key={group.subject} class={`rule-group look-${group.worst}`} open={group.open} data-subject={group.subject}>
          <summary>
            <span class={`pill look-${group.worst}`}>{group.pill}</span> <span class="mono">{group.subject}</span> <span class="quiet">{group.count}</span>
          </summary>
          <ul class="rule-list">
            {group.items.map((result, index) => (
              <RuleRow key={`${result.rule}-${index}`} result={result} />
            ))}
          </ul>
        </details>
      ))}
    </section>
  );
}
