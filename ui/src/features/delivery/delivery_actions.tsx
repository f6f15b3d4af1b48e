// What can be done with a finished report: the documents, the CSV, the receipt saved into the delivery, the QC
// sheet, bext copies and the folder itself; and the reply to the sender, drafted by the program as the fields
// change.

import { useEffect, useState } from 'preact/hooks';
import { askPaths, offsetMins, type PathRequest } from '../../bridge/api';
import { errorText, STOPPED_TEXT } from '../../bridge/bridge';
import { savedAsText } from '../../common/format';
import { useModel } from '../../common/hooks';
import { revealText } from '../../common/run_pieces';
import type { DeliveryReport, ReplyRequest } from '../../records/delivery_records';
import type { ReportWork } from './delivery_state';
import { BEXT_STOPPED, BEXT_WRITING, bextNote, canWriteBext, documentNote, qcNote, RECEIPT_STOPPED, RECEIPT_SAVING, RECEIPT_TIP, receiptNote, reportFileName } from './delivery_words';

export const REPLY_DELAY_MS = 150;

export function documentPicker(root: string, kind: 'pdf' | 'html'): PathRequest {
  return kind === 'pdf'
    ? { title: 'Save the report as a PDF', choose: 'save', proposed: reportFileName(root, kind), filter: { name: 'PDF', extensions: ['pdf'] } }
    : { title: 'Save the report as a web page', choose: 'save', proposed: reportFileName(root, kind), filter: { name: 'Web page', extensions: ['html'] } };
}

// `onNote` gets null when an action starts, so what the last one said goes; then its note, if it ends with one.
// `acting` is the screen's: an action under way outlives these buttons when the report leaves the screen.
export function ReportActions({
  report,
  branding,
  acting,
  onActing,
  onNote,
  onError,
}: {
  report: DeliveryReport;
  branding: unknown;
  acting: ReportWork | null;
  onActing: (work: ReportWork | null) => void;
  onNote: (note: string | null) => void;
  onError: (error: string) => void;
}) {
  const bridge = useModel().bridge;
  const busy = acting !== null;
  const act = async (work: () => Promise<string | null>, stopped?: string) => {
    onActing('save');
    onNote(null);
    try {
      const note = await work();
      if (note) onNote(note);
    } catch (failure) {
      if (stopped && errorText(failure) === STOPPED_TEXT) onNote(stopped);
      else onError(errorText(failure));
    } finally {
      onActing(null);
    }
  };
  const document = (kind: 'pdf' | 'html') =>
    act(async () => {
      const path = (await askPaths(documentPicker(report.root, kind)))?.[0];
      if (!path) return null;
      await bridge.deliveryExportDocument(report, path, branding ?? null, offsetMins());
      return documentNote(kind, branding != null, path);
    });
  const csv = () =>
    act(async () => {
      const saved = await bridge.exportText(reportFileName(report.root, 'csv'), await bridge.deliveryReportCsv(report));
      return saved ? savedAsText('the report CSV', saved) : null;
    });
  // A receipt fingerprints every file and checks the delivery again, which takes as long as the check did: the
  // screen says so while it works, and its Stop is the delivery's own.
  const receipt = () =>
    act(async () => {
      onActing('receipt');
      return receiptNote(await bridge.receiptSave(report, report.root, offsetMins()));
    }, RECEIPT_STOPPED);
  const qc = () =>
    act(async () => {
      const folder = (await askPaths({ title: 'Choose where to save the QC sheet and markers', choose: 'folder' }))?.[0];
      return folder ? qcNote(await bridge.deliveryWriteQc(report, folder)) : null;
    });
  // Every WAV file is copied and read back whole, which on a large delivery takes a while: the screen says so while
  // it works, with a Stop.
  const bext = () =>
    act(async () => {
      const folder = (await askPaths({ title: 'Choose where to put the copies (not the delivery itself)', choose: 'folder' }))?.[0];
      if (!folder) return null;
      onActing('bext');
      return bextNote(await bridge.deliveryWriteBext(report, folder));
    }, BEXT_STOPPED);
  return (
    <div class="button-row report-actions">
      <button type="button" disabled={busy} onClick={() => void document('pdf')}>
        Save PDF
      </button>
      <button type="button" disabled={busy} onClick={() => void document('html')}>
        Save web page
      </button>
      <button type="button" disabled={busy} onClick={() => void csv()}>
        Export CSV
      </button>
      <button type="button" disabled={busy} title={`${RECEIPT_TIP} The receiver re-checks it with Vorn.`} onClick={() => void receipt()}>
        Save receipt
      </button>
      <button type="button" disabled={busy} onClick={() => void qc()}>
        Save QC sheet and markers
      </button>
      {canWriteBext(report) ? (
        <button type="button" disabled={busy} onClick={() => void bext()}>
          Copies with loudness in bext
        </button>
      ) : null}
      <button type="button" title={revealText()} onClick={() => void bridge.reveal(report.root).catch((failure) => onError(errorText(failure)))}>
        Show folder
      </button>
    </div>
  );
}

