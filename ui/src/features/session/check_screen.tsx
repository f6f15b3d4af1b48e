// Check: the session's facts with where each came from, the tempo and key the user confirms for every export, and
// every finding about the kept files by severity, each dismissible for good.

import { useState } from 'preact/hooks';
import { announce } from '../../common/announce';
import { errorText } from '../../bridge/bridge';
import { countText, sampleRateText, savedAsText } from '../../common/format';
import type { Finding } from '../../records/types';
import {
  SEVERITY_SECTIONS,
  bpmText,
  checkHeadline,
  dismissKey,
  findingLists,
  findingsCsv,
  findingsFileName,
  heardFile,
  keyEditorStart,
  keyEstimate,
  keyText,
  rateMismatchIds,
  readConfirmed,
  standingWarnings,
  tempoEditorText,
  tempoEstimate,
  writeConfirmed,
  type ConfirmedFacts,
} from './check';
import { Fact, KeyEditor, StyleFact, TempoEditor } from './check_facts';
import { derived, setAsideIds } from '../../app/derive';
import type { Snapshot } from '../../app/model';
import { useModel } from '../../common/hooks';
import { FindingRow } from './finding_row';

export function CheckScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page } = snapshot;
  const { files } = derived(page);
  const root = page.source?.root ?? null;
  const review = page.review;
  const aside = setAsideIds(files, review, page.clean);
  const { shown, dismissed } = findingLists(files, review, page.clean, aside);
  const confirmed: ConfirmedFacts = root ? model.readStored((store) => readConfirmed(store, root)) : { tempo: null, key: null };
  const tempo = tempoEstimate(review);
  const key = keyEstimate(review);
  const warnings = standingWarnings(review, confirmed);
  const heard = heardFile(files);
  const rate = review?.session.sampleRate ?? null;
  const mismatched = rateMismatchIds(shown);
  const review_ = root && !page.source?.fromZip && page.summary && !page.summary.cancelled ? () => model.reviewTrackDetails(root) : null;
  const [exportError, setExportError] = useState<string | null>(null);
  const [exportNote, setExportNote] = useState<string | null>(null);

  const confirm = (facts: Partial<ConfirmedFacts>) => {
    if (!root) return;
    model.writeStored((store) => writeConfirmed(store, root, { ...confirmed, ...facts }));
  };
  const setDismissed = (finding: Finding, on: boolean) => {
    const keyName = dismissKey(page.assets.get(finding.assetId), finding);
    const next = { ...page.clean };
    if (on) next[keyName] = { keep: 'dismiss' };
    else delete next[keyName];
    model.changeClean(next);
    announce(`${on ? 'Dismissed' : 'Restored'}: ${finding.message}`);
  };
  const exportCsv = async () => {
    setExportError(null);
    setExportNote(null);
    try {
      const saved = await model.bridge.exportText(findingsFileName(root), findingsCsv(shown, page.assets));
      if (saved) setExportNote(savedAsText('the findings', saved));
    } catch (error) {
      setExportError(errorText(error));
    }
  };
  const firstRows = new Set<Finding>();
  const seenFiles = new Set<string>();
  for (const finding of shown) {
    if (!seenFiles.has(finding.assetId)) {
      seenFiles.add(finding.assetId);
      firstRows.add(finding);
    }
  }

  return (
    <section class="screen check" data-screen-body="check">
      <header class="screen-head">
        <div>
          <h1>Check</h1>
          <p class="check-line">{checkHeadline(review !== null, shown)}</p>
          <p class="quiet">Measured facts are read exactly from the audio. Estimates come from listening, so trust your ears over them.</p>
        </div>
        <div class="button-row">
          <button type="button" disabled={shown.length === 0} onClick={() => void exportCsv()}>
            Export CSV
          </button>
          <button type="button" class="primary" onClick={() => model.goTo('arrange')} data-tour="check-continue">
            Continue to Arrange
          </button>
        </div>
      </header>
      {exportError ? (
        <p class="error-text" role="alert">
          {exportError}
        </p>
      ) : null}
      {exportNote ? (
        <p class="note" role="status">
          {exportNote}
        </p>
      ) : null}
      {warnings.length > 0 ? (
        <div class="banner banner-warning" role="status">
          {warnings.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      ) : null}

      <dl class="facts" data-tour="session-facts">
        <Fact
          term="Tempo"
          confirmed={confirmed.tempo}
          estimate={tempo}
          text={bpmText}
          onConfirm={(value) => confirm({ tempo: value })}
          onClear={() => confirm({ tempo: null })}
          editor={(close) => <TempoEditor start={tempoEditorText(confirmed.tempo, tempo)} onSet={(bpm) => confirm({ tempo: bpm })} onClose={close} />}
        />
        <Fact
          term="Key"
          confirmed={confirmed.key}
          estimate={key}
          text={keyText}
          onConfirm={(value) => confirm({ key: value })}
          onClear={() => confirm({ key: null })}
          editor={(close) => <KeyEditor start={keyEditorStart(confirmed.key, key)} onSet={(value) => confirm({ key: value })} onClose={close} />}
        />
        <StyleFact term="Genre" heard={heard} onReview={review_} />
        <StyleFact term="Mood" heard={heard} onReview={review_} />
        <div class="fact" data-fact="Sample rate">
          <dt>Sample rate</dt>
          <dd>
            <span class="fact-value">{sampleRateText(rate)}</span>
            {mismatched.length > 0 && rate !== null ? (
              <button type="button" onClick={() => model.openConvert({ sampleRate: rate, format: null, only: [...mismatched] })}>
                {`Convert the ${mismatched.length} ${mismatched.length === 1 ? 'other' : 'others'} to ${sampleRateText(rate)}`}
              </button>
            ) : (
              <span class="quiet">Used by most files</span>
            )}
          </dd>
        </div>
      </dl>

      {SEVERITY_SECTIONS.map((section) => {
        const rows = shown.filter((finding) => finding.severity === section.severity);
        if (rows.length === 0) return null;
        return (
          <section class="check-section" key={section.severity} data-severity={section.severity} aria-label={section.title} data-tour="findings">
            <h2>
              {section.title} <span class="count">{rows.length}</span>
            </h2>
            <p class="quiet">{section.note}</p>
            {rows.map((finding, index) => (
              <FindingRow
                key={`${finding.assetId}-${finding.code}-${index}`}
                finding={finding}
                asset={page.assets.get(finding.assetId)}
                first={firstRows.has(finding)}
                onDismiss={() => setDismissed(finding, true)}
              />
            ))}
          </section>
        );
      })}

      {dismissed.length > 0 ? (
        <details class="dismissed">
          <summary>{countText(dismissed.length, 'dismissed finding')}</summary>
          {dismissed.map((finding, index) => (
            <div class="finding-row" key={`${finding.assetId}-${finding.code}-${index}`}>
              <span class="file-title" title={page.assets.get(finding.assetId)?.fileName ?? finding.assetId}>
                {page.assets.get(finding.assetId)?.fileName ?? finding.assetId}
              </span>
              <span class="finding-message">{finding.message}</span>
              <button type="button" onClick={() => setDismissed(finding, false)}>
                Restore
              </button>
            </div>
          ))}
        </details>
      ) : null}
      {review && shown.length === 0 && dismissed.length === 0 ? (
        <p class="empty" data-tour="findings">
          No clipping, no odd lengths, no format mix-ups. Ready to arrange.
        </p>
      ) : null}
    </section>
  );
}
