// Check: the session's facts with where each came from, the tempo and key the user confirms for every export, and
// every finding about the kept files by severity, each dismissible for good.

import { useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import { countText, measuredBadge, sampleRateText, savedAsText, styleLabelText } from '../../common/format';
import type { Asset, Finding, MusicalKey } from '../../records/types';
import {
  SEVERITY_SECTIONS,
  TONICS,
  bpmText,
  checkHeadline,
  dismissKey,
  factNote,
  factValue,
  findingLists,
  findingsCsv,
  findingsFileName,
  heardFile,
  keyEditorStart,
  keyEstimate,
  keyText,
  parseTempo,
  rateMismatchIds,
  readConfirmed,
  standingWarnings,
  tempoEditorText,
  tempoEstimate,
  writeConfirmed,
  type ConfirmedFacts,
  type Estimate,
} from './check';
import { derived, setAsideIds } from '../../app/derive';
import type { Snapshot } from '../../app/model';
import { useModel } from '../../common/hooks';
import { GroupChip } from '../../common/pieces';
import { usePlayers } from '../../common/players';

const PILLS = { high: 'Sure', medium: 'Likely', low: 'Unsure' } as const;

function Fact<T>({
  term,
  confirmed,
  estimate,
  text,
  editor,
  onConfirm,
  onClear,
}: {
  term: string;
  confirmed: T | null;
  estimate: Estimate<T> | null;
  text: (value: T) => string;
  editor: (close: () => void) => preact.ComponentChildren;
  onConfirm: (value: T) => void;
  onClear: () => void;
}) {
  const [editing, setEditing] = useState(false);
  return (
    <div class="fact" data-fact={term}>
      <dt>{term}</dt>
      <dd>
        {editing ? (
          editor(() => setEditing(false))
        ) : (
          <>
            <span class="fact-value">{factValue(confirmed, estimate, text)}</span>
            <span class="quiet">{factNote(confirmed, estimate)}</span>
            {estimate && confirmed === null ? (
              <button type="button" onClick={() => onConfirm(estimate.value)}>
                Confirm
              </button>
            ) : null}
            <button type="button" onClick={() => setEditing(true)}>
              {confirmed !== null || estimate ? 'Change' : 'Set it'}
            </button>
            {confirmed !== null ? (
              <button type="button" onClick={onClear}>
                Use Vorn’s estimate
              </button>
            ) : null}
          </>
        )}
      </dd>
    </div>
  );
}

function TempoEditor({ start, onSet, onClose }: { start: string; onSet: (bpm: number) => void; onClose: () => void }) {
  const [text, setText] = useState(start);
  const bpm = parseTempo(text);
  return (
    <form
      class="fact-editor"
      onSubmit={(event) => {
        event.preventDefault();
        if (bpm !== null) {
          onSet(bpm);
          onClose();
        }
      }}
    >
      <input type="text" inputMode="decimal" aria-label="Tempo in BPM" value={text} onInput={(event) => setText(event.currentTarget.value)} />
      <button type="submit" class="primary" disabled={bpm === null}>
        Set
      </button>
      <button type="button" onClick={onClose}>
        Cancel
      </button>
    </form>
  );
}

function KeyEditor({ start, onSet, onClose }: { start: MusicalKey; onSet: (key: MusicalKey) => void; onClose: () => void }) {
  const [key, setKey] = useState(start);
  return (
    <div class="fact-editor">
      <select aria-label="Key" value={key.tonic} onChange={(event) => setKey({ ...key, tonic: event.currentTarget.value })}>
        {TONICS.map((tonic) => (
          <option key={tonic} value={tonic}>
            {tonic}
          </option>
        ))}
      </select>
      <select aria-label="Mode" value={key.mode} onChange={(event) => setKey({ ...key, mode: event.currentTarget.value === 'minor' ? 'minor' : 'major' })}>
        <option value="major">major</option>
        <option value="minor">minor</option>
      </select>
      <button
        type="button"
        class="primary"
        onClick={() => {
          onSet(key);
          onClose();
        }}
      >
        Set
      </button>
      <button type="button" onClick={onClose}>
        Cancel
      </button>
    </div>
  );
}

function StyleFact({ term, heard, onReview }: { term: 'Genre' | 'Mood'; heard: Asset | null; onReview: (() => void) | null }) {
  const guesses = (term === 'Genre' ? heard?.features?.style?.genres : heard?.features?.style?.moods) ?? [];
  const word = term.toLowerCase();
  const fromMix = heard?.label.group === 'reference';
  return (
    <div class="fact" data-fact={term}>
      <dt>{term}</dt>
      <dd>
        {heard && guesses.length > 0 ? (
          <span class="fact-value" aria-label={`${term}: what Vorn heard`}>
            {guesses.slice(0, 3).map((guess) => (
              <span class="style-guess" key={guess.label}>
                {styleLabelText(guess.label)} <span class="pill">{PILLS[guess.confidence]}</span>
              </span>
            ))}
          </span>
        ) : (
          <span class="fact-value">Not heard</span>
        )}
        {heard ? (
          <span class="quiet">
            {fromMix
              ? `Vorn suggests a ${word} for a file named as a mix or master; you can type your own in Track details. `
              : `What Vorn heard in ${heard.fileName}: not used until you confirm it in Track details. `}
          </span>
        ) : null}
        {onReview ? (
          <button type="button" class="link" onClick={onReview}>
            Review in Track details
          </button>
        ) : null}
      </dd>
    </div>
  );
}

function FindingRow({ finding, asset, first, onDismiss }: { finding: Finding; asset: Asset | undefined; first: boolean; onDismiss: () => void }) {
  const model = useModel();
  const players = usePlayers();
  const badge = measuredBadge(finding.measured);
  return (
    <div class="finding-row" data-id={finding.assetId} data-first={first ? '' : undefined} onClick={() => model.select(finding.assetId)}>
      {asset ? (
        <button
          type="button"
          class="play"
          disabled={asset.audio === null}
          aria-label={`${players.states.preview.playingId === asset.id ? 'Stop' : 'Play'} ${asset.fileName}`}
          onClick={(event) => {
            event.stopPropagation();
            players.toggle(asset);
          }}
        >
          {players.states.preview.playingId === asset.id ? '■' : '▶'}
        </button>
      ) : null}
      <span class="file-title">{asset?.fileName ?? finding.assetId}</span>
      {asset && asset.kind === 'audio' ? <GroupChip group={asset.label.group} /> : null}
      <span class="finding-message">{finding.message}</span>
      <span class="badge-soft" title={badge.hint}>
        {badge.text}
      </span>
      <button
        type="button"
        aria-label={`Dismiss: ${finding.message}`}
        title="Dismiss: it won't come back for this audio"
        onClick={(event) => {
          event.stopPropagation();
          onDismiss();
        }}
      >
        ×
      </button>
    </div>
  );
}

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
              <span class="file-title">{page.assets.get(finding.assetId)?.fileName ?? finding.assetId}</span>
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