// The receipt or the bext copies at work, with the delivery's Stop: shown by the screen, report or not.
export function ReportWorkLine({ acting, onStop }: { acting: ReportWork | null; onStop: () => void }) {
  if (acting !== 'receipt' && acting !== 'bext') return null;
  const line =
    acting === 'receipt'
      ? { text: RECEIPT_SAVING, stopLabel: 'Stop saving the receipt', marker: { 'data-receipt-saving': true } }
      : { text: BEXT_WRITING, stopLabel: 'Stop writing the copies', marker: { 'data-bext-writing': true } };
  return (
    <p class="note" {...line.marker}>
      {line.text}{' '}
      <button type="button" aria-label={line.stopLabel} onClick={onStop}>
        Stop
      </button>
    </p>
  );
}

export function ReplyCard({ report }: { report: DeliveryReport }) {
  const bridge = useModel().bridge;
  const [request, setRequest] = useState<ReplyRequest>({ to: 'composer', theirName: '', yourName: '' });
  const [text, setText] = useState('');
  const [banner, setBanner] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);

  // Only the answer to the last change lands: an earlier timer is dropped, and so is an answer that comes late.
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      bridge.deliveryReply(report, request).then(
        (reply) => {
          if (!live) return;
          setText(reply);
          setBanner(null);
        },
        (failure) => live && setBanner(errorText(failure)),
      );
    }, REPLY_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [report, request.to, request.theirName, request.yourName]);

  const copy = () =>
    navigator.clipboard.writeText(text).then(
      () => setNote('Copied: paste it into your email.'),
      () => setNote('Couldn’t copy here: select the text and copy it, or save it as a file.'),
    );
  const save = () =>
    bridge.exportText(reportFileName(report.root, 'reply'), text).then(
      (saved) => saved && setNote(savedAsText('the reply', saved)),
      (failure) => setBanner(errorText(failure)),
    );

  return (
    <section class="card reply-card" aria-label="Reply to the sender">
      <h3>Reply to the sender</h3>
      {banner ? (
        <p class="error-text" role="alert">
          {banner}
        </p>
      ) : null}
      <div class="reply-fields">
        <label class="field">
          <span>Writing as</span>
          <select value={request.to} onChange={(event) => setRequest({ ...request, to: event.currentTarget.value === 'client' ? 'client' : 'composer' })}>
            <option value="composer">A library, to the composer</option>
            <option value="client">An engineer, to the client</option>
          </select>
        </label>
        <label class="field">
          <span>Their name</span>
          <input type="text" placeholder="A first name" value={request.theirName} onInput={(event) => setRequest({ ...request, theirName: event.currentTarget.value })} />
        </label>
        <label class="field">
          <span>Signed</span>
          <input type="text" placeholder="Your name" value={request.yourName} onInput={(event) => setRequest({ ...request, yourName: event.currentTarget.value })} />
        </label>
      </div>
      <label class="field">
        <span>Reply</span>
        <textarea rows={12} value={text} onInput={(event) => setText(event.currentTarget.value)} />
      </label>
      <div class="button-row">
        <button type="button" disabled={text === ''} onClick={() => void copy()}>
          Copy
        </button>
        <button type="button" disabled={text === ''} onClick={() => void save()}>
          Save as text
        </button>
      </div>
      {note ? <p class="note">{note}</p> : null}
    </section>
  );
}
